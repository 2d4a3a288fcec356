#include "beneath_windows.h"

#include <QDir>
#include <QStringList>

namespace beneath {

namespace {

std::wstring native(const QString &path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// The folder at path, as itself (not what a reparse point names), for its
// attributes; shared for reading and writing, never for deletion.
HANDLE openItself(const QString &path)
{
    return CreateFileW(native(path).c_str(), FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether the folder at path, open as handle, is a reparse point: told by
// the handle, and by the path (Wine tells a Unix link only there).
bool isReparsePoint(HANDLE handle, const QString &path)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)
        && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return true;
    const DWORD attributes = GetFileAttributesW(native(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool isFolder(HANDLE handle)
{
    FILE_BASIC_INFO basic{};
    return GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)
           && (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The steps of path below root; false when it does not lie below it.
bool stepsBelow(const QString &root, const QString &path, QStringList &steps)
{
    const QString top = QDir::cleanPath(QDir(root).absolutePath());
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    steps.clear();
    if (folder.compare(top, Qt::CaseInsensitive) == 0)
        return true;
    const QString prefix = top.endsWith(QLatin1Char('/')) ? top : top + QLatin1Char('/');
    if (!folder.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    steps = folder.mid(prefix.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !steps.contains(QStringLiteral(".."));
}

} // namespace

Held::~Held()
{
    for (HANDLE handle : handles_)
        CloseHandle(handle);
}

bool Held::open(const QString &root, const QString &path, bool make)
{
    link_.clear();
    QStringList steps;
    if (!stepsBelow(root, path, steps))
        return false;
    QString at = QDir::cleanPath(QDir(root).absolutePath());
    // The root and the folders above it are the user's: made as they are.
    if (make && !QDir().mkpath(at))
        return false;
    for (const QString &step : steps) {
        at += QLatin1Char('/') + step;
        HANDLE handle = openItself(at);
        if (handle == INVALID_HANDLE_VALUE && make
            && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
            && (CreateDirectoryW(native(at).c_str(), nullptr)
                || GetLastError() == ERROR_ALREADY_EXISTS))
            handle = openItself(at);
        if (handle == INVALID_HANDLE_VALUE)
            return false;
        handles_.push_back(handle);
        if (isReparsePoint(handle, at)) {
            link_ = at;
            return false;
        }
        if (!isFolder(handle))
            return false;
    }
    return true;
}

} // namespace beneath
