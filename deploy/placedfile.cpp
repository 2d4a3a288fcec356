/*
 * Builds records of files as they were placed and later judges from them whether a placed file or
 * its source has changed. recordPlaced reads size and times from the placed file and from its
 * source, through readFileStamp or, where that fails, QFileInfo. The later checks compare for
 * equality with what QFileInfo reports, so both routes must give the same milliseconds. Sizes and
 * times are tried first, and a file's content is read only when they can't settle the question.
 */
#include "placedfile.h"

#include "filestamp.h"
#include "pathcompare.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// It tells a file changed since it was placed, by accident or by hand, from
// the one placed; measured here at 1,170 MB/s against 256 MB/s for SHA-256,
// which the first deployment of a large program would feel.
constexpr QCryptographicHash::Algorithm kAlgorithm = QCryptographicHash::Sha1;

void takeTimes(const QFileInfo &file, qint64 &modified, qint64 &statusChanged)
{
    modified = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
#ifdef Q_OS_WIN
    statusChanged = modified; // no time that only the system sets
#else
    statusChanged = file.fileTime(QFileDevice::FileMetadataChangeTime).toMSecsSinceEpoch();
#endif
}

// The source's size and last change, as the record keeps them.
void takeSource(PlacedFile &record, const QString &source)
{
    FileStamp stamp;
    if (readFileStamp(source, stamp)) {
        record.sourceSize = stamp.size;
        record.sourceModified = stamp.modified;
        return;
    }
    const QFileInfo from(source);
    record.sourceSize = from.size();
    record.sourceModified = from.lastModified().toMSecsSinceEpoch();
}

} // namespace

const char *const placedHashName = "sha1";

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(kAlgorithm);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

QString placedKey(const QString &targetBelowRoot)
{
    // Different spellings of one target share a key: "qml//a/./b.qml" and "qml/a/b.qml" both clean
    // to the latter.
    return comparablePath(QDir::cleanPath(QDir::fromNativeSeparators(targetBelowRoot)));
}

PlacedFile recordPlaced(const QString &root, const QString &target, const QString &source,
                        bool hashed)
{
    PlacedFile record;
    record.target = QDir::cleanPath(QDir::fromNativeSeparators(target));
    record.source = source;
    const QString path = QDir(root).filePath(record.target);
    FileStamp stamp;
    if (readFileStamp(path, stamp)) {
        record.size = stamp.size;
        record.modified = stamp.modified;
        record.statusChanged = stamp.statusChanged;
    } else {
        const QFileInfo placed(path);
        record.size = placed.size();
        takeTimes(placed, record.modified, record.statusChanged);
    }
    // Hashes the placed file, not the source, because fix-ups may have made their bytes differ.
    if (hashed)
        record.hash = fileHash(path);
    takeSource(record, source);
    return record;
}

PlacedFile fromSourceNow(const PlacedFile &record, const QString &source)
{
    // Size, times and hash of the placed file carry over; only the source fields are taken anew.
    PlacedFile now = record;
    now.source = source;
    takeSource(now, source);
    return now;
}

bool sourceAsRecorded(const PlacedFile &record, const QString &source)
{
    if (comparablePath(QDir::cleanPath(QDir::fromNativeSeparators(record.source)))
        != comparablePath(QDir::cleanPath(QDir::fromNativeSeparators(source))))
        return false;
    const QFileInfo from(source);
    return from.isFile() && from.size() == record.sourceSize
        && from.lastModified().toMSecsSinceEpoch() == record.sourceModified;
}

bool unchangedSincePlaced(const PlacedFile &record, const QString &path)
{
    const QFileInfo there(path);
    // isFile() and size() follow a link, so a link to an identical file would pass without the
    // isSymLink() test.
    if (!there.isFile() || there.isSymLink() || there.size() != record.size)
        return false;
    qint64 modified = 0, statusChanged = 0;
    takeTimes(there, modified, statusChanged);
    // A recorded time of 0 counts as unknown and leaves the decision to the hash.
    if (record.modified && modified == record.modified && statusChanged == record.statusChanged)
        return true;
    // fileHash returns an empty array for an unreadable file, which would equal an empty recorded
    // hash; hence the isEmpty() test first.
    return !record.hash.isEmpty() && fileHash(path) == record.hash;
}
