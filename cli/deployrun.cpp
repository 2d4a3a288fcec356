#include "deployrun.h"

#include "deploy.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder copyModule writes a module into.
QString targetFolder(const QString &modulePath, const QString &destinationRoot,
                     const QString &pluginsFolder)
{
    if (!pluginsFolder.isEmpty()) {
        const QString sub = pluginSubPath(modulePath, pluginsFolder);
        if (isPluginSubPathInside(sub))
            return QDir(destinationRoot).absoluteFilePath(sub);
    }
    return destinationRoot;
}

QString copyFailure(const QString &path, const QString &root)
{
    // The window's line for the same failure.
    return QStringLiteral("Can not copy file: ") + path + QStringLiteral(" to ") + root;
}

} // namespace

bool isAlreadyDeployed(const QString &modulePath, const QString &destinationRoot,
                       const QString &pluginsFolder)
{
    const QDir folder(targetFolder(modulePath, destinationRoot, pluginsFolder));
    QString name = QFileInfo(modulePath).fileName();
    if (name.isEmpty())
        return false;
    if (QFileInfo::exists(folder.filePath(name)))
        return true;
    // Versioned library names: each shorter version is a name the library
    // may be written under.
    const int so = name.indexOf(QLatin1String(".so."));
    if (so < 0)
        return false;
    while (name.lastIndexOf(QLatin1Char('.')) > so) {
        name.truncate(name.lastIndexOf(QLatin1Char('.')));
        if (QFileInfo::exists(folder.filePath(name)))
            return true;
    }
    return false;
}

DeployReport deployModules(const QString &executable, const QString &destinationRoot,
                           const QString &pluginsFolder, const QVector<ClassifiedModule> &modules,
                           bool dryRun, const CopyProgress &progress)
{
    DeployReport report;
    const QString root = destinationRoot;
    const bool copyExecutable = !(QDir(root) == QDir(executableFolder(executable)));
    int total = copyExecutable ? 1 : 0;
    for (const ClassifiedModule &m : modules)
        total += m.checked ? 1 : 0;
    int done = 0;
    const auto step = [&] {
        ++done;
        if (progress)
            progress(done, total);
    };

    if (dryRun) {
        if (copyExecutable) {
            const QString target = QDir(root).filePath(QFileInfo(executable).fileName());
            if (QFileInfo::exists(target))
                ++report.alreadyThere;
            else
                report.planned << executable + QStringLiteral(" -> ") + root;
        }
        for (const ClassifiedModule &m : modules) {
            if (!m.checked)
                continue;
            const QString plugins = m.group == Plugins ? pluginsFolder : QString();
            if (isAlreadyDeployed(m.path, root, plugins))
                ++report.alreadyThere;
            else
                report.planned << m.path + QStringLiteral(" -> ")
                        + targetFolder(m.path, root, plugins);
        }
        return report;
    }

    if (!QDir(root).mkpath(QStringLiteral("."))) {
        report.failures << QStringLiteral("Can not create the destination folder ") + root;
        report.failed = total;
        return report;
    }

    QString copiedExecutable;
    if (copyExecutable) {
        const QString target = root + QDir::separator() + QFileInfo(executable).fileName();
        if (QFileInfo::exists(target)) {
            ++report.alreadyThere;
        } else if (copyFile(executable, target)) {
            ++report.copied;
            copiedExecutable = target;
        } else {
            ++report.failed;
            report.failures << copyFailure(executable, root);
        }
        step();
    }

    QStringList written;
    for (const ClassifiedModule &m : modules) {
        if (!m.checked)
            continue;
        const QString plugins = m.group == Plugins ? pluginsFolder : QString();
        QString file;
        if (copyModule(m.path, root, plugins, &file)) {
            ++report.copied;
            written << file;
        } else if (isAlreadyDeployed(m.path, root, plugins)) {
            ++report.alreadyThere;
        } else {
            ++report.failed;
            report.failures << copyFailure(m.path, root);
        }
        step();
    }

    report.failures += fixUpDeployment(root, written, copiedExecutable);
    return report;
}
