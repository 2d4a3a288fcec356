#pragma once

// The files a run read from the Qt installation, deployed where the deployed
// Qt looks for them.

#include "extrafile.h"
#include "qtfolders.h"

#include <QSet>
#include <QStringList>

// From the files the run opened: each regular file below the QML folder (the
// "qml" folder beside the plugins folder) goes to "qml/" at the same place
// below it; below the plugins folder to the same place below the root (the
// deployed plugins folder); below the folder holding the plugins folder
// (the Qt installation: its translations, resources, ...) to the same place
// below the root, as qt.conf's "Prefix = ." makes Qt look; below the bin
// folder otherwise to the same place below the root, unless the bin folder is
// the system's own library folder (whose files are the system's). Modules (mapped files), executables and
// other ELF files are left out: they are deployed as modules, or not at all.
// So are the system's and the user's files (folderkinds.h, for home), as for
// Qt's data: a file below the user's or the system's general folders (but
// for one of Qt's folders inside them), or one the user alone may read.
QVector<ExtraFile> readFilesToDeploy(const QStringList &openedFiles, const QSet<QString> &modules,
                                     const QtFolders &folders, const QString &systemRoot,
                                     const QString &home);
