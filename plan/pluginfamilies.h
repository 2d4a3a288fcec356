#pragma once

// The plugin families Qt loads on demand for each of its modules: what a
// folder needs beside the plugins one run happened to load (another desktop,
// an input method, a platform theme, a printer). Plain values, one table per
// operating system.

#include <QString>
#include <QStringList>
#include <QVector>

enum class PluginSystem { Linux, Windows };

// The operating system this program was built for.
PluginSystem thisPluginSystem();

struct PluginFamily
{
    QString folder;      // below the plugins folder: "platforms"
    QStringList names;   // parts of the file names taken; empty: every plugin of the folder
    bool withWayland = false; // only when a Wayland platform plugin is taken too
};

// The families of one Qt module ("Gui", "PrintSupport") of Qt major version
// 5 or 6 on system; none for a module that loads none on demand (Sql loads
// only the drivers a program asks for: those of its run).
QVector<PluginFamily> pluginFamilies(const QString &qtModule, int qtMajor, PluginSystem system);

// The Qt module a library file name is ("libQt5Gui.so.5" -> "Gui", 5;
// "Qt6Network.dll" -> "Network", 6; a debug "Qt5Guid.dll" -> "Gui", 5).
// False for a file that is no Qt module library of system.
bool qtModuleOfLibrary(const QString &fileName, PluginSystem system, QString &qtModule,
                       int &qtMajor);

// True when fileName (a file of the family's folder) is a plugin the family
// takes on system: a debug build's plugin ("qwindowsd.dll") as its release.
bool familyTakes(const PluginFamily &family, const QString &fileName, PluginSystem system);

// True when fileName is a Wayland platform plugin ("libqwayland-egl.so").
bool isWaylandPlatform(const PluginFamily &family, const QString &fileName);
