#pragma once

// Plugins a run read but never loaded: KIO finds its protocol workers by
// reading each plugin's metadata (QPluginLoader::metaData()) and loads only
// the one it needs, later, on the user's request. The folder holds each
// plugin the run read, at its place below the plugins folder.

#include "extrafile.h"
#include "qtfolders.h"

#include <QSet>
#include <QStringList>

// Whether a folder below the plugins folder is one that Qt's own factories
// scan (platforms, imageformats, styles, ...): Qt reads the metadata of every
// plugin there and loads only those it needs, so a read there tells nothing.
bool isQtFactoryFolder(const QString &topFolder);

// Whether the bytes hold Qt's plugin metadata ("QTMETADATA " that moc puts
// before the plugin's metadata).
bool holdsPluginMetadata(const QByteArray &bytes);

// Of the files the run opened, those below the plugins folder (as typed or
// resolved), outside Qt's factory folders, that no process mapped and that
// are Qt plugins, each to its place below the root's plugin folders.
QVector<ExtraFile> pluginsReadNotLoaded(const QStringList &openedFiles, const QSet<QString> &mapped,
                                        const QtFolders &folders);
