#pragma once

// A file's size and times as the records of placed files keep them, read in
// one call where the system has one (Linux: stat), without turning each time
// into a local date and back.

#include <QString>

struct FileStamp
{
    qint64 size = -1;
    qint64 modified = 0;      // last write, milliseconds since 1970
    qint64 statusChanged = 0; // Linux: the status change time; elsewhere the last write
};

// The stamp of the file at path (a link followed), as QFileInfo gives its
// size and times. False when it can not be read: the caller then asks
// QFileInfo.
bool readFileStamp(const QString &path, FileStamp &stamp);
