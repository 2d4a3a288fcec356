// Paths on Windows compared as Windows resolves them: "C:\Qt\bin",
// "c:/qt/BIN", "C:\QT\Bin\" (with its last separator), "\\?\C:\Qt\bin",
// "C:\Qt\bin." and "C:\Qt\lib\..\bin" name one folder, and so does an 8.3
// short name of it while it exists.

#include "pathcompare.h"

#include "platform.h"

#include <QDir>

QString comparablePath(const QString &path)
{
    // The system's own normalisation (full path, long names), then letter
    // case folded as its file systems fold it.
    const QString native = QDir::toNativeSeparators(path);
    const NativeString normal = normalizedPath(native.toStdWString());
    return QString::fromStdWString(normal).toCaseFolded();
}
