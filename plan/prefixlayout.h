#pragma once

// The folder's two layouts. Flat: the program, its libraries and Qt's
// plugin folders at the top of the folder. Prefix: the folder is an install
// prefix, as the program's own was: DEST/bin/PROGRAM, DEST/lib/ (the
// libraries), DEST/plugins/, DEST/qml/, DEST/share/NAME/, with qt.conf in
// DEST/bin naming ".." as Qt's prefix. A program that finds its own data or
// plugins relative to its executable (applicationDirPath()/../share/NAME)
// runs only from the second.

#include "extrafile.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

enum class FolderLayout { Flat, Prefix };

// Whether this system deploys the prefix layout (Linux; Windows finds a
// program's DLLs beside it, so its folders stay flat).
bool prefixLayoutSupported();

// What the command line asked for; Chosen lets the run decide.
enum class LayoutRequest { Chosen, Flat, Prefix };

// The layout's name, as the list and the options write it ("flat", "prefix").
QString layoutName(FolderLayout layout);
// The layout of a name, false for none.
bool layoutFromName(const QString &name, FolderLayout &layout);

// The install prefix of an executable at PREFIX/bin/NAME: PREFIX; empty for
// an executable in a folder not named bin.
QString programPrefix(const QString &executable);

// Where a file the run read that belongs to the program below its prefix
// goes below the destination: below PREFIX/share/NAME/ to share/NAME/...,
// below a folder named NAME, NAMEplugins or NAME and a separator (NAME-5,
// NAME_x, NAME.d) or a digit somewhere below PREFIX/lib*/ (PREFIX/lib/NAME/,
// PREFIX/lib/x86_64-linux-gnu/NAMEplugins/) to the same
// place below the destination. Empty for any other file.
QString ownPrefixTarget(const QString &executable, const QString &file);

struct LayoutChoice
{
    FolderLayout layout = FolderLayout::Flat;
    QString line; // says why the layout was chosen by itself, else empty
};

// The layout asked for, or, for Chosen, the prefix layout when the run read
// a file of the program's own below its prefix (ownPrefixTarget) and the
// destination is neither the executable's folder nor its prefix (the
// program would be deployed over itself) and the system has the layout,
// else flat. A file is no reason when it lies below one of qtFolders (Qt
// finds its plugins and QML modules by itself), nor, below a data folder
// the system searches by itself (searchedData: /usr/share), a file of
// PREFIX/share/NAME: the program may as well find it there by that search,
// and then never in the folder's share/NAME.
LayoutChoice chooseLayout(LayoutRequest request, const QString &executable,
                          const QStringList &openedFiles, const QString &destination,
                          const QStringList &qtFolders = {},
                          const QStringList &searchedData = {});

// The data folders the system's programs search by themselves
// ($XDG_DATA_DIRS, by default /usr/local/share and /usr/share).
QStringList systemDataFolders();

// The files of opened (no module of mapped) that ownPrefixTarget places, each
// to its place below the destination.
QVector<ExtraFile> ownPrefixFiles(const QString &executable, const QStringList &opened,
                                  const QSet<QString> &mapped);

// The folder a deployed program's check judges: the prefix, for a program
// in DEST/bin of the prefix layout, else the program's own folder.
// listLayout is the "layout" of the deployment's list ("prefix", "flat";
// empty for a list without one, or none); without it the qt.conf beside the
// program tells: its Prefix (qtConfPrefix, resolved) is the parent of a
// folder named bin. A flat folder's Prefix is the folder itself.
QString deployedRootOf(const QString &programFolder, const QString &qtConfPrefix,
                       const QString &listLayout);

// A path below the destination moved into a folder of it: "lib" and
// "libQt5Core.so.5" give "lib/libQt5Core.so.5"; an empty folder keeps it.
QString belowFolder(const QString &folder, const QString &relative);
