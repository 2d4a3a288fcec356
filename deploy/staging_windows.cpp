// The copy pipeline on Windows, as on Linux: a copy goes to a temporary
// name beside its target and gets its name only when it is complete, never
// over a file that is there (MoveFileExW without MOVEFILE_REPLACE_EXISTING),
// so that a copy killed half way leaves no truncated DLL under the final
// name for a later run to take for a complete one. The loader needs no
// changes to the files; the folder's own fix-up (qt.conf) comes at the end.

#include "deploy.h"
#include "staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <windows.h>

namespace {

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// When a process started (its creation time, in 100 ns units), 0 when
// that cannot be told.
quint64 creationTime(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The part of a temporary's name that names its process: "<pid>-<start>".
QString ownerTag()
{
    static const QString tag = QString::number(GetCurrentProcessId()) + QLatin1Char('-')
                               + QString::number(creationTime(GetCurrentProcess()));
    return tag;
}

// Whether the process a temporary's name names still runs.
bool ownerRuns(unsigned long pid, quint64 start)
{
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_ACCESS_DENIED; // there, but not ours to look at
    DWORD code = 0;
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE
                         && creationTime(process) == start;
    CloseHandle(process);
    return running;
}

// Removes a file, read-only or not (CopyFileW keeps the source's
// read-only attribute, which DeleteFileW refuses).
void removeFile(const QString &path)
{
    const std::wstring name = native(path);
    SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(name.c_str());
}

} // namespace

StageResult stageFile(const QString &source, const QString &folder, const QByteArray &name,
                      StagedFile &out)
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
    if (there.exists() || there.isSymLink())
        return StageResult::Exists;
    if (!QFileInfo(source).isFile())
        return StageResult::Failed;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString temporary = folder + QStringLiteral("/.vantrell-") + ownerTag()
                                  + QLatin1Char('-')
                                  + QString::number(QRandomGenerator::global()->generate64(), 36)
                                  + QStringLiteral(".tmp");
        if (QFileInfo::exists(temporary))
            continue;
        // bFailIfExists: never over a file that appeared meanwhile.
        if (!CopyFileW(native(source).c_str(), native(temporary).c_str(), TRUE)) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            removeFile(temporary);
            return StageResult::Failed;
        }
        out.temporary = temporary;
        return StageResult::Staged;
    }
    return StageResult::Failed;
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
    // Without MOVEFILE_REPLACE_EXISTING the move refuses an existing name.
    if (!MoveFileExW(native(file.temporary).c_str(), native(file.target).c_str(), 0)) {
        discardStaged(file);
        return false;
    }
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
        removeFile(file.temporary);
    file.temporary.clear();
}

void removeStaleTemporaries(const QString &folder)
{
    // .vantrell-<pid>-<start>-<random>.tmp, of a process that is gone.
    const QStringList names = QDir(folder).entryList({QStringLiteral(".vantrell-*.tmp")},
                                                     QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QStringList parts = name.mid(10, name.size() - 14).split(QLatin1Char('-'));
        bool pidOk = false, startOk = false;
        const unsigned long pid = parts.value(0).toULong(&pidOk);
        const quint64 start = parts.value(1).toULongLong(&startOk);
        if (parts.size() == 3 && pidOk && startOk && !ownerRuns(pid, start))
            removeFile(folder + QLatin1Char('/') + name);
    }
}

bool copyFile(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    StagedFile file;
    return stageFile(source, info.path(), info.fileName().toUtf8(), file) == StageResult::Staged
           && placeStaged(file);
}
