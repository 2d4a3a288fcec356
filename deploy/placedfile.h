#pragma once

// What a deployment placed in its folder, file by file, as the module list
// beside the folder keeps it: so that a later deployment into that folder
// can tell its own files, unchanged since, from those the user put there or
// changed, and replace only its own when their sources changed.

#include <QByteArray>
#include <QHash>
#include <QString>

struct PlacedFile
{
    QString target;            // below the root, "/" between folders
    QString source;            // the file it was copied from
    qint64 size = -1;          // of the file as placed (after its fix-ups)
    QByteArray hash;           // of its content as placed (SHA-1, placedHashName), in hex;
                               // empty where the deployment took none (the window's Copy)
    // When the file as placed was last written and its entry last changed
    // (Linux: its status change time, which only the system sets; elsewhere
    // its last write), in milliseconds since 1970: while both are as
    // recorded, nothing has written it since.
    qint64 modified = 0;
    qint64 statusChanged = 0;
    qint64 sourceSize = -1;    // the source's size and last change when it was copied
    qint64 sourceModified = 0; // milliseconds since 1970
};

// By placedKey of their targets.
using PlacedFiles = QHash<QString, PlacedFile>;

// The name of the hash a record holds, as the list names its key.
extern const char *const placedHashName;

// The content hash of a file, in hex; empty when it can not be read.
QByteArray fileHash(const QString &path);

// The key of a target below the root (as the system compares paths).
QString placedKey(const QString &targetBelowRoot);

// A new record for target (below root) as it lies there now, copied from
// source; with its content hash when hashed is set (reading every byte
// placed: about 70 ms for the 82 MB of a Qt Quick program here).
PlacedFile recordPlaced(const QString &root, const QString &target, const QString &source,
                        bool hashed = true);

// The record, its file still as placed, taken from source as it is now (a
// source that changed, or another one, gave the same bytes).
PlacedFile fromSourceNow(const PlacedFile &record, const QString &source);

// Whether source is the record's, of the size and last change it had when
// it was copied: then what was placed from it is placed again as it is.
bool sourceAsRecorded(const PlacedFile &record, const QString &source);

// Whether the file at path is still the one the record says was placed:
// of its size, and untouched since (its write and status change times as
// recorded), else of its content hash (a folder copied or moved to another
// file system keeps its bytes, not its times).
bool unchangedSincePlaced(const PlacedFile &record, const QString &path);
