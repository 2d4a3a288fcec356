#pragma once

// What the --list file tells besides the modules: the Qt installation's
// configured folders, and the data the run read that is not deployed.

#include "qtpaths.h"

#include <QByteArray>
#include <QJsonObject>

// {"prefix", "data", "translations", "libraryExecutables", "qmlImports",
// "plugins", "from"}, with the system's separators.
QJsonObject qtPathsToJson(const QtPaths &paths);

// The list's JSON with the keys of more added at its top level (existing
// keys are kept as they are).
QByteArray withListDetails(const QByteArray &listJson, const QJsonObject &more);
