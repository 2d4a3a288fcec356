#include "scratchlock.h"

#include "temporaries_linux.h"

#include <QByteArray>
#include <QFile>
#include <QHash>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kScratchPrefix = "vantrell-verify-";
const char *const kLockName = "owner-l.tmp";
// A folder without the lock file (of a check from before the locks, or one
// killed between making its folder and its lock) is left this long.
constexpr time_t kUnlockedLifetime = 24 * 60 * 60;

// The descriptors holding the locks, by folder.
QHash<QString, int> &held()
{
    static QHash<QString, int> descriptors;
    return descriptors;
}

enum class Owner { Gone, Running, Unknown };

// Whether the owner of the scratch folder open as dirFd still holds its lock.
Owner ownerOf(int dirFd)
{
    const int fd = ::openat(dirFd, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Owner::Unknown;
    struct flock lock {};
    lock.l_type = F_RDLCK; // enough: the owner's lock is a write lock
    lock.l_whence = SEEK_SET;
    Owner owner = Owner::Gone;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0)
        owner = errno == EAGAIN || errno == EACCES ? Owner::Running : Owner::Unknown;
    ::close(fd);
    return owner;
}

} // namespace

bool lockScratch(const QString &scratch)
{
    const QByteArray path = QFile::encodeName(scratch) + '/' + kLockName;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        ::close(fd);
        return false;
    }
    held().insert(scratch, fd);
    return true;
}

void unlockScratch(const QString &scratch)
{
    const int fd = held().take(scratch);
    if (fd > 0)
        ::close(fd);
}

void removeLeftScratch(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    const time_t now = std::time(nullptr);
    const std::size_t prefixLength = std::strlen(kScratchPrefix);
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        if (std::strncmp(name, kScratchPrefix, prefixLength) != 0)
            continue;
        struct stat status;
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(status.st_mode)
            || status.st_uid != ::geteuid())
            continue;
        const int scratch = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (scratch < 0)
            continue;
        const Owner owner = ownerOf(scratch);
        ::close(scratch);
        if (owner == Owner::Gone || (owner == Owner::Unknown && now - status.st_mtime > kUnlockedLifetime))
            temporaries::removeTree((QFile::encodeName(folder) + '/' + name).constData());
    }
    ::closedir(dir);
}
