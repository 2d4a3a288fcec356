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
    QByteArray hash;           // of its content as placed (SHA-1, placedHashName), in hex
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
// source.
PlacedFile recordPlaced(const QString &root, const QString &target, const QString &source);

// Whether source is the record's, of the size and last change it had when
// it was copied: then what was placed from it is placed again as it is.
bool sourceAsRecorded(const PlacedFile &record, const QString &source);

// Whether the file at path is still the one the record says was placed:
// same size and content.
bool unchangedSincePlaced(const PlacedFile &record, const QString &path);
