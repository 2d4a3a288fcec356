#pragma once

// A framework's plugin folder with an index of its own (libVLC's
// vlc/plugins/plugins.dat): the framework reads the index and takes every
// plugin it names as there, with its options, though the run loaded only a
// few of them. So where the run read such an index, the whole folder is
// deployed at its place below the bin folder (libVLC looks for vlc/plugins
// beside its libvlccore), never the part the run loaded, with its index.
// The index names each plugin by its time and size: every copy keeps its
// source's time (a fix-up that changes a plugin's run-path in place keeps
// its size), else the framework takes the plugin for changed, says so and
// loads it to read it again.

#include "extrafile.h"

#include <QSet>
#include <QStringList>
#include <QVector>

struct WholePluginFolder
{
    QString folder;      // as the run read it
    QString target;      // its place below the root
    QStringList indexes; // the files of it the run read that are no module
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

// Every regular file below folder, each to the same place below its target,
// keeping its time; those whose source is in placed are counted but not
// added again. ELF files go to modules, the others to data.
int addWholePluginFolder(const WholePluginFolder &folder, const QSet<QString> &placed,
                         QVector<ExtraFile> &modules, QVector<ExtraFile> &data);

// The line for a folder taken whole.
QString wholePluginFolderLine(const WholePluginFolder &folder, int files);
