/*
 * Works out where a program's modules belong under a destination folder, then either lists the
 * copies or makes them. deployModules goes through the executable, the checked modules and the
 * extra files in that order. A dry run compares each target with what is on disk and returns
 * planned lines. A real run hands the files to one DeployBatch, which the QML deployment also
 * receives, and reads the totals once the batch has finished.
 */
#include "deployrun.h"

#include "deploy.h"
#include "deploybatch.h"
#include "qmlmodules.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The folder a module is deployed into.
QString targetFolder(const QString &modulePath, const QString &destinationRoot,
                     const QString &pluginsFolder)
{
    return moduleTargetFolder(modulePath, destinationRoot, pluginsFolder, false);
}

// Where a module of the list is deployed: a QML module under the root's qml
// folder, a plugin into its sub-folder, the rest flat; and the file name.
QString targetFile(const ClassifiedModule &m, const QString &root, const QtFolders &folders)
{
    // An empty result means qmlTargetFolder gave no folder. targetExists then answers false, so a
    // dry run still passes the module to QmlDeployment, and a real run counts it as failed if its
    // deployment fails.
    if (m.group == Qml) {
        const QString folder = qmlTargetFolder(m.path, folders, root);
        return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QFileInfo(m.path).fileName();
    }
    const QString plugins = m.group == Plugins ? folders.plugins : QString();
    return QDir(targetFolder(m.path, root, plugins)).filePath(deployedFileName(m.path));
}

bool targetExists(const QString &file)
{
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too: a
    // broken link still occupies the name.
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

// Knows only the path, not the module's group, so the plugins folder is always passed and
// qmlTargetFolder is not consulted.
bool isAlreadyDeployed(const QString &modulePath, const QString &destinationRoot,
                       const QtFolders &folders)
{
    const QString name = deployedFileName(modulePath);
    if (name.isEmpty())
        return false;
    const QFileInfo target(QDir(targetFolder(modulePath, destinationRoot, folders.plugins)).filePath(name));
    return target.exists() || target.isSymLink();
}

DeployReport deployModules(const QString &executable, const QString &destinationRoot,
                           const QtFolders &folders, const QVector<ClassifiedModule> &modules,
                           bool dryRun, const CopyProgress &progress,
                           const QVector<ExtraFile> &extra)
{
    DeployReport report;
    const QString root = destinationRoot;
    // A program deployed into its own folder is already in place, so it is neither copied nor
    // counted.
    const bool copyExecutable = !(QDir(root) == QDir(executableFolder(executable)));
    // One step per item: the executable, 5 checked modules out of 8 and 2 extra files make 8.
    // Files a QML module brings along add nothing to this total.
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
        QmlDeployment qml(folders, root, QmlDeployment::PlanOnly);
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
            const QString target = targetFile(m, root, folders);
            if (targetExists(target)) {
                ++report.alreadyThere;
            } else if (m.group == Qml) {
                // The whole module and those it needs.
                const int before = qml.plannedCopies().size();
                // The planned list grows across modules, so only its new tail is reported: with 4
                // lines before and 7 after, mid(4) gives the last 3.
                qml.deploy(m.path, nullptr);
                for (const QString &line : qml.plannedCopies().mid(before))
                    report.planned << QDir::toNativeSeparators(line);
            } else {
                report.planned << QDir::toNativeSeparators(m.path + QStringLiteral(" -> ") + target);
            }
        }
        for (const ExtraFile &file : extra) {
            const QString target = QDir(root).filePath(file.target);
            const QFileInfo there(target);
            if (there.exists() || there.isSymLink())
                ++report.alreadyThere;
            else
                report.planned << QDir::toNativeSeparators(file.source + QStringLiteral(" -> ") + target);
        }
        report.notes += qml.notes();
        return report;
    }

    // Without the folder nothing can be placed, so every item counts as failed under a single
    // failure line.
    if (!QDir(root).mkpath(QStringLiteral("."))) {
        report.failures << QStringLiteral("Can not create the destination folder ")
                + QDir::toNativeSeparators(root);
        report.failed = total;
        return report;
    }

    DeployBatch batch(root, executable);
    const auto count = [&](DeployBatch::Added added, const QString &path) {
        switch (added) {
        // Staged is not yet copied; such files are counted from placed() after finish().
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
    QmlDeployment qml(folders, root, QmlDeployment::Copy, &batch);
    for (const ClassifiedModule &m : modules) {
        if (!m.checked)
            continue;
        if (m.group == Qml) {
            // A QML module brings its other files and the modules it needs.
            if (qml.deploy(m.path, nullptr)) {
                // No count of copies here either, only the progress step.
                step();
            } else if (targetExists(targetFile(m, root, folders))) {
                // A false from deploy is a failure only if the module's file is also absent from
                // its target.
                ++report.alreadyThere;
                step();
            } else {
                count(DeployBatch::Added::Failed, m.path);
            }
            continue;
        }
        count(batch.addModule(m.path, m.group == Plugins ? folders.plugins : QString()), m.path);
    }

    for (const ExtraFile &file : extra) {
        // The target may hold sub-folders: "translations/de.pak" under /out splits into
        // /out/translations and de.pak.
        const QFileInfo target(QDir(root).filePath(file.target));
        count(batch.addFile(file.source, target.absolutePath(), target.fileName(), file.executable),
              file.source);
    }

    // Must precede the reads below. Failures are added, not assigned, because count() has already
    // recorded those met while staging.
    batch.finish();
    report.copied = batch.placed();
    report.failed += batch.failedInFinish();
    report.failures += batch.failures();
    report.notes = qml.notes() + batch.notes();
    return report;
}
