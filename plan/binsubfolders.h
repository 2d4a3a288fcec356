#pragma once

// Libraries below a sub-folder of the bin folder that is not Qt's own
// (GStreamer's plugins in .../gstreamer-1.0/): such a framework finds them
// relative to its own library, so they keep their place relative to the bin
// folder in the destination, each fixed up for its depth. Its programs there
// are not deployed: GStreamer looks for its scanner
// (.../gstreamer1.0/gstreamer-1.0/gst-plugin-scanner) two levels above its
// own library, which in the folder is beyond the folder.

#include "classifiedmodule.h"
#include "extrafile.h"

#include <QStringList>

// The path of file below the bin folder (as typed or resolved) when it lies
// in a sub-folder of it and below none of qtFolders (the plugins and QML
// folders, Qt's own folder holding them, its library executables, ...);
// empty otherwise.
QString binSubfolderTarget(const QString &file, const QString &binFolder,
                           const QStringList &qtFolders);

// The same for each of files, in their order, the folders resolved once.
QStringList binSubfolderTargets(const QStringList &files, const QString &binFolder,
                                const QStringList &qtFolders);

// The checked modules that keep their place below the bin folder, as extra
// files, taken out of modules (which then holds what is deployed as modules).
// A library that another module of the list needs is not one of them: the
// loader finds it through the search paths, which the folder's fix-ups
// point at the root (libpulsecommon in .../pulseaudio/, needed by libpulse).
QVector<ExtraFile> takeBinSubfolderModules(QVector<ClassifiedModule> &modules,
                                           const QString &binFolder, const QStringList &qtFolders);
