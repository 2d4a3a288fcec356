// copyFile on Linux: the same promises as QFile::copy (an existing target is
// refused and left alone, no partial file ever appears under the target name,
// the permission bits travel with the file where the file system keeps them),
// without QFile::copy's fdatasync of every file. Deployment copies hundreds of libraries; waiting for each
// one to reach the disk made Copy several times slower than cp, which does
// not sync either. The data reach the disk with the kernel's own write-back.
//
// On a file system with neither unnamed temporary files, nor a rename that
// refuses to replace, nor hard links (FAT, exFAT through FUSE) the target is
// created exclusively and written in place, and removed again on a failure:
// a partial file then shows under its name only while it is written.

#include "copyfile_linux.h"
#include "deploy.h"
#include "staging.h"
#include "temporaries_linux.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one file descriptor and closes it on every path.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;

    int get() const { return fd_; }
    void release() { fd_ = -1; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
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

enum class Outcome { Done, Failed, Unsupported };

// The most one call of copy_file_range, sendfile or write transfers.
constexpr size_t chunk = 0x7ffff000;

bool writeAll(int out, const char *data, ssize_t size)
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

// Gives the new file the source's permission bits. A file system without
// them (FAT, exFAT) refuses; as with QFile::copy that is no failure.
void setMode(int fd, mode_t mode)
{
    (void)::fchmod(fd, mode);
}

// Copies all of in (from its start) to the empty file out.
bool copyData(int in, int out)
{
    if (::lseek(in, 0, SEEK_SET) != 0)
        return false;

    // A reflink shares the blocks on file systems that can (btrfs, xfs).
    if (::ioctl(out, FICLONE, in) == 0)
        return true;

    // Both calls below move the file offsets, so each fallback goes on
    // where the previous way stopped.
    bool useRange = true;
    bool useSendfile = true;
    bool copiedAny = false;
    for (;;) {
        ssize_t n;
        if (useRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EXDEV || errno == ENOSYS || errno == EINVAL
                    || errno == EOPNOTSUPP || errno == EBADF) {
                    useRange = false;
                    continue;
                }
                return false;
            }
            if (n == 0 && !copiedAny) {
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
        copiedAny = true;
    }
}

// Fills and links an unnamed temporary file. Unsupported when the file
// system has no unnamed temporary files or /proc is missing for the link.
Outcome copyViaUnnamed(int in, int dir, const char *name, mode_t mode)
{
    Fd out(::openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    if (!out.valid()) {
        // Kernels without O_TMPFILE see a plain O_DIRECTORY open: EISDIR.
        if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)
            return Outcome::Unsupported;
        return Outcome::Failed;
    }
    if (!copyData(in, out.get()))
        return Outcome::Failed;
    setMode(out.get(), mode);

    // Linking refuses an existing name (EEXIST), so nothing is replaced.
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the /proc link does not.
    if (::linkat(out.get(), "", dir, name, AT_EMPTY_PATH) == 0)
        return Outcome::Done;
    if (errno == EEXIST)
        return Outcome::Failed;
    char procPath[64];
    std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", out.get());
    if (::linkat(AT_FDCWD, procPath, dir, name, AT_SYMLINK_FOLLOW) == 0)
        return Outcome::Done;
    if (errno == ENOENT && ::access(procPath, F_OK) != 0)
        return Outcome::Unsupported;
    return Outcome::Failed;
}

// Creates a new temporary file in dir (folder), writable by its owner, and
// remembers it for removal on a signal; name receives its name.
int createTemporary(int dir, const QString &folder, QByteArray &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = temporaries::newName();
        const QByteArray path = QFile::encodeName(folder) + '/' + name;
        temporaries::remember(path);
        const int fd = ::openat(dir, name.constData(),
                                O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            return fd;
        temporaries::forget(path);
        if (errno != EEXIST)
            return fd;
    }
    return -1;
}

// Removes a temporary file of this process and forgets it.
void removeTemporary(int dir, const QString &folder, const QByteArray &name)
{
    ::unlinkat(dir, name.constData(), 0);
    temporaries::forget(QFile::encodeName(folder) + '/' + name);
}

// Opens a source for copying: a regular file, read in blocking mode.
// O_NONBLOCK keeps a FIFO from blocking the open.
int openSource(const QString &source, struct stat &status)
{
    Fd in(::open(QFile::encodeName(source).constData(),
                 O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid())
        return -1;
    if (::fstat(in.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const int flags = ::fcntl(in.get(), F_GETFL);
    if (flags < 0 || ::fcntl(in.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return -1;
    const int fd = in.get();
    in.release();
    return fd;
}

// Fills a named temporary file and gives it the target name without
// replacing anything. The temporary name never outlives the call.
// Unsupported when the file system has neither a rename that refuses to
// replace nor hard links (FAT, exFAT through FUSE): nothing is left then.
Outcome copyViaNamed(int in, int dir, const QString &folder, const char *name, mode_t mode)
{
    QByteArray temporary;
    Fd out(createTemporary(dir, folder, temporary));
    if (!out.valid())
        return Outcome::Failed;

    bool done = copyData(in, out.get());
    if (done)
        setMode(out.get(), mode);
    done = out.close() && done;
    Outcome outcome = Outcome::Failed;
    if (done) {
        if (::renameat2(dir, temporary.constData(), dir, name, RENAME_NOREPLACE) == 0)
            return Outcome::Done;
        // Without RENAME_NOREPLACE a hard link gives the same guarantee.
        if (errno == EINVAL || errno == ENOSYS) {
            if (::linkat(dir, temporary.constData(), dir, name, 0) == 0)
                outcome = Outcome::Done;
            else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS)
                outcome = Outcome::Unsupported;
        }
    }
    removeTemporary(dir, folder, temporary);
    return outcome;
}

// Writes the target itself, created exclusively, so nothing is replaced; on
// any failure the part written is removed again. For file systems with no
// other way of refusing an existing name: while the data are written, the
// file shows under its name with part of them.
Outcome copyViaExclusive(int in, int dir, const char *name, mode_t mode)
{
    Fd out(::openat(dir, name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!out.valid())
        return Outcome::Failed;
    bool done = copyData(in, out.get());
    if (done)
        setMode(out.get(), mode);
    done = out.close() && done;
    if (!done)
        ::unlinkat(dir, name, 0);
    return done ? Outcome::Done : Outcome::Failed;
}

// The last file system (by device) found to have neither a no-replace rename
// nor hard links: later copies into it are written in place at once instead
// of being written once more after a temporary file that cannot be renamed.
std::atomic<dev_t> plainDevice{0};
std::atomic<bool> plainDeviceKnown{false};

enum class Way { Unnamed, Named };

bool copyWith(const QString &source, const QString &target, Way way)
{
    const QFileInfo targetInfo(target);
    const QString name = targetInfo.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;

    struct stat status;
    Fd in(openSource(source, status));
    if (!in.valid())
        return false;

    Fd dir(::open(QFile::encodeName(targetInfo.path()).constData(),
                  O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;

    // The permission bits travel, set-id bits do not (as with QFile::copy).
    const mode_t mode = status.st_mode & 0777;
    const QByteArray encodedName = QFile::encodeName(name);
    if (way == Way::Unnamed) {
        const Outcome outcome = copyViaUnnamed(in.get(), dir.get(), encodedName.constData(), mode);
        if (outcome != Outcome::Unsupported)
            return outcome == Outcome::Done;
    }
    struct stat folder;
    if (::fstat(dir.get(), &folder) != 0)
        return false;
    if (!(plainDeviceKnown && plainDevice == folder.st_dev)) {
        const Outcome outcome =
            copyViaNamed(in.get(), dir.get(), targetInfo.path(), encodedName.constData(), mode);
        if (outcome != Outcome::Unsupported)
            return outcome == Outcome::Done;
        plainDevice = folder.st_dev;
        plainDeviceKnown = true;
    }
    return copyViaExclusive(in.get(), dir.get(), encodedName.constData(), mode) == Outcome::Done;
}

} // namespace

namespace filecopy {

bool copyUnnamed(const QString &source, const QString &target)
{
    return copyWith(source, target, Way::Unnamed);
}

bool copyNamed(const QString &source, const QString &target)
{
    return copyWith(source, target, Way::Named);
}

} // namespace filecopy

bool copyFile(const QString &source, const QString &target)
{
    return filecopy::copyUnnamed(source, target);
}

namespace {

StageResult stage(const QString &source, const QString &folder, const QByteArray &name,
                  bool refuseExisting, StagedFile &out)
{
    out = StagedFile();
    out.source = source;
    out.folder = folder;
    out.name = name;
    out.target = folder + QLatin1Char('/') + QFile::decodeName(name);
    if (name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return StageResult::Failed;
    Fd dir(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return StageResult::Failed;
    struct stat there;
    if (refuseExisting && ::fstatat(dir.get(), name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return StageResult::Exists;
    struct stat status;
    Fd in(openSource(source, status));
    if (!in.valid())
        return StageResult::Failed;

    QByteArray temporary;
    Fd copy(createTemporary(dir.get(), folder, temporary));
    if (!copy.valid())
        return StageResult::Failed;
    const bool done = copyData(in.get(), copy.get());
    if (!copy.close() || !done) {
        removeTemporary(dir.get(), folder, temporary);
        return StageResult::Failed;
    }
    // The permission bits travel, set-id bits do not; they are given when
    // the file is placed, so that fix-ups can write a read-only source's copy.
    out.mode = status.st_mode & 0777;
    out.temporary = folder + QLatin1Char('/') + QFile::decodeName(temporary);
    return StageResult::Staged;
}

} // namespace

StageResult stageFile(const QString &source, const QString &folder, const QByteArray &name,
                      StagedFile &out)
{
    return stage(source, folder, name, true, out);
}

void removeStaleTemporaries(const QString &folder)
{
    temporaries::removeStale(folder);
}

void discardStaged(StagedFile &file)
{
    if (!file.placed && !file.temporary.isEmpty()) {
        const QByteArray path = QFile::encodeName(file.temporary);
        ::unlink(path.constData());
        temporaries::forget(path);
    }
    file.temporary.clear();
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
    const QByteArray temporaryPath = QFile::encodeName(file.temporary);
    const QByteArray temporary = QFile::encodeName(QFileInfo(file.temporary).fileName());
    Fd dir(::open(QFile::encodeName(file.folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || file.temporary.isEmpty()) {
        discardStaged(file);
        return false;
    }
    // A file system without permission bits refuses; that is no failure.
    (void)::chmod(temporaryPath.constData(), file.mode);
    const char *from = temporary.constData();
    const char *to = file.name.constData();
    bool placed = false;
    bool linked = false;
    if (replace) {
        placed = ::renameat(dir.get(), from, dir.get(), to) == 0;
    } else if (::renameat2(dir.get(), from, dir.get(), to, RENAME_NOREPLACE) == 0) {
        placed = true;
    } else if (errno == EINVAL || errno == ENOSYS) {
        if (::linkat(dir.get(), from, dir.get(), to, 0) == 0) {
            placed = linked = true;
        } else if (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS) {
            // Neither: take the name with an empty file of our own, then
            // move the complete file onto it.
            Fd reserved(::openat(dir.get(), to, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW,
                                 0600));
            if (reserved.valid()) {
                reserved.close();
                placed = ::renameat(dir.get(), from, dir.get(), to) == 0;
                if (!placed)
                    ::unlinkat(dir.get(), to, 0);
            }
        }
    }
    if (linked) {
        // After a link the temporary name is still there.
        ::unlinkat(dir.get(), from, 0);
    }
    if (placed)
        temporaries::forget(temporaryPath);
    if (!placed) {
        discardStaged(file);
        return false;
    }
    file.placed = true;
    file.temporary.clear();
    return true;
}

bool copyStaged(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    StagedFile file;
    if (stageFile(source, info.path(), QFile::encodeName(info.fileName()), file)
        != StageResult::Staged)
        return false;
    return place(file, false);
}

bool writeNew(const QString &folder, const QByteArray &name, const QByteArray &data)
{
    Fd dir(::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    StagedFile file;
    file.folder = folder;
    file.name = name;
    file.mode = 0644;
    QByteArray temporary;
    Fd out(createTemporary(dir.get(), folder, temporary));
    if (!out.valid())
        return false;
    file.temporary = folder + QLatin1Char('/') + QFile::decodeName(temporary);
    const bool written = writeAll(out.get(), data.constData(), data.size());
    if (!out.close() || !written) {
        discardStaged(file);
        return false;
    }
    return place(file, false);
}

} // namespace staging
