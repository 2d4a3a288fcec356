#pragma once

// The watched modules sorted as the window's Update sorts them, and written
// out for other tools.

#include "classification.h"
#include "classifiedmodule.h"
#include "qtfolders.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVector>

// Files every path by the platform's rules and checks the window's default
// selection (all of Bin, Plugins and QML, the modules checked by default
// wherever they lie, then the rules of the whole list by what the modules
// need, starting from the executables deployed) plus every module of the
// groups in checkGroups. executables are the programs deployed as
// executables (the application and its helpers), by any path that names
// them. The result is in the order of the window's tree: by group, and
// within a group as given.
QVector<ClassifiedModule> classifyModules(const QStringList &paths, const QtFolders &folders,
                                          const QString &systemRoot,
                                          const QList<ModuleGroup> &checkGroups,
                                          const QStringList &executables);

// The paths of the modules, in order.
QStringList modulePaths(const QVector<ClassifiedModule> &modules);

// The list as a JSON document: the executable, the destination root and
// "modules", one object per module with "group", "path", "checked" and
// "target": its place below the root (from targets, by source), or null
// where it is not deployed.
QByteArray modulesToJson(const QVector<ClassifiedModule> &modules, const QString &executable,
                         const QString &destinationRoot, const QHash<QString, QString> &targets);

// The system folder the classification uses, as the window's Run sets it:
// SYSTEMROOT when the environment has it; on Linux otherwise the folder of
// the system's C library.
QString systemRootFor(const QProcessEnvironment &environment);

// The environment a started program gets, as the window's Run gives it with
// its check box checked: the bin folder last on the library search path
// (LD_LIBRARY_PATH on Linux, PATH on Windows), never an empty element.
QProcessEnvironment programEnvironment(QProcessEnvironment environment, const QString &binFolder);
