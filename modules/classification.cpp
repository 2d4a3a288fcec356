#include "classification.h"

#include <QDir>
#include <QFileInfo>
#include <QRegExp>

namespace {

// Minimal matching, and the shortest match from the first character must
// reach the last one. The dot before "dll" is deliberately left unescaped:
// the names matched in the field have always been matched this way.
bool fileNameMatches(const QString &path, const QString &pattern, bool minimal = true)
{
    QRegExp re(pattern, Qt::CaseSensitive, QRegExp::RegExp);
    re.setMinimal(minimal);
    return re.exactMatch(QFileInfo(path).fileName());
}

} // namespace

bool isInDirectory(const QString &directory, const QString &path)
{
    if (directory.isEmpty())
        return false;
    QString dir = QDir::toNativeSeparators(directory);
    const QString nativePath = QDir::toNativeSeparators(path);
    if (dir.lastIndexOf(QDir::separator()) != dir.size() - 1)
        dir += QDir::separator();
    return nativePath.startsWith(dir, Qt::CaseSensitive);
}

bool isCompilerRuntime(const QString &path)
{
    return fileNameMatches(path, QStringLiteral("MSVC[RP]\\d+.dll"));
}

bool isMysqlLibrary(const QString &path)
{
    if (fileNameMatches(path, QStringLiteral(".*mysql\\d*.dll")))
        return true;
#ifndef Q_OS_WIN
    // The client library names of the Linux distributions; the kernel
    // reports the real file behind the soname link (libmariadb.so.3,
    // libmysqlclient.so.21.2.37).
    return fileNameMatches(path, QStringLiteral("lib(mysqlclient|mariadb)\\.so(\\.\\d+)+"), false);
#else
    return false;
#endif
}
