#include "deployrun.h"

#include "deploy.h"
#include "qmlmodules.h"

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

// Where a module of the list is deployed: a QML module under the root's qml
// folder, a plugin into its sub-folder, the rest flat; and the file name.
QString targetFile(const ClassifiedModule &m, const QString &root, const QString &pluginsFolder)
{
    if (m.group == Qml) {
        const QString folder = qmlTargetFolder(m.path, qmlFolderFor(pluginsFolder), root);
        return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QFileInfo(m.path).fileName();
    }
    const QString plugins = m.group == Plugins ? pluginsFolder : QString();
    return QDir(targetFolder(m.path, root, plugins)).filePath(deployedFileName(m.path));
}

bool targetExists(const QString &file)
{
    const QFileInfo target(file);
    return !file.isEmpty() && (target.exists() || target.isSymLink());
}

QString copyFailure(const QString &path, const QString &root)
{
    // The window's line for the same failure.
    return QStringLiteral("Can not copy file: ") + QDir::toNativeSeparators(path)
        + QStringLiteral(" to ") + QDir::toNativeSeparators(root);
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
        QmlDeployment qml(qmlFolderFor(pluginsFolder), root, QmlDeployment::PlanOnly);
        if (copyExecutable) {
            const QString target = QDir(root).filePath(QFileInfo(executable).fileName());
            if (QFileInfo::exists(target))
                ++report.alreadyThere;
            else
                report.planned << QDir::toNativeSeparators(executable + QStringLiteral(" -> ") + target);
        }
        for (const ClassifiedModule &m : modules) {
            if (!m.checked)
                continue;
            const QString target = targetFile(m, root, pluginsFolder);
            if (targetExists(target)) {
                ++report.alreadyThere;
            } else if (m.group == Qml) {
                // The whole module and those it needs.
                const int before = qml.plannedCopies().size();
                qml.deploy(m.path, nullptr);
                for (const QString &line : qml.plannedCopies().mid(before))
                    report.planned << QDir::toNativeSeparators(line);
            } else {
                report.planned << QDir::toNativeSeparators(m.path + QStringLiteral(" -> ") + target);
            }
        }
        return report;
    }

    if (!QDir(root).mkpath(QStringLiteral("."))) {
        report.failures << QStringLiteral("Can not create the destination folder ")
                + QDir::toNativeSeparators(root);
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

    QmlDeployment qml(qmlFolderFor(pluginsFolder), root);
    for (const ClassifiedModule &m : modules) {
        if (!m.checked)
            continue;
        if (m.group == Qml) {
            // A QML module brings its other files and the modules it needs.
            const int before = written.size();
            const bool deployed = qml.deploy(m.path, &written);
            report.copied += written.size() - before;
            if (!deployed && written.size() == before && targetExists(targetFile(m, root, pluginsFolder))) {
                ++report.alreadyThere;
            } else if (!deployed) {
                ++report.failed;
                report.failures << copyFailure(m.path, root);
            }
            step();
            continue;
        }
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
