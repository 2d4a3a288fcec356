#include "classification.h"
#include "pathcompare.h"

#include <QDir>
#include <QFileInfo>
#include <QRegExp>

namespace {

// Minimal matching, and the shortest match from the first character must
// reach the last one. The dot before "dll" is deliberately left unescaped:
// the names matched in the field have always been matched this way.
// Update tests every module, so each pattern is compiled once; the program
// uses them from the GUI thread only.
bool fileNameMatches(const QString &path, QRegExp &re)
{
    return re.exactMatch(QFileInfo(path).fileName());
}

QRegExp pattern(const QString &text, bool minimal = true)
{
    QRegExp re(text, Qt::CaseSensitive, QRegExp::RegExp);
    re.setMinimal(minimal);
    return re;
}

} // namespace

bool isInDirectory(const QString &directory, const QString &path)
{
    if (directory.isEmpty())
        return false;
    QString dir = comparablePath(QDir::toNativeSeparators(directory));
    const QString nativePath = comparablePath(QDir::toNativeSeparators(path));
    if (dir.lastIndexOf(QDir::separator()) != dir.size() - 1)
        dir += QDir::separator();
    return nativePath.startsWith(dir, Qt::CaseSensitive);
}

QString qmlFolderFor(const QString &pluginsFolder)
{
    if (pluginsFolder.trimmed().isEmpty())
        return QString();
    return QDir::cleanPath(QDir::fromNativeSeparators(pluginsFolder) + QStringLiteral("/../qml"));
}

bool isCompilerRuntime(const QString &path)
{
    static QRegExp runtime = pattern(QStringLiteral("MSVC[RP]\\d+.dll"));
    return fileNameMatches(path, runtime);
}

bool isMysqlLibrary(const QString &path)
{
    static QRegExp mysql = pattern(QStringLiteral(".*mysql\\d*.dll"));
    if (fileNameMatches(path, mysql))
        return true;
#ifndef Q_OS_WIN
    // The client library names of the Linux distributions; the kernel
    // reports the real file behind the soname link (libmariadb.so.3,
    // libmysqlclient.so.21.2.37).
    static QRegExp client = pattern(QStringLiteral("lib(mysqlclient|mariadb)\\.so(\\.\\d+)+"), false);
    return fileNameMatches(path, client);
#else
    return false;
#endif
}

bool groupFromName(const QString &name, ModuleGroup &group)
{
    for (ModuleGroup g : groupOrder) {
        if (name.compare(groupName(g), Qt::CaseInsensitive) == 0) {
            group = g;
            return true;
        }
    }
    return false;
}

QString groupName(ModuleGroup group)
{
    switch (group) {
    case Bin:
        return QStringLiteral("Bin");
    case Plugins:
        return QStringLiteral("Plugins");
    case System:
        return QStringLiteral("System");
    case Qml:
        return QStringLiteral("QML");
    case Other:
        break;
    }
    return QStringLiteral("Other");
}
