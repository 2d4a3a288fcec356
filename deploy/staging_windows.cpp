// The copy pipeline on Windows, as on Linux: a copy goes to a temporary
// name beside its target and gets its name only when it is complete, never
// over a file that is there (a rename that refuses an existing name), so
// that a copy killed half way leaves no truncated DLL under the final name
// for a later run to take for a complete one. The temporary is held open
// from its creation until it is renamed or removed, through that handle
// (temporaries_windows.h): a deployment cleaning the folder meanwhile, in
// this process or any other, leaves it alone. The loader needs no changes
// to the files; the folder's own fix-up (qt.conf) comes at the end.

#include "deploy.h"
#include "staging.h"
#include "temporaries_windows.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <windows.h>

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

} // namespace

namespace {

StageResult stage(const QString &source, const QString &folder, const QByteArray &name,
                  bool refuseExisting, StagedFile &out)
{
    out = StagedFile();
    out.source = source;
    out.folder = folder;
    out.name = name;
    out.target = folder + QLatin1Char('/') + QString::fromUtf8(name);
    const QString fileName = QString::fromUtf8(name);
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String("..")
        || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')))
        return StageResult::Failed;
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

} // namespace

StageResult stageFile(const QString &source, const QString &folder, const QByteArray &name,
                      StagedFile &out)
{
    return stage(source, folder, name, true, out);
}

StageResult stageFileToReplace(const QString &source, const QString &folder,
                               const QByteArray &name, StagedFile &out)
{
    // No fix-up changes the bytes: a source that holds those of the file
    // there leaves it as it is.
    if (sameFileContent(source, folder + QLatin1Char('/') + QString::fromUtf8(name))) {
        out = StagedFile();
        return StageResult::Exists;
    }
    const StageResult result = stage(source, folder, name, false, out);
    out.replaces = true;
    return result;
}

bool placeReplacing(StagedFile &file)
{
    if (file.temporary.isEmpty())
        return false;
    if (!temporaries::rename(file.temporary, file.target, true)) {
        discardStaged(file);
        return false;
    }
    giveSourceTimes(file.source, temporaries::held(file.temporary));
    temporaries::release(file.temporary, false);
    file.placed = true;
    file.temporary.clear();
    return true;
}

StageResult stageFileToCompare(const QString &, const QString &, const QByteArray &, StagedFile &)
{
    return StageResult::Failed; // no fix-up changes a file's bytes here
}

bool placeStaged(StagedFile &file)
{
    if (file.placed)
        return true;
    if (file.temporary.isEmpty())
        return false;
    // Renamed while held: there is no moment when the temporary lies there
    // unheld for a deployment cleaning the folder to take.
    if (!temporaries::rename(file.temporary, file.target)) {
        discardStaged(file);
        return false;
    }
    giveSourceTimes(file.source, temporaries::held(file.temporary));
    temporaries::release(file.temporary, false);
    file.placed = true;
    file.temporary.clear();
    return true;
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

void removeStaleTemporaries(const QString &folder)
{
    temporaries::removeStale(folder);
}

bool copyFile(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    StagedFile file;
    return stageFile(source, info.path(), info.fileName().toUtf8(), file) == StageResult::Staged
           && placeStaged(file);
}
