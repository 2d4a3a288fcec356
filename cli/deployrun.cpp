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
        QString sub = pluginSubPath(modulePath, pluginsFolder);
        // As copyModule: a plugins folder typed through a link holds the
        // modules under its resolved form.
        if (!isPluginSubPathInside(sub)) {
            const QString resolved = QFileInfo(pluginsFolder).canonicalFilePath();
            if (!resolved.isEmpty())
                sub = pluginSubPath(modulePath, resolved);
        }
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
    const QString name = deployedFileName(modulePath);
    if (name.isEmpty())
        return false;
    const QFileInfo target(QDir(targetFolder(modulePath, destinationRoot, pluginsFolder)).filePath(name));
    return target.exists() || target.isSymLink();
}

DeployReport deployModules(const QString &executable, const QString &destinationRoot,
                           const QString &pluginsFolder, const QVector<ClassifiedModule> &modules,
                           bool dryRun, const CopyProgress &progress,
                           const QVector<ExtraFile> &extra)
{
    DeployReport report;
    const QString root = destinationRoot;
    const bool copyExecutable = !(QDir(root) == QDir(executableFolder(executable)));
    int total = copyExecutable ? 1 : 0;
    for (const ClassifiedModule &m : modules)
        total += m.checked ? 1 : 0;
    total += extra.size();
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
                report.planned << executable + QStringLiteral(" -> ") + target;
        }
        for (const ClassifiedModule &m : modules) {
            if (!m.checked)
                continue;
            const QString plugins = m.group == Plugins ? pluginsFolder : QString();
            if (isAlreadyDeployed(m.path, root, plugins))
                ++report.alreadyThere;
            else
                report.planned << m.path + QStringLiteral(" -> ")
                        + QDir(targetFolder(m.path, root, plugins)).filePath(deployedFileName(m.path));
        }
        for (const ExtraFile &file : extra) {
            const QString target = QDir(root).filePath(file.target);
            const QFileInfo there(target);
            if (there.exists() || there.isSymLink())
                ++report.alreadyThere;
            else
                report.planned << file.source + QStringLiteral(" -> ") + target;
        }
        return report;
    }

    if (!QDir(root).mkpath(QStringLiteral("."))) {
        report.failures << QStringLiteral("Can not create the destination folder ") + root;
        report.failed = total;
        return report;
    }

    QStringList written;
    QString copiedExecutable;
    if (copyExecutable) {
        const QString target = root + QDir::separator() + QFileInfo(executable).fileName();
        if (QFileInfo::exists(target)) {
            ++report.alreadyThere;
        } else if (copyFile(executable, target)) {
            ++report.copied;
            copiedExecutable = target;
            written << target;
        } else {
            ++report.failed;
            report.failures << copyFailure(executable, root);
        }
        step();
    }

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

    QStringList executables;
    for (const ExtraFile &file : extra) {
        const QString target = QDir(root).filePath(file.target);
        const QFileInfo there(target);
        if (there.exists() || there.isSymLink()) {
            ++report.alreadyThere;
        } else if (QDir(root).mkpath(QFileInfo(file.target).path()) && copyFile(file.source, target)) {
            ++report.copied;
            (file.executable ? executables : written) << target;
        } else {
            ++report.failed;
            report.failures << copyFailure(file.source, root);
        }
        step();
    }

    report.failures += fixUpDeployment(root, written, copiedExecutable);
    for (const QString &file : executables)
        report.failures += fixUpDeployment(root, {file}, file);
    return report;
}
