#pragma once

// What a plugin asks the loader for, and where the loader of this system
// finds it outside the Qt installation: the base system's libraries, which
// the machine that runs the folder brings.

#include <QString>
#include <QStringList>

// The libraries module names as needed (Linux: its DT_NEEDED entries;
// Windows: the DLLs of its import table), in order. False when the file is
// no library the loader could load (nor any plugin).
bool readLibraryNeeds(const QString &module, QStringList &needs);

// The names the loader finds a module by (its file name and, on Linux, its
// soname), in the form libraryKey gives.
QStringList libraryNames(const QString &module);

// A name as this system's loader compares it: as it stands on Linux, without
// letter case on Windows.
QString libraryKey(const QString &name);

// True when the system's loader provides name without any file of the Qt
// installation: a library of the system's own library folders (Linux; the
// system root's System32 on Windows, and Windows's API sets).
bool providedBySystem(const QString &name, const QString &systemRoot);

// The folders this system's loader searches by itself (Linux: its library
// folders, each as given and resolved; none on Windows).
QStringList loaderFolders();
