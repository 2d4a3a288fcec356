#include "temporaries_linux.h"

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
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace temporaries {

namespace {

const char prefix[] = ".vantrell-";
const char suffix[] = ".tmp";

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

QByteArray newName()
{
    static const QByteArray owner = QByteArray::number(qint64(::getpid())) + '-'
                                    + QByteArray::number(startTime(long(::getpid())));
    return prefix + owner + '-'
           + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + suffix;
}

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
    freeSlots.append(slot);
}

void removeStale(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    const std::size_t prefixLength = sizeof prefix - 1;
    const std::size_t suffixLength = sizeof suffix - 1;
    while (const dirent *entry = ::readdir(dir)) {
        const char *name = entry->d_name;
        const std::size_t length = std::strlen(name);
        if (length <= prefixLength + suffixLength || std::strncmp(name, prefix, prefixLength) != 0
            || std::strcmp(name + length - suffixLength, suffix) != 0)
            continue;
        // <pid>-<start>-<random>
        char *end = nullptr;
        const long pid = std::strtol(name + prefixLength, &end, 10);
        if (pid <= 0 || *end != '-')
            continue;
        const unsigned long long start = std::strtoull(end + 1, &end, 10);
        if (*end != '-')
            continue;
        if (startTime(pid) == start)
            continue; // its process runs
        struct stat status;
        if (::fstatat(fd, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            ::unlinkat(fd, name, 0);
    }
    ::closedir(dir);
}

} // namespace temporaries
