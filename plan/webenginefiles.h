#pragma once

// Qt WebEngine deployed whole (deploy/webengine.h), for vantrell-deploy:
// its files added to the extra files of a run.

#include "classifiedmodule.h"
#include "extrafile.h"
#include "qtpaths.h"

#include <QStringList>

// When a checked module is QtWebEngineCore: adds its helper, resources and
// locales to extra (each file once: what the run already brought stays as it
// is) and returns the lines to print (the locales' weight). missing receives
// a line for each part that can not be deployed (Qt's folders unknown, the
// helper or the resources not found): without them the folder holds Qt
// WebEngine but can not show a page.
QStringList addWebEngineFiles(const QVector<ClassifiedModule> &modules, const QtPaths &qt,
                              const QString &binFolder, QVector<ExtraFile> &extra,
                              QStringList &missing);
