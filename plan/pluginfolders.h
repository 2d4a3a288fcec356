#pragma once

// A framework's plugin folder with an index of its own (libVLC's
// vlc/plugins/plugins.dat): the framework reads the index and takes every
// plugin it names as there, with its options, though the run loaded only a
// few of them. So where the run read such an index, the whole folder is
// deployed at its place below the bin folder (libVLC looks for vlc/plugins
// beside its libvlccore), never the part the run loaded, with its index.
// The same for a framework that lists its plugin folder (opendir) beside its
// library and loads some of what it finds there: the folder goes whole, at
// its place beside the deployed library, unless what the folder would hold
// does not serve the plugins the run did not load (the framework may load
// them all where it finds them at a new place: GStreamer's registry).
// The index names each plugin by its time and size: every copy keeps its
// source's time (a fix-up that changes a plugin's run-path in place keeps
// its size), else the framework takes the plugin for changed, says so and
// loads it to read it again.

#include "extrafile.h"

#include <QSet>
#include <QStringList>
#include <QVector>

#include <functional>

struct WholePluginFolder
{
    QString folder;      // as the run read it
    QString target;      // its place below the root
    QStringList indexes; // the files of it the run read that are no module
                         // (none for a folder the run listed)
};

// A library deployed at a place below the root (its target).
struct DeployedLibrary
{
    QString path;
    QString target;
};

// From the files the run opened and the paths of the checked modules: each
// folder below a sub-folder of the bin folder (and below none of qtFolders,
// as for binSubfolderTarget) where the run read a file that is no module
// (named neither *.so nor *.so.N, nor in modules) while a checked module
// lies in it or below it. A folder below another one found is part of it.
QVector<WholePluginFolder> wholePluginFolders(const QStringList &openedFiles,
                                              const QStringList &modules,
                                              const QString &binFolder,
                                              const QStringList &qtFolders);

// From the folders the run listed: each one below the folder of a deployed
// library (the nearest such folder above it), holding in it or below it a
// checked module of the run while a module of it was mapped by no process
// of the run (a part of it loaded), goes to its place beside that library's
// target. Never a folder that is, holds or lies below one of qtFolders (Qt's
// plugin folders are deployed by their families), nor one that is or holds
// one of systemFolders (the system's library folders). A folder below
// another one found is part of it.
QVector<WholePluginFolder> listedPluginFolders(const QStringList &listedFolders,
                                               const QVector<DeployedLibrary> &libraries,
                                               const QStringList &checked,
                                               const QStringList &mapped,
                                               const QStringList &qtFolders,
                                               const QStringList &systemFolders);

// A file of a listed folder that no process of the run mapped, by its place
// in the folder, with the names it asks the loader for.
struct UnmappedPluginFile
{
    QString file; // relative to the folder
    QStringList needed;
};

// What the folder would not hold: a name one of its files needs.
struct UnservedNeed
{
    QString file; // relative to the folder
    QString name; // empty when every need is served
};

// A listed folder goes whole only when what it will hold serves every file
// of it the run did not map: each name such a file needs is a name of a file
// of the folder itself (folderNames), of a module the plan deploys
// (deployedNames) or of a library of the base system, never deployed
// (systemNames). The first name that is none of them, in the order of the
// files and of their needs; none when each is served. Names are compared as
// the loader compares them (libraryKey).
UnservedNeed firstUnservedNeed(const QVector<UnmappedPluginFile> &files,
                               const QSet<QString> &folderNames,
                               const QSet<QString> &deployedNames,
                               const QSet<QString> &systemNames);

// Of the folders listedPluginFolders found, those whose files the run did
// not map are served by what the deployment holds (firstUnservedNeed; the
// needs read from the files, in the order of their paths); for each other
// one a line in lines says why it is not taken whole (its plugins then go as
// the ones of any other folder). deployedNames are the names the loader finds
// the deployed modules by; baseSystem tells a needed name of the base system.
QVector<WholePluginFolder> servedListedFolders(const QVector<WholePluginFolder> &folders,
                                               const QStringList &mapped,
                                               const QSet<QString> &deployedNames,
                                               const std::function<bool(const QString &)> &baseSystem,
                                               QStringList &lines);

// The line for a listed folder not taken whole.
QString notWholePluginFolderLine(const QString &folder, const UnservedNeed &need);

// The folders of both rules, once each: a folder inside another one is part
// of it, its indexes too.
QVector<WholePluginFolder> outerPluginFolders(const QVector<WholePluginFolder> &folders);

// Every regular file below folder, each to the same place below its target,
// keeping its time; those whose source is in placed are counted but not
// added again. ELF files go to modules, the others to data.
int addWholePluginFolder(const WholePluginFolder &folder, const QSet<QString> &placed,
                         QVector<ExtraFile> &modules, QVector<ExtraFile> &data);

// The line for a folder taken whole.
QString wholePluginFolderLine(const WholePluginFolder &folder, int files);
