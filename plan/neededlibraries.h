#pragma once

// Which libraries the modules of a run name as needed, by the loader's rules
// of the system: those are found through the search paths, not by where a
// framework keeps its plugins.

#include <QByteArray>
#include <QSet>
#include <QStringList>

// The names the modules ask the loader for (on Linux their DT_NEEDED
// entries); empty where the system gives none to compare.
QSet<QByteArray> neededLibraryNames(const QStringList &modules);

// The name a module is asked for by (on Linux its soname, else its file
// name).
QByteArray loaderName(const QString &module);
