/*
 * Takes size and both times from one stat call, so all three describe the same file.
 */
#include "filestamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {

// Milliseconds since 1970, as Qt takes them from a file's times.
qint64 milliseconds(const struct timespec &time)
{
    // Part milliseconds are cut off: 5 s and 1999999 ns give 5001.
    return qint64(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
}

} // namespace

bool readFileStamp(const QString &path, FileStamp &stamp)
{
    struct stat status;
    // On failure stamp keeps its old values.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    stamp.size = qint64(status.st_size);
    stamp.modified = milliseconds(status.st_mtim);
    stamp.statusChanged = milliseconds(status.st_ctim);
    return true;
}
