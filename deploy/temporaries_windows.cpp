#include "temporaries_windows.h"

#include "staging.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QStringList>

#include <cstring>
#include <vector>

namespace temporaries {

namespace {

const char prefix[] = ".vantrell-";
const char suffix[] = ".tmp";
const char heldMark[] = "-h"; // before the suffix: its writer holds it open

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

// A new name for a temporary file of this process.
QString newName()
{
    static const QString owner = QString::number(GetCurrentProcessId()) + QLatin1Char('-')
                                 + QString::number(creationTime(GetCurrentProcess()));
    return QLatin1String(prefix) + owner + QLatin1Char('-')
           + QString::number(QRandomGenerator::global()->generate64(), 36)
           + QLatin1String(heldMark) + QLatin1String(suffix);
}

// The handles held, by the path each file was made as.
QMutex mutex;
QHash<QString, HANDLE> handles;

// Clears the read-only attribute of the file open as handle (with
// FILE_WRITE_ATTRIBUTES), which keeps a file from being removed (an older
// deployment's copies of read-only files are read-only themselves).
void makeRemovable(HANDLE handle, DWORD attributes)
{
    if (!(attributes & FILE_ATTRIBUTE_READONLY))
        return;
    FILE_BASIC_INFO basic{}; // times left as they are
    basic.FileAttributes = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    if (basic.FileAttributes == 0)
        basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
}

// Marks the file open as handle (with DELETE) to go when its last handle
// closes.
bool removeOnClose(HANDLE handle)
{
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition);
}

quint64 ticks(const LARGE_INTEGER &time)
{
    return quint64(time.QuadPart);
}

// Whether the file with these times is untouched for the lifetime of a
// temporary that can not be judged otherwise. The newest of its times
// counts: a copy made by CopyFileW (older deployments) carries the source's
// last write time, and on some file systems its creation time follows.
bool untouchedLongEnough(const FILE_BASIC_INFO &basic)
{
    FILETIME nowTime;
    GetSystemTimeAsFileTime(&nowTime);
    const quint64 now = (quint64(nowTime.dwHighDateTime) << 32) | nowTime.dwLowDateTime;
    quint64 newest = ticks(basic.CreationTime);
    for (const LARGE_INTEGER &time : {basic.LastWriteTime, basic.ChangeTime})
        newest = qMax(newest, ticks(time));
    const quint64 lifetime = quint64(unjudgedTemporaryLifetime) * 10000000u;
    return now > newest && now - newest > lifetime;
}

// Removes the temporary at path when nobody holds it (and, for one that can
// not be judged by that, unmarked, once it is untouched long enough). It is
// opened for deletion sharing nothing: a writer holding it makes that a
// sharing violation, and while this handle is open no writer can take it.
// One that can not be opened so (a sharing violation, or a file this user
// may not remove) stays.
void removeIfFree(const QString &path, bool marked)
{
    const std::wstring name = native(path);
    const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT; // a link itself, never what it names
    HANDLE handle = CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                0, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
        handle = CreateFileW(name.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr,
                             OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    FILE_BASIC_INFO basic{};
    const bool known = GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic);
    const bool regular =
        known
        && !(basic.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    if (regular && (marked || untouchedLongEnough(basic))) {
        makeRemovable(handle, basic.FileAttributes);
        removeOnClose(handle);
    }
    CloseHandle(handle);
}

} // namespace

HANDLE create(const QString &folder, QString &path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + QLatin1Char('/') + newName();
        // Held from its creation on: no delete sharing (nobody removes or
        // renames it meanwhile), no write sharing.
        const HANDLE handle = CreateFileW(native(path).c_str(), GENERIC_WRITE | DELETE,
                                          FILE_SHARE_READ, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS)
                continue;
            return INVALID_HANDLE_VALUE;
        }
        QMutexLocker lock(&mutex);
        handles.insert(path, handle);
        return handle;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

HANDLE held(const QString &path)
{
    QMutexLocker lock(&mutex);
    return handles.value(path, INVALID_HANDLE_VALUE);
}

bool rename(const QString &path, const QString &target, bool replace)
{
    const HANDLE handle = held(path);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const std::wstring name = native(QFileInfo(target).absoluteFilePath());
    const DWORD nameBytes = DWORD(name.size() * sizeof(wchar_t));
    std::vector<char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE; // else an existing name is refused
    info->RootDirectory = nullptr;
    info->FileNameLength = nameBytes;
    std::memcpy(info->FileName, name.c_str(), nameBytes + sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, info, DWORD(buffer.size()));
}

void release(const QString &path, bool remove)
{
    HANDLE handle;
    {
        QMutexLocker lock(&mutex);
        handle = handles.take(path);
    }
    if (!handle)
        return;
    if (remove)
        removeOnClose(handle);
    CloseHandle(handle);
}

void removeStale(const QString &folder)
{
    // .vantrell-<pid>-<start>-<random>[-h].tmp
    const QStringList names =
        QDir(folder).entryList({QLatin1String(prefix) + QLatin1Char('*') + QLatin1String(suffix)},
                               QDir::Files | QDir::Hidden | QDir::System);
    const int prefixLength = int(sizeof prefix - 1);
    const int suffixLength = int(sizeof suffix - 1);
    const int markLength = int(sizeof heldMark - 1);
    for (const QString &name : names) {
        const QString middle = name.mid(prefixLength, name.size() - prefixLength - suffixLength);
        const int first = middle.indexOf(QLatin1Char('-'));
        const int second = middle.indexOf(QLatin1Char('-'), first + 1);
        bool pidOk = false, startOk = false;
        middle.left(first).toULong(&pidOk);
        middle.mid(first + 1, second - first - 1).toULongLong(&startOk);
        const QString rest = middle.mid(second + 1);
        if (first < 0 || second < 0 || !pidOk || !startOk || rest.isEmpty())
            continue;
        const bool marked = rest.size() > markLength && rest.endsWith(QLatin1String(heldMark));
        removeIfFree(folder + QLatin1Char('/') + name, marked);
    }
}

} // namespace temporaries
