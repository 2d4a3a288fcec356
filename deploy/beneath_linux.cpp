#include "beneath_linux.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace beneath {

namespace {

constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;

// Whether openat2 may be tried: cleared the first time the kernel (or a
// seccomp filter of a container) does not have it.
std::atomic<bool> openat2Works{true};

// The whole path in one call, refusing every link and every step out of
// the root; -2 where the kernel can not do it.
int openInOne(int rootFd, const QByteArray &relative)
{
#ifdef SYS_openat2
    if (!openat2Works.load(std::memory_order_relaxed))
        return -2;
    open_how how{};
    how.flags = folderFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    for (;;) {
        const long fd = ::syscall(SYS_openat2, rootFd, relative.constData(), &how, sizeof how);
        if (fd >= 0)
            return int(fd);
        if (errno == EINTR || errno == EAGAIN)
            continue;
        if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) {
            openat2Works.store(false, std::memory_order_relaxed);
            return -2;
        }
        return -1;
    }
#else
    (void)rootFd;
    (void)relative;
    return -2;
#endif
}

bool isLink(int dirFd, const char *name)
{
    struct stat status;
    return ::fstatat(dirFd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

} // namespace

int openBelow(int rootFd, const QByteArray &relative, bool make, QByteArray &linkAt)
{
    linkAt.clear();
    if (relative.isEmpty())
        return ::fcntl(rootFd, F_DUPFD_CLOEXEC, 3);
    const int once = openInOne(rootFd, relative);
    if (once >= 0 || (once == -1 && errno != ENOENT && errno != ELOOP)
        || (once == -1 && errno == ENOENT && !make))
        return once;
    // One component at a time: to make what is missing, to tell where a
    // link is, or where openat2 is not to be had.
    int current = rootFd;
    int at = 0;
    while (at < relative.size()) {
        int end = relative.indexOf('/', at);
        if (end < 0)
            end = relative.size();
        const QByteArray name = relative.mid(at, end - at);
        at = end + 1;
        if (name.isEmpty() || name == ".")
            continue;
        int next = -1;
        if (name != "..") {
            next = ::openat(current, name.constData(), folderFlags | O_NOFOLLOW);
            if (next < 0 && errno == ENOENT && make
                && (::mkdirat(current, name.constData(), 0777) == 0 || errno == EEXIST))
                next = ::openat(current, name.constData(), folderFlags | O_NOFOLLOW);
        } else {
            errno = EXDEV;
        }
        const int error = errno;
        if (next < 0 && (error == ELOOP || error == ENOTDIR) && isLink(current, name.constData())) {
            linkAt = relative.left(end);
            errno = ELOOP;
        } else {
            errno = error;
        }
        if (current != rootFd) {
            const int saved = errno;
            ::close(current);
            errno = saved;
        }
        if (next < 0)
            return -1;
        current = next;
    }
    return current == rootFd ? ::fcntl(rootFd, F_DUPFD_CLOEXEC, 3) : current;
}

QByteArray relativeBelow(const QString &root, const QString &folder)
{
    const QString top = QDir::cleanPath(QDir(root).absolutePath());
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (path == top)
        return QByteArray(""); // empty, not null
    const QString prefix = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return QByteArray();
    const QByteArray relative = QFile::encodeName(path.mid(prefix.size()));
    for (const QByteArray &step : relative.split('/'))
        if (step == "..")
            return QByteArray();
    return relative;
}

Folder::~Folder()
{
    if (fd_ >= 0 && fd_ != root_)
        ::close(fd_);
    if (root_ >= 0)
        ::close(root_);
}

bool Folder::open(const QString &root, const QString &path, bool make)
{
    link_.clear();
    const QByteArray relative = relativeBelow(root, path);
    if (relative.isNull()) {
        errno = EXDEV;
        return false;
    }
    // The root as it is named: it may be a link. Made when missing, with
    // the folders above it: those are the user's.
    const QByteArray rootPath = QFile::encodeName(root);
    root_ = ::open(rootPath.constData(), folderFlags);
    if (root_ < 0 && errno == ENOENT && make && QDir().mkpath(root))
        root_ = ::open(rootPath.constData(), folderFlags);
    if (root_ < 0)
        return false;
    if (relative.isEmpty()) {
        fd_ = root_;
        return true;
    }
    QByteArray linkAt;
    fd_ = openBelow(root_, relative, make, linkAt);
    if (!linkAt.isEmpty())
        link_ = QDir::cleanPath(root) + QLatin1Char('/') + QFile::decodeName(linkAt);
    return fd_ >= 0;
}

} // namespace beneath
