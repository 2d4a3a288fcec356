// The copy pipeline on Linux: every file of a deployment is copied under a
// temporary name beside its target (staged), fixed up there, and given its
// name when complete, never over a file that is there (placed). The same
// promises as QFile::copy (an existing target is refused and left alone, no
// partial file ever appears under the target name, the permission bits
// travel with the file where the file system keeps them, less the write
// bits of group and others and what the umask takes), without
// QFile::copy's fdatasync of every file: deployment copies hundreds of
// libraries, and waiting for each one to reach the disk made Copy several
// times slower than cp, which does not sync either. The data reach the disk
// with the kernel's own write-back.
//
// Few system calls per file: the source is opened once (a FIFO cannot
// block the open, and O_NONBLOCK changes nothing for a regular file), the
// data go in one copy_file_range where the kernel can (it shares the
// blocks on file systems that can, as a reflink does), the temporary file
// is made with the final permission bits where the umask lets it (else they
// are given at placement, so that fix-ups can write a read-only source's
// copy), and paths are used as they are given, never resolved.
//
// Every file goes beneath its destination root (beneath_linux.h): its folder
// is opened from the root's descriptor without following a link below it,
// when the copy is staged and again when it is placed, and the temporary is
// made, renamed and compared through that descriptor. A name that another
// deployment took in the meantime with the same bytes is the file there.
//
// On a file system with neither a rename that refuses to replace nor hard
// links (FAT, exFAT through FUSE) the name is taken first with an empty file
// of our own, created exclusively, and the complete file renamed onto it.

#include "copyfile_linux.h"
#include "backgroundcopy_linux.h"
#include "beneath_linux.h"
#include "deploy.h"
#include "fixup_linux.h"
#include "staging.h"
#include "temporaries_linux.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one file descriptor and closes it on every path.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Hands the descriptor over: it is no longer closed here.
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes now and tells whether the close reported an error (network
    // file systems report late write errors there).
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// The most one call of copy_file_range, sendfile or write transfers.
constexpr size_t chunk = 0x7ffff000;

bool writeAll(int out, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(out, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies all of in (open at its start, size bytes as it was opened) to the
// empty file out. It stops once size bytes are there (the usual end: one
// call), else at the end of the file.
bool copyData(int in, int out, qint64 size)
{
    // Each fallback goes on where the previous way stopped: all of them
    // move the file offsets.
    bool useRange = true;
    bool useSendfile = true;
    qint64 copied = 0;
    for (;;) {
        if (size > 0 && copied >= size)
            return true;
        ssize_t n;
        if (useRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP
                    || errno == EBADF) {
                    useRange = false;
                    continue;
                }
                return false;
            }
            if (n == 0 && copied == 0) {
                // Some file systems answer 0 without copying anything;
                // let read() decide whether the file is really empty.
                useRange = false;
                useSendfile = false;
                continue;
            }
        } else if (useSendfile) {
            n = ::sendfile(out, in, nullptr, chunk);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
                    useSendfile = false;
                    continue;
                }
                return false;
            }
        } else {
            static thread_local std::vector<char> buffer(256 * 1024);
            n = ::read(in, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            if (n > 0 && !writeAll(out, buffer.data(), n))
                return false;
        }
        if (n == 0)
            return true;
        copied += n;
    }
}

// The process's umask, read once (without changing it, as umask() would
// for a moment, under other threads' feet).
mode_t processUmask()
{
    static const mode_t mask = [] {
        mode_t value = 022;
        if (FILE *status = std::fopen("/proc/self/status", "re")) {
            char line[256];
            while (std::fgets(line, sizeof line, status)) {
                unsigned octal;
                if (std::sscanf(line, "Umask: %o", &octal) == 1) {
                    value = mode_t(octal);
                    break;
                }
            }
            std::fclose(status);
        }
        return value;
    }();
    return mask;
}

// Removes a temporary file of this process and forgets it.
void removeTemporary(const QByteArray &path)
{
    ::unlink(path.constData());
    temporaries::forget(path);
}

// A name that would send a file to its folder or above it.
bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/');
}

// The file name of a path.
QByteArray baseName(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// The permission bits a copy of a file with mode gets: the source's, less
// the write bits of group and others and less what the umask takes; never
// the set-id and sticky bits.
mode_t copyMode(mode_t mode)
{
    return mode & 0755 & ~processUmask();
}

// Whether the files open as a and b hold the same bytes.
bool sameContent(int a, int b)
{
    struct stat first, second;
    if (::fstat(a, &first) != 0 || ::fstat(b, &second) != 0 || !S_ISREG(first.st_mode)
        || !S_ISREG(second.st_mode) || first.st_size != second.st_size)
        return false;
    static thread_local std::vector<char> x(256 * 1024), y(256 * 1024);
    for (off_t at = 0; at < first.st_size;) {
        const ssize_t n = ::pread(a, x.data(), x.size(), at);
        if (n <= 0 || ::pread(b, y.data(), size_t(n), at) != n
            || std::memcmp(x.data(), y.data(), size_t(n)) != 0)
            return false;
        at += n;
    }
    return true;
}

// Whether what lies under name in the folder open as folderFd (not a link)
// holds the same bytes as the temporary there.
bool takenBySame(int folderFd, const QByteArray &temporary, const QByteArray &name)
{
    const int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    Fd there(::openat(folderFd, name.constData(), flags));
    Fd ours(::openat(folderFd, temporary.constData(), flags));
    return there.valid() && ours.valid() && sameContent(there.get(), ours.get());
}

// The folder of a staged file, opened beneath its root; where a link on the
// way refuses it, the file says so.
bool openFolder(beneath::Folder &folder, StagedFile &file, bool make)
{
    if (folder.open(file.root.isEmpty() ? file.folder : file.root, file.folder, make))
        return true;
    file.linkBelow = folder.link();
    return false;
}

// The smallest file whose bytes go to the background threads: handing a
// smaller one over (its room taken, a thread woken) costs more than its copy.
constexpr off_t backgroundFrom = 256 * 1024;

// Takes the room for size bytes in the empty file open as fd, its size
// left as it is: a copy made in the background then takes its room on the
// disk in the deployment's order, as one made at once does, and on a disk
// that fills up the same files fail from run to run (those that do not fit
// are copied at once, and fail there). False where the file system can not.
bool reserve(int fd, off_t size)
{
    if (size == 0)
        return true;
    for (;;) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// A file that is no ELF object needs no fix-up: told by the first bytes of
// its source (open as in, of size bytes), instead of by opening the copy
// again.
void noteNoElf(int in, off_t size, StagedFile &out)
{
    char magic[4];
    if (size < 4 || (::pread(in, magic, sizeof magic, 0) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) != 0))
        out.dynamicKnown = true;
}

// Fills a new temporary file in folder (below root) with source's bytes.
// refuseExisting: Exists, with nothing copied, when something is there
// under name. makeFolders: the folders missing on the way are made.
// background: the bytes are copied on the background threads (out.copying).
StageResult stage(const QString &source, const QString &root, const QString &folder,
                  const QByteArray &name, bool refuseExisting, bool makeFolders, StagedFile &out,
                  bool background = false)
{
    out = StagedFile();
    out.source = source;
    out.root = root;
    out.folder = folder;
    out.name = name;
    out.target = folder + QLatin1Char('/') + QFile::decodeName(name);
    if (!isPlainName(name))
        return StageResult::Failed;
    beneath::Folder into;
    if (!openFolder(into, out, makeFolders))
        return out.linkBelow.isEmpty() ? StageResult::Failed : StageResult::Refused;
    struct stat status;
    if (refuseExisting && ::fstatat(into.fd(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return StageResult::Exists;

    // O_NONBLOCK keeps a FIFO from blocking the open.
    Fd in(::open(QFile::encodeName(source).constData(),
                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid() || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return StageResult::Failed;

    // A copy that its owner could not write gets its bits when it is
    // placed, after its fix-ups.
    out.mode = copyMode(status.st_mode);
    const mode_t now = out.mode & 0200 ? mode_t(out.mode) : 0600;
    QByteArray temporary;
    Fd copy(temporaries::create(into.fd(), QFile::encodeName(folder), now, temporary));
    if (!copy.valid())
        return StageResult::Failed;
    if (background && status.st_size >= backgroundFrom && backgroundcopy::available()
        && reserve(copy.get(), status.st_size)) {
        out.temporary = QFile::decodeName(temporary);
        out.modeGiven = (now & ~processUmask()) == out.mode;
        noteNoElf(in.get(), status.st_size, out);
        const int from = in.release();
        const int to = copy.release();
        const qint64 size = status.st_size;
        out.copying = backgroundcopy::start([from, to, size] {
            Fd source(from), target(to);
            const bool done = copyData(source.get(), target.get(), size);
            return target.close() && done;
        });
        return StageResult::Staged;
    }
    const bool done = copyData(in.get(), copy.get(), status.st_size);
    if (!copy.close() || !done) {
        removeTemporary(temporary);
        return StageResult::Failed;
    }
    out.temporary = QFile::decodeName(temporary);
    out.modeGiven = (now & ~processUmask()) == out.mode;
    noteNoElf(in.get(), status.st_size, out);
    return StageResult::Staged;
}

} // namespace

StageResult stageFile(const QString &source, const QString &folder, const QByteArray &name,
                      StagedFile &out)
{
    return stage(source, folder, folder, name, true, false, out);
}

StageResult stageFile(const QString &source, const QString &root, const QString &folder,
                      const QByteArray &name, StagedFile &out)
{
    return stage(source, root, folder, name, true, true, out);
}

StageResult stageFileInBackground(const QString &source, const QString &root,
                                  const QString &folder, const QByteArray &name, StagedFile &out)
{
    return stage(source, root, folder, name, true, true, out, true);
}

bool waitForStaged(StagedFile &file)
{
    if (!file.copying)
        return !file.copyFailed;
    const bool ok = backgroundcopy::wait(*file.copying);
    file.copying.reset();
    if (!ok) {
        file.copyFailed = true;
        if (!file.temporary.isEmpty())
            removeTemporary(QFile::encodeName(file.temporary));
        file.temporary.clear();
    }
    return ok;
}

StageResult stageFileToCompare(const QString &source, const QString &root, const QString &folder,
                               const QByteArray &name, StagedFile &out)
{
    const StageResult result = stage(source, root, folder, name, false, false, out);
    out.compareOnly = true;
    return result;
}

void removeStaleTemporaries(const QString &root, const QString &folder)
{
    beneath::Folder there;
    if (there.open(root, folder, false))
        temporaries::removeStale(there.fd());
}

void startStagedExecutable(const StagedFile &file)
{
    // Its tool reads the complete copy (a copy that failed is left to the
    // finish, which names it).
    if (file.copying && !backgroundcopy::wait(*file.copying))
        return;
    if (!file.temporary.isEmpty())
        startExecutableFixUp(file.temporary);
}

void discardStaged(StagedFile &file)
{
    waitForStaged(file);
    if (!file.placed && !file.temporary.isEmpty()) {
        cancelExecutableFixUp(file.temporary);
        removeTemporary(QFile::encodeName(file.temporary));
    }
    file.temporary.clear();
}

bool placeStaged(StagedFile &file)
{
    return staging::place(file, false);
}

bool copyFile(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    StagedFile file;
    return stageFile(source, info.path(), QFile::encodeName(info.fileName()), file)
               == StageResult::Staged
           && placeStaged(file);
}

namespace staging {

bool copyBeside(const QString &file, StagedFile &out)
{
    const QFileInfo info(file);
    return stage(file, info.absolutePath(), info.absolutePath(), QFile::encodeName(info.fileName()),
                 false, false, out)
           == StageResult::Staged;
}

bool sameAsThere(const StagedFile &file)
{
    if (file.temporary.isEmpty())
        return false;
    beneath::Folder into;
    if (!into.open(file.root.isEmpty() ? file.folder : file.root, file.folder, false))
        return false;
    return takenBySame(into.fd(), baseName(QFile::encodeName(file.temporary)), file.name);
}

bool place(StagedFile &file, bool replace)
{
    waitForStaged(file);
    if (file.temporary.isEmpty() || !isPlainName(file.name)) {
        discardStaged(file);
        return false;
    }
    // The folder is opened again from the root: a link put in its place
    // since the copy was staged is refused, not followed.
    beneath::Folder into;
    if (!openFolder(into, file, false)) {
        discardStaged(file);
        return false;
    }
    const int at = into.fd();
    const QByteArray path = QFile::encodeName(file.temporary);
    const QByteArray from = baseName(path);
    const char *to = file.name.constData();
    // A file system without permission bits refuses; that is no failure.
    if (!file.modeGiven)
        (void)::fchmodat(at, from.constData(), file.mode, 0);
    bool placed = false;
    bool taken = false;
    if (replace) {
        placed = ::renameat(at, from.constData(), at, to) == 0;
    } else if (::renameat2(at, from.constData(), at, to, RENAME_NOREPLACE) == 0) {
        placed = true;
    } else if (errno == EEXIST) {
        taken = true;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // Without RENAME_NOREPLACE a hard link gives the same guarantee.
        if (::linkat(at, from.constData(), at, to, 0) == 0) {
            placed = true;
            ::unlinkat(at, from.constData(), 0); // the temporary name is still there
        } else if (errno == EEXIST) {
            taken = true;
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            // Neither: take the name with an empty file of our own, then
            // move the complete file onto it.
            Fd reserved(::openat(at, to, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                                 0600));
            if (reserved.valid()) {
                reserved.close();
                placed = ::renameat(at, from.constData(), at, to) == 0;
                if (!placed)
                    ::unlinkat(at, to, 0);
            } else {
                taken = errno == EEXIST;
            }
        }
    }
    if (!placed) {
        // Another deployment into the same folder got there first: with
        // the same bytes that is no failure (the file is there).
        file.foundThere = taken && takenBySame(at, from, file.name);
        discardStaged(file);
        return false;
    }
    temporaries::forget(path);
    file.placed = true;
    file.temporary.clear();
    return true;
}

bool writeNew(const QString &root, const QString &folder, const QByteArray &name,
              const QByteArray &data)
{
    StagedFile file;
    file.root = root;
    file.folder = folder;
    file.name = name;
    file.mode = copyMode(0644);
    file.modeGiven = true; // made with it, the umask taking its part
    beneath::Folder into;
    if (!openFolder(into, file, false))
        return false;
    QByteArray temporary;
    Fd out(temporaries::create(into.fd(), QFile::encodeName(folder), 0644, temporary));
    if (!out.valid())
        return false;
    file.temporary = QFile::decodeName(temporary);
    const bool written = writeAll(out.get(), data.constData(), data.size());
    if (!out.close() || !written) {
        discardStaged(file);
        return false;
    }
    return place(file, false) || file.foundThere;
}

} // namespace staging
