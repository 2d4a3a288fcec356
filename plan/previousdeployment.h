#pragma once

// A program run from the folder an earlier deployment made (a build's
// install step deploys the installed program into its own folder, which
// holds the Qt and the qt.conf of the last install): what it loaded from
// there is the earlier deployment's, and stands for the sources that
// deployment recorded, not for a Qt of its own in the folder.

#include "placedfile.h"

#include <QHash>
#include <QString>
#include <QStringList>

// Of paths (modules a run loaded, files it read), those that lie in root
// and are files an earlier deployment placed there (before, from its list),
// unchanged since, whose recorded source still exists: each with that
// source.
QHash<QString, QString> sourcesOfPlaced(const QStringList &paths, const QString &root,
                                        const PlacedFiles &before);
