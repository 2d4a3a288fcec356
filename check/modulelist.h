#pragma once

// The watched modules sorted as the window's Update sorts them (written out
// by plan/planlist.h).

#include "classification.h"
#include "classifiedmodule.h"
#include "qtfolders.h"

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
// them. deployed are modules of paths deployed already, whatever their
// group (a deployed folder's own files): checked, so that what they need
// is checked too. The result is in the order of the window's tree: by
// group, and within a group as given.
QVector<ClassifiedModule> classifyModules(const QStringList &paths, const QtFolders &folders,
                                          const QString &systemRoot,
                                          const QList<ModuleGroup> &checkGroups,
                                          const QStringList &executables,
                                          const QStringList &deployed = QStringList());

// The paths of the modules, in order.
QStringList modulePaths(const QVector<ClassifiedModule> &modules);

// The system folder the classification uses, as the window's Run sets it:
// SYSTEMROOT when the environment has it; on Linux otherwise the folder of
// the system's C library.
QString systemRootFor(const QProcessEnvironment &environment);

// The environment a started program gets, as the window's Run gives it with
// its check box checked: the bin folder last on the library search path
// (LD_LIBRARY_PATH on Linux, PATH on Windows), never an empty element.
QProcessEnvironment programEnvironment(QProcessEnvironment environment, const QString &binFolder);
