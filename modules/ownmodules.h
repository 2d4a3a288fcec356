#pragma once

// The modules a program loads that are its own: those it keeps beside it,
// below its folder, in the folders its run-path names, in its build tree,
// or in a folder of its name below its prefix's library folder
// (/usr/lib/<name>/, /usr/lib/x86_64-linux-gnu/<name>/ for /usr/bin/<name>).
// A program that loads one of them itself (dlopen, LoadLibrary) needs it as
// it needs what it imports, wherever else it lies.

#include <QString>
#include <QStringList>

struct ProgramPlaces
{
    QString folder;      // the executable's folder
    QString name;        // its file name (on Windows without ".exe")
    QStringList runPath; // the folders its run-path names, $ORIGIN replaced
    QString buildTree;   // the build tree holding it, empty when none
};

// Whether module lies in one of the program's own places.
bool isOwnModule(const QString &module, const ProgramPlaces &places);

// The program's places, read from its file and the folders above it
// (per system: the run-path on Linux; none on Windows). The build tree is
// the nearest folder above the executable holding CMakeCache.txt.
ProgramPlaces programPlaces(const QString &executable);
