#pragma once

// Data the run read outside Qt's folders, the system's folders and the
// destination: named per folder, not deployed (where a program keeps its own
// data is the program's business).

#include "qtpaths.h"

#include <QJsonArray>
#include <QSet>
#include <QStringList>
#include <QVector>

struct DataFolderRead
{
    QString folder;
    int files = 0;
};

// The folders of the files in opened that are no module (mapped), no ELF
// file, and lie below none of Qt's configured folders, none of the folders
// in own (the bin and plugins fields, the destination, ...) and none of the
// system's own (/proc, /etc, the library folders, the shared fonts, icons,
// locales, ..., the user's caches and settings below home). Below
// /usr/share, /usr/local/share and /opt the folder is the one named after
// the program (/usr/share/NAME); elsewhere the folder holding the file. In
// the order first read.
QVector<DataFolderRead> dataReadElsewhere(const QStringList &opened, const QSet<QString> &mapped,
                                          const QtPaths &qt, const QStringList &own,
                                          const QString &home);

// "read N files below FOLDER; not deployed" ("1 file" for one)
QString dataReadLine(const DataFolderRead &read);

// "1 file below FOLDER, N files below OTHER": every folder of reads, for one
// line.
QString dataReadCounts(const QVector<DataFolderRead> &reads);

// [{"folder": ..., "files": N}, ...] for the --list file.
QJsonArray dataReadToJson(const QVector<DataFolderRead> &reads);
