#pragma once

// Files a run read below Qt's configured data and translations folders,
// deployed where the deployed Qt looks for them through the folder's qt.conf
// ("Prefix = .": data is the folder itself, translations its
// "translations/"), whatever the source layout (the distribution keeps them
// in /usr/share/qt5, the installer below its prefix).

#include "extrafile.h"
#include "qtpaths.h"

#include <QSet>
#include <QStringList>

// The files of opened below paths.translations ("translations/...") or
// paths.data (the same place below the root), regular files that are no
// module (not in mapped) and no ELF file; they are taken out of opened.
// A data folder that is one of the system's shared folders (/usr, /usr/share,
// ...) is no folder of Qt's own and is left alone.
// A data or translations folder that is a general folder of the system or
// of home, below which the run read files, is refused with a line in notes.
QVector<ExtraFile> qtDataFilesToDeploy(QStringList &opened, const QSet<QString> &mapped,
                                       const QtPaths &paths, const QString &home,
                                       QStringList &notes);

// Where a file below Qt's translations or data folder is deployed, relative
// to the root; empty when it lies below neither.
QString qtDataTarget(const QString &file, const QtPaths &paths, const QString &home);
