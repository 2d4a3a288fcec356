#pragma once

// The folders a Qt installation was configured with, read from the Qt a
// program loaded: its qt.conf where there is one, else what is compiled into
// its QtCore, else what its own qmake (or qtpaths) reports.

#include <QString>
#include <QStringList>

struct QtPaths
{
    QString prefix;
    QString data;
    QString translations;
    QString libraryExecutables;
    QString qmlImports;
    QString plugins;
    // Where they were read: "qt.conf", "QtCore" or "qmake"; empty when
    // nothing told.
    QString from;

    bool isKnown() const { return !from.isEmpty(); }
};

// The QtCore library a run loaded (the first module whose file name is
// QtCore's), preferring one below binFolder; else QtCore's file in the bin
// folder itself. Empty when there is none.
QString findQtCore(const QStringList &modules, const QString &binFolder);

// What is compiled into the QtCore file: its prefix (qt_prfxpath=, or, for a
// Qt that was moved or built relocatable, the folder QtCore lies in less its
// configured library folder) and its folders, each relative one resolved
// against the prefix. False when the file holds no such table.
bool qtPathsFromQtCore(const QString &qtCore, QtPaths &paths);

// Qt's rules for a qt.conf (its [Paths] group, or none at all unless it has
// only other groups): a relative Prefix is relative to the folder of the
// qt.conf, every other relative path to the prefix, a key not given takes
// Qt's built-in default. False when the file does not exist or only holds
// groups that do not set paths.
bool qtPathsFromQtConf(const QString &qtConf, QtPaths &paths);

// Asks the Qt installation's own qmake or qtpaths found near the QtCore
// folder or the bin folder (its bin/, or the folder itself).
bool qtPathsFromQmake(const QString &qtCoreFolder, const QString &binFolder, QtPaths &paths);

// The whole rule: the qt.conf beside the application, else the QtCore, else
// qmake.
QtPaths configuredQtPaths(const QString &qtCore, const QString &applicationFolder,
                          const QString &binFolder);

// What differs by system, in qtpaths_linux.cpp / qtpaths_windows.cpp.
namespace qtpaths_os {
// Whether a file name is QtCore's (libQt5Core.so.5.15.8, Qt6Core.dll, ...);
// its major version (5 or 6) in major.
bool isQtCoreName(const QString &fileName, int *major = nullptr);
// QtCore's file names in the bin folder, for when the run's modules hold none.
QStringList qtCoreNames();
// Qt's built-in default of the library executables folder, below the prefix.
QString defaultLibraryExecutables();
// Which configured folder QtCore itself lies in: "Libraries" or "Binaries".
bool qtCoreLiesInBinaries();
// The file names of qmake and qtpaths.
QStringList qmakeNames();
// The names a qmake goes by on PATH, in the order they are tried.
QStringList qmakeOnPathNames();
// The qmake -query key of the folder the bin field names: QtCore's folder.
QString qmakeBinKey();
} // namespace qtpaths_os
