#include "temporaries_linux.h"

#include "staging.h"

#include <QFile>
#include <QHash>
#include <QRandomGenerator>
#include <QVector>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace temporaries {

namespace {

const char prefix[] = ".vantrell-";
const char suffix[] = ".tmp";
const char lockedMark[] = "-l"; // before the suffix: its writer holds a lock on it

// How long a temporary whose lock can not be told stays untouched before
// it is taken for a leftover (a day: see staging.h).
constexpr time_t unlockedLifetime = time_t(unjudgedTemporaryLifetime);

// The start time of a process (field 22 of /proc/<pid>/stat), 0 when it
// does not run.
unsigned long long startTime(long pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    // The name, in parentheses, may hold blanks and parentheses itself.
    const char *at = std::strrchr(text, ')');
    if (!at)
        return 0;
    ++at;
    // at is the blank before field 3; field 22 is 19 blanks further.
    for (int field = 3; field < 22 && at; ++field)
        at = std::strchr(at + 1, ' ');
    return at ? std::strtoull(at + 1, nullptr, 10) : 0;
}

// A folder entry as getdents64 gives it.
struct DirEntry
{
    ino64_t inode;
    off64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

// Opens folder name in dirFd (not a link), for its entries; where the owner
// may not read or search it, after making it the owner's to change.
int openFolder(int dirFd, const char *name)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(dirFd, name, flags);
    if (fd < 0 && errno == EACCES && ::fchmodat(dirFd, name, S_IRWXU, 0) == 0)
        fd = ::openat(dirFd, name, flags);
    if (fd >= 0)
        ::fchmod(fd, S_IRWXU); // its entries can go
    return fd;
}

// Removes every entry of the open folder; passes over it again while a pass
// removed something (a folder read while it shrinks may skip entries).
void removeEntries(int fd, int depth)
{
    if (depth > 256)
        return;
    alignas(DirEntry) char buffer[2048];
    for (int pass = 0; pass < 64; ++pass) {
        bool removed = false;
        ::lseek(fd, 0, SEEK_SET);
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (long at = 0; at < n;) {
                const auto *entry = reinterpret_cast<const DirEntry *>(buffer + at);
                at += entry->length;
                const char *name = entry->name;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (entry->type != DT_DIR && ::unlinkat(fd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                const int sub = openFolder(fd, name);
                if (sub < 0)
                    continue;
                removeEntries(sub, depth + 1);
                ::close(sub);
                removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0 || removed;
            }
        }
        if (!removed)
            return;
    }
}

// The paths remembered, readable from a signal handler: entries of fixed
// size in blocks that are never freed, each guarded by a sequence number
// that is odd while the slot is written.
struct Slot
{
    std::atomic<unsigned> sequence{0};
    std::atomic<bool> live{false};
    std::atomic<bool> folder{false}; // removed whole
    int held = -1;                   // the descriptor holding its lock, under mutex
    char path[PATH_MAX];
};

struct Block
{
    Slot entries[64];
    std::atomic<Block *> next{nullptr};
};

Block first;
std::mutex mutex;              // the side that remembers and forgets
QVector<Slot *> freeSlots;     // under mutex
QHash<QByteArray, Slot *> byPath;
Block *last = &first;
int blocksUsed = 0;            // entries handed out of the last block
bool handlersInstalled = false;
int heldCount = 0;             // descriptors held for locks, under mutex

void removeRemembered(int number)
{
    const int saved = errno;
    char path[PATH_MAX];
    for (Block *block = &first; block; block = block->next.load(std::memory_order_acquire)) {
        for (Slot &slot : block->entries) {
            if (!slot.live.load(std::memory_order_acquire))
                continue;
            const unsigned before = slot.sequence.load(std::memory_order_acquire);
            if (before & 1u)
                continue;
            std::memcpy(path, slot.path, sizeof path);
            path[sizeof path - 1] = '\0';
            std::atomic_thread_fence(std::memory_order_acquire);
            if (slot.sequence.load(std::memory_order_relaxed) == before
                && slot.live.load(std::memory_order_relaxed)) {
                if (slot.folder.load(std::memory_order_relaxed))
                    removeTree(path);
                else
                    ::unlink(path);
            }
        }
    }
    errno = saved;
    // The handler was reset to the default action as it was entered: the
    // signal, blocked until the handler returns, then ends the process.
    ::raise(number);
}

void installHandlers()
{
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL
            || (current.sa_flags & SA_SIGINFO))
            continue; // ignored, or the program's own
        struct sigaction action {};
        action.sa_handler = removeRemembered;
        sigfillset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        ::sigaction(number, &action, nullptr);
    }
}

Slot *takeSlot()
{
    if (!freeSlots.isEmpty())
        return freeSlots.takeLast();
    if (blocksUsed == int(sizeof last->entries / sizeof last->entries[0])) {
        Block *block = new Block;
        last->next.store(block, std::memory_order_release);
        last = block;
        blocksUsed = 0;
    }
    return &last->entries[blocksUsed++];
}

} // namespace

namespace {

// A new name for a temporary file of this process; locked: of the kind
// whose writer holds its lock.
QByteArray newName(bool locked)
{
    static const QByteArray owner = QByteArray::number(qint64(::getpid())) + '-'
                                    + QByteArray::number(startTime(long(::getpid())));
    return prefix + owner + '-' + QByteArray::number(QRandomGenerator::global()->generate64(), 36)
           + (locked ? lockedMark : "") + suffix;
}

// Whether one more descriptor may be held for a lock: a deployment stages
// all its files before it places any, hundreds or thousands for a program
// with QML modules, and the descriptors held must leave room under the
// process's limit for everything else. Beyond that, files are made without
// the lock (and are then left for a day if the run is killed).
bool mayHoldMore()
{
    static const long budget = [] {
        rlimit limit{};
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return 0L;
        if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (rlim_t(1) << 20))
            return 3L << 18;
        return long(limit.rlim_cur) / 4 * 3;
    }();
    std::lock_guard<std::mutex> lock(mutex);
    return heldCount < budget;
}

// Keeps held as the descriptor holding path's lock until path is forgotten.
void keepHeld(const QByteArray &path, int held)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot *slot = byPath.value(path);
    if (!slot) {
        ::close(held);
        return;
    }
    slot->held = held;
    ++heldCount;
}

enum class Locking { Held, Lost, Unavailable };

// Takes the writer's lock on the new file open as fd at path, kept through
// a descriptor of its own. Lost: a deployment cleaning the folder took the
// file, still without its lock, for a leftover (it holds a lock on it
// while it removes it).
Locking lockNew(int fd, const QByteArray &path)
{
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (held < 0)
        return Locking::Unavailable;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(held, F_OFD_SETLK, &lock) != 0) {
        const int error = errno;
        ::close(held);
        return error == EAGAIN || error == EACCES ? Locking::Lost : Locking::Unavailable;
    }
    struct stat status;
    if (::fstat(held, &status) != 0 || status.st_nlink == 0) {
        ::close(held);
        return Locking::Lost; // removed before the lock was there
    }
    keepHeld(path, held);
    return Locking::Held;
}

} // namespace

namespace {

void rememberPath(const QByteArray &path, bool folder)
{
    if (path.size() >= PATH_MAX)
        return;
    std::lock_guard<std::mutex> lock(mutex);
    if (!handlersInstalled) {
        handlersInstalled = true;
        installHandlers();
    }
    if (byPath.contains(path))
        return;
    Slot *slot = takeSlot();
    slot->sequence.fetch_add(1, std::memory_order_acq_rel);
    std::memcpy(slot->path, path.constData(), std::size_t(path.size()) + 1);
    slot->folder.store(folder, std::memory_order_relaxed);
    slot->sequence.fetch_add(1, std::memory_order_release);
    slot->live.store(true, std::memory_order_release);
    byPath.insert(path, slot);
}

} // namespace

void remember(const QByteArray &path)
{
    rememberPath(path, false);
}

void rememberFolder(const QByteArray &path)
{
    rememberPath(path, true);
}

bool removeTree(const char *path)
{
    const int saved = errno;
    const int fd = openFolder(AT_FDCWD, path);
    if (fd >= 0) {
        removeEntries(fd, 0);
        ::close(fd);
    }
    const bool gone = ::rmdir(path) == 0 || errno == ENOENT;
    errno = saved;
    return gone;
}

void forget(const QByteArray &path)
{
    std::lock_guard<std::mutex> lock(mutex);
    Slot *slot = byPath.take(path);
    if (!slot)
        return;
    slot->live.store(false, std::memory_order_release);
    if (slot->held >= 0) {
        ::close(slot->held);
        slot->held = -1;
        --heldCount;
    }
    freeSlots.append(slot);
}

int create(int folderFd, const QByteArray &folder, mode_t mode, QByteArray &path)
{
    bool lockable = true; // until the file system or the limits refuse
    for (int attempt = 0; attempt < 100; ++attempt) {
        const bool locked = lockable && mayHoldMore();
        const QByteArray name = newName(locked);
        path = folder + '/' + name;
        remember(path);
        const int fd = ::openat(folderFd, name.constData(),
                                O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) {
            const int error = errno;
            forget(path);
            if (error != EEXIST) {
                errno = error;
                return -1;
            }
            continue;
        }
        if (!locked)
            return fd;
        const Locking locking = lockNew(fd, path);
        if (locking == Locking::Held)
            return fd;
        // A marked file without its lock is anyone's to remove: gone.
        ::unlinkat(folderFd, name.constData(), 0);
        ::close(fd);
        forget(path);
        if (locking == Locking::Unavailable)
            lockable = false;
    }
    errno = EEXIST;
    return -1;
}

namespace {

enum class Lock { Free, Held, Unknown };

// Whether the writer's lock is on the marked temporary name in the folder
// open as dirFd. Where it is free, the file is removed under a lock of
// this process, so that a writer that created it an instant ago and has not
// locked it yet finds its lock taken or its file gone and takes another
// name. Free also when the name is gone.
Lock removeIfUnlocked(int dirFd, const char *name)
{
    const int fd = ::openat(dirFd, name,
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? Lock::Free : Lock::Unknown;
    struct flock lock {};
    lock.l_type = F_RDLCK; // enough: the writer's lock is a write lock
    lock.l_whence = SEEK_SET;
    Lock state = Lock::Free;
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        state = errno == EAGAIN || errno == EACCES ? Lock::Held : Lock::Unknown;
    } else {
        // Still the file opened, under that name.
        struct stat opened, named;
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && ::fstatat(dirFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0
            && named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
            ::unlinkat(dirFd, name, 0);
    }
    ::close(fd);
    return state;
}

} // namespace

void removeStale(int folderFd)
{
    const int readable = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *dir = readable >= 0 ? ::fdopendir(readable) : nullptr;
    if (!dir) {
        if (readable >= 0)
            ::close(readable);
        return;
    }
    const int fd = ::dirfd(dir);
    const time_t now = std::time(nullptr);
    const std::size_t prefixLength = sizeof prefix - 1;
    const std::size_t suffixLength = sizeof suffix - 1;
    const std::size_t markLength = sizeof lockedMark - 1;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        const std::size_t length = std::strlen(name);
        if (length <= prefixLength + suffixLength || std::strncmp(name, prefix, prefixLength) != 0
            || std::strcmp(name + length - suffixLength, suffix) != 0)
            continue;
        // <pid>-<start>-<random>[-l]
        char *end = nullptr;
        const long pid = std::strtol(name + prefixLength, &end, 10);
        if (pid <= 0 || *end != '-')
            continue;
        (void)std::strtoull(end + 1, &end, 10);
        if (*end != '-')
            continue;
        const char *random = end + 1;
        const std::size_t rest = std::size_t(name + length - suffixLength - random);
        if (rest == 0)
            continue;
        const bool marked = rest > markLength
                            && std::strncmp(random + rest - markLength, lockedMark, markLength) == 0;
        struct stat status;
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (marked && removeIfUnlocked(fd, name) != Lock::Unknown)
            continue;
        if (now - status.st_mtime > unlockedLifetime)
            ::unlinkat(fd, name, 0);
    }
    ::closedir(dir);
}

} // namespace temporaries
