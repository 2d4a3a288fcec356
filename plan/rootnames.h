#pragma once

// Files at the top of the folder whose name is a folder the layout needs
// there: a program named "platforms" beside the "platforms" folder of its
// plugins. The plugins then go below "plugins/" and the libraries that keep
// their place below the bin folder below "lib/", so that the program keeps
// its name.

#include "prefixlayout.h"

#include <QString>
#include <QStringList>
#include <QVector>

struct RootLayout
{
    QString pluginsBelow; // the folder the plugin folders go below, empty: the root
    QString keptBelow;    // the same for the bin folder's kept sub-folders
    QStringList moved;    // the root files' names that made the move, once each
};

// rootFiles: the names of the files placed at the top of the root (the
// executable, helpers beside it); pluginFolders and keptFolders: the top
// folders of the plugins and of the bin folder's kept sub-folders. Names
// compare as the system compares file names. A name of another folder Qt
// looks for below its prefix (qml, translations, libexec) can not be moved.
RootLayout rootLayout(const QStringList &rootFiles, const QStringList &pluginFolders,
                      const QStringList &keptFolders);

// The line that says so, empty when nothing moved.
QString rootLayoutLine(const RootLayout &layout);

// The first step of a relative path ("platforms" of "platforms/libqxcb.so"),
// empty for a file at the top.
QString topFolder(const QString &relativePath);

// A folder at the top of the flat folder that must lie beside a deployed
// library there, which finds it relative to itself (libvlccore looks for
// vlc/plugins beside itself): it can not move below another folder.
struct BesideFolder
{
    QString name;    // the folder's name at the top
    QString library; // the deployed library's file name, empty where unknown
};

// A root file named like such a folder would stand in its way: for Chosen,
// where the system has the prefix layout, that layout is chosen, the
// program in bin/ and the libraries with the folder in lib/, with a line
// naming the first clash (root files in their order). Any other request,
// or no clash, keeps the flat layout without a line. Names compare as the
// system compares file names.
LayoutChoice layoutForRootNames(LayoutRequest request, bool prefixSupported,
                                const QStringList &rootFiles,
                                const QVector<BesideFolder> &folders);
