#include "deploy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    root.replace(QStringLiteral("<ExeDir>"), folder, Qt::CaseSensitive);
    root.replace(QStringLiteral("<BaseName>"), QFileInfo(executablePath).baseName(),
                 Qt::CaseSensitive);
    return root;
}

QString pluginSubPath(const QString &modulePath, const QString &pluginsFolder)
{
    const QString moduleFolder = QFileInfo(modulePath).absoluteDir().absolutePath();
    return QDir(pluginsFolder).relativeFilePath(moduleFolder);
}

bool copyFile(const QString &source, const QString &target)
{
    return QFile::copy(source, target);
}

bool copyModule(const QString &modulePath, const QString &destinationRoot,
                const QString &pluginsFolder)
{
    const QFileInfo info(modulePath);
    if (!pluginsFolder.isEmpty()) {
        const QString sub = pluginSubPath(modulePath, pluginsFolder);
        QDir root(destinationRoot);
        if (!root.mkpath(sub))
            return false;
        return copyFile(modulePath, root.absoluteFilePath(sub) + QDir::separator() + info.fileName());
    }
    return copyFile(modulePath, destinationRoot + QDir::separator() + info.fileName());
}
