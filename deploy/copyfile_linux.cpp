// The copy pipeline on Linux: every file of a deployment is copied under a
// temporary name beside its target (staged), fixed up there, and given its
// name when complete, never over a file that is there (placed). The same
// promises as QFile::copy (an existing target is refused and left alone, no
// partial file ever appears under the target name, the permission bits
// travel with the file where the file system keeps them), without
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
// On a file system with neither a rename that refuses to replace nor hard
// links (FAT, exFAT through FUSE) the name is taken first with an empty file
// of our own, created exclusively, and the complete file renamed onto it.

#include "copyfile_linux.h"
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

// Creates a new temporary file in folder, with mode, under its writer's
// lock, and remembers it for removal on a signal; path receives its path.
// The lock outlives the descriptor returned: it stays until the file is
// placed or removed (temporaries::forget), through the fix-ups that open
// it by its name.
int createTemporary(const QByteArray &folder, mode_t mode, QByteArray &path)
{
    return temporaries::create(folder, mode, path);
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

// Fills a new temporary file in folder with source's bytes. refuseExisting:
// Exists, with nothing copied, when something is there under name.
StageResult stage(const QString &source, const QString &folder, const QByteArray &name,
                  bool refuseExisting, StagedFile &out)
{
    out = StagedFile();
    out.source = source;
    out.folder = folder;
    out.name = name;
    out.target = folder + QLatin1Char('/') + QFile::decodeName(name);
    if (!isPlainName(name))
        return StageResult::Failed;
    const QByteArray folderPath = QFile::encodeName(folder);
    const QByteArray targetPath = folderPath + '/' + name;
    struct stat status;
    if (refuseExisting && ::fstatat(AT_FDCWD, targetPath.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return StageResult::Exists;

    // O_NONBLOCK keeps a FIFO from blocking the open.
    Fd in(::open(QFile::encodeName(source).constData(),
                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid() || ::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return StageResult::Failed;

    // The permission bits travel, set-id bits do not. A copy that its
    // owner could not write gets them when it is placed, after its fix-ups.
    out.mode = status.st_mode & 0777;
    const mode_t now = out.mode & 0200 ? mode_t(out.mode) : 0600;
    QByteArray temporary;
    Fd copy(createTemporary(folderPath, now, temporary));
    if (!copy.valid())
        return StageResult::Failed;
    const bool done = copyData(in.get(), copy.get(), status.st_size);
    if (!copy.close() || !done) {
        removeTemporary(temporary);
        return StageResult::Failed;
    }
    out.temporary = QFile::decodeName(temporary);
    out.modeGiven = (now & ~processUmask()) == out.mode;
    // A file that is no ELF object needs no fix-up: told by its first bytes
    // now, instead of by opening the copy again.
    char magic[4];
    if (status.st_size < 4
        || (::pread(in.get(), magic, sizeof magic, 0) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) != 0))
        out.dynamicKnown = true;
    return StageResult::Staged;
}

} // namespace

StageResult stageFile(const QString &source, const QString &folder, const QByteArray &name,
                      StagedFile &out)
{
    return stage(source, folder, name, true, out);
}

StageResult stageFileToCompare(const QString &source, const QString &folder,
                               const QByteArray &name, StagedFile &out)
{
    const StageResult result = stage(source, folder, name, false, out);
    out.compareOnly = true;
    return result;
}

void removeStaleTemporaries(const QString &folder)
{
    temporaries::removeStale(folder);
}

void startStagedExecutable(const StagedFile &file)
{
    if (!file.temporary.isEmpty())
        startExecutableFixUp(file.temporary);
}

void discardStaged(StagedFile &file)
{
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
    return stage(file, info.absolutePath(), QFile::encodeName(info.fileName()), false, out)
           == StageResult::Staged;
}

bool place(StagedFile &file, bool replace)
{
    if (file.temporary.isEmpty() || !isPlainName(file.name)) {
        discardStaged(file);
        return false;
    }
    const QByteArray from = QFile::encodeName(file.temporary);
    const QByteArray to = QFile::encodeName(file.folder) + '/' + file.name;
    // A file system without permission bits refuses; that is no failure.
    if (!file.modeGiven)
        (void)::chmod(from.constData(), file.mode);
    bool placed = false;
    if (replace) {
        placed = ::rename(from.constData(), to.constData()) == 0;
    } else if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
               == 0) {
        placed = true;
    } else if (errno == EINVAL || errno == ENOSYS) {
        // Without RENAME_NOREPLACE a hard link gives the same guarantee.
        if (::link(from.constData(), to.constData()) == 0) {
            placed = true;
            ::unlink(from.constData()); // the temporary name is still there
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            // Neither: take the name with an empty file of our own, then
            // move the complete file onto it.
            Fd reserved(::open(to.constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                               0600));
            if (reserved.valid()) {
                reserved.close();
                placed = ::rename(from.constData(), to.constData()) == 0;
                if (!placed)
                    ::unlink(to.constData());
            }
        }
    }
    if (!placed) {
        discardStaged(file);
        return false;
    }
    temporaries::forget(from);
    file.placed = true;
    file.temporary.clear();
    return true;
}

bool writeNew(const QString &folder, const QByteArray &name, const QByteArray &data)
{
    StagedFile file;
    file.folder = folder;
    file.name = name;
    file.mode = 0644;
    QByteArray temporary;
    Fd out(createTemporary(QFile::encodeName(folder), 0644, temporary));
    if (!out.valid())
        return false;
    file.temporary = QFile::decodeName(temporary);
    file.modeGiven = (0644 & ~processUmask()) == 0644;
    const bool written = writeAll(out.get(), data.constData(), data.size());
    if (!out.close() || !written) {
        discardStaged(file);
        return false;
    }
    return place(file, false);
}

} // namespace staging
