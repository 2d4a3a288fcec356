#include "deployrun.h"

#include "deploy.h"
#include "deploybatch.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder a module is deployed into.
QString targetFolder(const QString &modulePath, const QString &destinationRoot,
                     const QString &pluginsFolder)
{
    return moduleTargetFolder(modulePath, destinationRoot, pluginsFolder, false);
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
        return report;
    }

    if (!QDir(root).mkpath(QStringLiteral("."))) {
        report.failures << QStringLiteral("Can not create the destination folder ") + root;
        report.failed = total;
        return report;
    }

    DeployBatch batch(root, executable);
    const auto count = [&](DeployBatch::Added added, const QString &path) {
        switch (added) {
        case DeployBatch::Added::Staged:
            break;
        case DeployBatch::Added::AlreadyThere:
            ++report.alreadyThere;
            break;
        case DeployBatch::Added::SameName:
            ++report.failed; // its line comes with the batch's failures
            break;
        case DeployBatch::Added::Failed:
            ++report.failed;
            report.failures << copyFailure(path, root);
            break;
        }
        step();
    };
    if (copyExecutable)
        count(batch.addExecutable(), executable);
    for (const ClassifiedModule &m : modules) {
        if (!m.checked)
            continue;
        count(batch.addModule(m.path, m.group == Plugins ? pluginsFolder : QString()), m.path);
    }

    batch.finish();
    report.copied = batch.placed();
    report.failed += batch.failedInFinish();
    report.failures += batch.failures();
    report.notes = batch.notes();
    return report;
}
