// The copy pipeline on Windows, as on Linux: a copy goes to a temporary
// name beside its target and gets its name only when it is complete, never
// over a file that is there (a rename that refuses an existing name), so
// that a copy killed half way leaves no truncated DLL under the final name
// for a later run to take for a complete one. The temporary is held open
// from its creation until it is renamed or removed, through that handle
// (temporaries_windows.h): a deployment cleaning the folder meanwhile, in
// this process or any other, leaves it alone. The loader needs no changes
// to the files; the folder's own fix-up (qt.conf) comes at the end.

#include "beneath_windows.h"
#include "deploy.h"
#include "staging.h"
#include "temporaries_windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

#include <cstring>
#include <vector>

namespace {

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Writes the bytes of the file at source through to.
bool copyInto(const QString &source, HANDLE to)
{
    const HANDLE from = CreateFileW(native(source).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (from == INVALID_HANDLE_VALUE)
        return false;
    std::vector<char> buffer(1 << 20);
    bool copied = true;
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(from, buffer.data(), DWORD(buffer.size()), &read, nullptr)) {
            copied = false;
            break;
        }
        if (read == 0)
            break;
        DWORD written = 0;
        if (!WriteFile(to, buffer.data(), read, &written, nullptr) || written != read) {
            copied = false;
            break;
        }
    }
    CloseHandle(from);
    return copied;
}

// Gives the placed file open as to the last write time and attributes of
// the file at source, as CopyFileW does. Only once it has its name: until
// then its times say that it is being written, for a deployment that can
// judge it by its age alone (a read-only temporary could not be removed).
void giveSourceTimes(const QString &source, HANDLE to)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (to == INVALID_HANDLE_VALUE
        || !GetFileAttributesExW(native(source).c_str(), GetFileExInfoStandard, &data))
        return;
    FILE_BASIC_INFO given{}; // other times as they are
    given.LastWriteTime.LowPart = data.ftLastWriteTime.dwLowDateTime;
    given.LastWriteTime.HighPart = LONG(data.ftLastWriteTime.dwHighDateTime);
    given.FileAttributes = data.dwFileAttributes
                           & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN
                              | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
    if (given.FileAttributes == 0)
        given.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(to, FileBasicInfo, &given, sizeof given);
}

// Whether the files open as a and b hold the same bytes.
bool sameContent(HANDLE a, HANDLE b)
{
    LARGE_INTEGER first, second;
    if (!GetFileSizeEx(a, &first) || !GetFileSizeEx(b, &second) || first.QuadPart != second.QuadPart)
        return false;
    std::vector<char> x(1 << 16), y(1 << 16);
    for (;;) {
        DWORD n = 0, m = 0;
        if (!ReadFile(a, x.data(), DWORD(x.size()), &n, nullptr)
            || !ReadFile(b, y.data(), n ? n : 1, &m, nullptr) || n != m)
            return false;
        if (n == 0)
            return true;
        if (std::memcmp(x.data(), y.data(), n) != 0)
            return false;
    }
}

// Whether the file under the staged file's name (itself, not what a link
// names) holds the same bytes as its temporary, read beside the handle that
// holds it.
bool takenBySame(const StagedFile &file)
{
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE there = CreateFileW(native(file.target).c_str(), GENERIC_READ, share, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const HANDLE ours = CreateFileW(native(file.temporary).c_str(), GENERIC_READ, share, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    const bool same = there != INVALID_HANDLE_VALUE && ours != INVALID_HANDLE_VALUE
                      && sameContent(there, ours);
    if (there != INVALID_HANDLE_VALUE)
        CloseHandle(there);
    if (ours != INVALID_HANDLE_VALUE)
        CloseHandle(ours);
    return same;
}

} // namespace

namespace {

// Fills a new temporary file in folder (below root) with source's bytes.
// refuseExisting: Exists, with nothing copied, when something is there
// under name. makeFolders: the folders missing on the way are made.
StageResult stage(const QString &source, const QString &root, const QString &folder,
                  const QByteArray &name, bool refuseExisting, bool makeFolders, StagedFile &out)
{
    out = StagedFile();
    out.source = source;
    out.root = root;
    out.folder = folder;
    out.name = name;
    out.target = folder + QLatin1Char('/') + QString::fromUtf8(name);
    const QString fileName = QString::fromUtf8(name);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return StageResult::Failed;
    // Held until the temporary is made: no folder on the way can be
    // swapped for a link meanwhile.
    beneath::Held held;
    if (!held.open(root, folder, makeFolders)) {
        out.linkBelow = held.link();
        return out.linkBelow.isEmpty() ? StageResult::Failed : StageResult::Refused;
    }
    const QFileInfo there(out.target);
    if (refuseExisting && (there.exists() || there.isSymLink()))
        return StageResult::Exists;
    if (!QFileInfo(source).isFile())
        return StageResult::Failed;
    QString temporary;
    const HANDLE handle = temporaries::create(folder, temporary);
    if (handle == INVALID_HANDLE_VALUE)
        return StageResult::Failed;
    if (!copyInto(source, handle)) {
        temporaries::release(temporary, true);
        return StageResult::Failed;
    }
    out.temporary = temporary;
    return StageResult::Staged;
}

// Names the staged file through the folders on the way, checked again and
// held, never through a link put in a folder's place since it was staged.
// Renamed while held: there is no moment when the temporary lies there
// unheld for a deployment cleaning the folder to take. replacing: over the
// file there; otherwise a file there refuses the name.
bool place(StagedFile &file, bool replacing)
{
    if (file.temporary.isEmpty())
        return false;
    beneath::Held folders;
    if (!folders.open(file.root.isEmpty() ? file.folder : file.root, file.folder, false)) {
        file.linkBelow = folders.link();
        discardStaged(file);
        return false;
    }
    if (!temporaries::rename(file.temporary, file.target, replacing)) {
        // Another deployment into the same folder got there first: with the
        // same bytes that is no failure (the file is there).
        if (!replacing) {
            const DWORD error = GetLastError();
            file.foundThere = (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                              && takenBySame(file);
        }
        discardStaged(file);
        return false;
    }
    giveSourceTimes(file.source, temporaries::held(file.temporary));
    temporaries::release(file.temporary, false);
    file.placed = true;
    file.temporary.clear();
    return true;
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
    // Copied at once here.
    return stageFile(source, root, folder, name, out);
}

bool waitForStaged(StagedFile &file)
{
    return !file.copyFailed;
}

StageResult stageFileToReplace(const QString &source, const QString &root, const QString &folder,
                               const QByteArray &name, StagedFile &out)
{
    // No fix-up changes the bytes: a source that holds those of the file
    // there leaves it as it is.
    if (sameFileContent(source, folder + QLatin1Char('/') + QString::fromUtf8(name))) {
        out = StagedFile();
        return StageResult::Exists;
    }
    const StageResult result = stage(source, root, folder, name, false, false, out);
    out.replaces = true;
    return result;
}

bool placeReplacing(StagedFile &file)
{
    return place(file, true);
}

StageResult stageFileToCompare(const QString &, const QString &, const QString &, const QByteArray &,
                               StagedFile &)
{
    return StageResult::Failed; // no fix-up changes a file's bytes here
}

bool placeStaged(StagedFile &file)
{
    return file.placed || place(file, false);
}

void startStagedExecutable(const StagedFile &)
{
}

void discardStaged(StagedFile &file)
{
    if (!file.placed && !file.temporary.isEmpty())
        temporaries::release(file.temporary, true);
    file.temporary.clear();
}

void removeStaleTemporaries(const QString &root, const QString &folder)
{
    beneath::Held held;
    if (held.open(root, folder, false))
        temporaries::removeStale(folder);
}

bool copyFile(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    StagedFile file;
    return stageFile(source, info.path(), info.fileName().toUtf8(), file) == StageResult::Staged
           && placeStaged(file);
}
