#pragma once

// The names a run opened libraries by at run time (dlopen("libssl.so"),
// the link beside libssl.so.3): the loader of the moved folder looks for a
// file of that name there, and finds the system's copy wherever the folder
// has none. So the folder holds the library under each such name too, as it
// holds it under each name a deployed file needs it by.

#include "extrafile.h"

#include <QHash>
#include <QString>
#include <QVector>

struct OpenedByName
{
    QString name; // the file name the run asked for (libssl.so)
    QString file; // the file it opened (the library's source)
};

// For each name opened whose file is deployed at the top of the folder
// (rootNames: each such source with the name it gets there) under another
// name, the file under that name at the top of the folder; never a name
// another file of the top of the folder goes by. Once per name.
QVector<ExtraFile> namesOpenedAtRun(const QVector<OpenedByName> &opened,
                                    const QHash<QString, QString> &rootNames);
