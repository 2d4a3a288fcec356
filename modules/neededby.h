#pragma once

// The rules that look at a process's whole module list rather than at one
// module at a time.

#include "classification.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One module of a list with its group and whether it is checked.
struct ModuleChoice
{
    QString path;
    ModuleGroup group;
    bool checked;
    bool executable; // deployed as an executable: the application or a helper
};

// The paths of the modules, in order.
inline QStringList choicePaths(const QVector<ModuleChoice> &modules)
{
    QStringList paths;
    paths.reserve(modules.size());
    for (const ModuleChoice &m : modules)
        paths << m.path;
    return paths;
}

// Settles the groups and default checks that depend on what the modules
// need, after each module got its group by its folder and its own default
// check. The rules start from the executables the copy deploys (marked
// "executable"; an interpreter that ran a script is none of them). By the
// libraries each module names as needed (Linux: DT_NEEDED; Windows: the
// import table):
// - a module needed only by System modules, directly or through other such
//   modules, is System too (and checked only by the System default), wherever
//   it lies: what the graphics driver brings comes with the driver;
// - a module of Other that a checked module or a deployed executable needs,
//   directly or through other modules that are not System, is checked, so
//   the folder holds what the program and its libraries need.
// - a module of Other that lies in a deployed executable's own places
//   (ownmodules.h) is checked: the program loaded it itself.
void applyNeededByRules(QVector<ModuleChoice> &modules);

// Per system: the names a module asks the loader for and the names the
// loader finds it by, in the form the loader compares them. False when the
// file is no module of the system's kind.
bool moduleLoaderNames(const QString &path, QList<QByteArray> &needed, QList<QByteArray> &answersTo);

// The last rule alone: checks each module of Other that lies in the own
// places of one of the executables.
void checkOwnModules(QVector<ModuleChoice> &modules);
