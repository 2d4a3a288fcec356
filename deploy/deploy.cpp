/*
 * Decides where the files of a deployment go: the destination text becomes a root, and a module
 * path becomes a folder below that root. moduleTargetFolder asks pluginSubPath for a relative path
 * and uses it only if isPluginSubPathInside accepts it; otherwise the module goes into the root
 * itself. No state is kept between calls, and the disk is changed only by moduleTargetFolder with
 * make set. The remaining functions compare two files and word the reasons for a file not copied.
 */
#include "deploy.h"
#include "staging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

QString executableFolder(const QString &executablePath)
{
    return QFileInfo(executablePath).dir().absolutePath();
}

QString resolveDestination(const QString &destination, const QString &executablePath)
{
    const QString folder = executableFolder(executablePath);
    if (destination.isEmpty())
        return folder;
    QString root = destination;
    // For /opt/app/tool.x86.bin, "<ExeDir>/<BaseName>" first becomes "/opt/app/<BaseName>" and
    // then "/opt/app/tool".
    root.replace(QStringLiteral("<ExeDir>"), folder, Qt::CaseSensitive);
    root.replace(QStringLiteral("<BaseName>"), QFileInfo(executablePath).baseName(),
                 Qt::CaseSensitive);
    return root;
}

QString pluginSubPath(const QString &modulePath, const QString &pluginsFolder)
{
    // With /qt/plugins as the folder, /qt/plugins/platforms/a.so gives "platforms", while a module
    // in /usr/lib gives "../../usr/lib", which isPluginSubPathInside turns down.
    const QString moduleFolder = QFileInfo(modulePath).absoluteDir().absolutePath();
    return QDir(pluginsFolder).relativeFilePath(moduleFolder);
}

bool isPluginSubPathInside(const QString &subPath)
{
    if (subPath.isEmpty() || QDir::isAbsolutePath(subPath))
        return false;
#ifdef Q_OS_WIN
    // "D:folder" is relative to another drive's current folder.
    if (subPath.contains(QLatin1Char(':')))
        return false;
#endif
    const QString clean = QDir::fromNativeSeparators(subPath);
    bool below = false;
    for (const QString &step : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        // Even "a/../b", which would end up inside, is refused, so no path has to be resolved
        // here. "./platforms" passes; "." alone leaves below false.
        if (step == QLatin1String(".."))
            return false;
        if (step != QLatin1String("."))
            below = true;
    }
    return below;
}

QString moduleTargetFolder(const QString &modulePath, const QString &destinationRoot,
                          const QString &pluginsFolder, bool make)
{
    if (!pluginsFolder.isEmpty()) {
        // A module outside the plugins folder, or directly in it, has no
        // sub-folder of its own under the root: it goes flat, like Bin.
        QString sub = pluginSubPath(modulePath, pluginsFolder);
#ifdef Q_OS_LINUX
        // The kernel names modules by their real paths: a plugins folder
        // typed through a link holds them under its resolved form.
        if (!isPluginSubPathInside(sub)) {
            // The canonical path is empty when the plugins folder does not exist; sub then stays
            // as it was and the module goes flat.
            const QString resolved = QFileInfo(pluginsFolder).canonicalFilePath();
            if (!resolved.isEmpty())
                sub = pluginSubPath(modulePath, resolved);
        }
#endif
        if (isPluginSubPathInside(sub)) {
            QDir root(destinationRoot);
            // An empty result means only that the folder could not be made; a flat module gets
            // destinationRoot back unchanged, which callers can compare against.
            if (make && !root.mkpath(sub))
                return QString();
            return root.absoluteFilePath(sub);
        }
    }
    return destinationRoot;
}

#ifndef Q_OS_LINUX
QString deployedFileName(const QString &modulePath)
{
    return QFileInfo(modulePath).fileName();
}

QByteArray deployedFileNameBytes(const QString &modulePath)
{
    return deployedFileName(modulePath).toUtf8();
}

DeployedName deployedName(const QString &modulePath)
{
    return DeployedName{deployedFileNameBytes(modulePath), nullptr, false};
}
#endif

QString linkBelowLine(const QString &source, const QString &root, const QString &link)
{
    return QObject::tr("Can not copy file: ") + QDir::toNativeSeparators(source)
        + QObject::tr(" to ") + QDir::toNativeSeparators(root) + QObject::tr(": ")
        + QDir::toNativeSeparators(link) + QObject::tr(" is a link below the folder");
}

bool sameFileContent(const QString &first, const QString &second)
{
    QFile a(first), b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.size() != b.size())
        return false;
    constexpr qint64 chunk = 1 << 16;
    while (!a.atEnd()) {
        const QByteArray x = a.read(chunk);
        // An empty read before the end of the file is a read error, which counts as a difference
        // and also keeps the loop from running forever.
        if (x.isEmpty() || x != b.read(chunk))
            return false;
    }
    return b.atEnd();
}

QString placeFailureReason(const QString &target)
{
    const QFileInfo there(target);
    // isDir follows links, so a link to a folder needs the second test to be told from a real one.
    if (there.isDir() && !there.isSymLink())
        return QStringLiteral(": a folder of that name is there");
    return {};
}
