#include "deployrun.h"

#include "deploy.h"
#include "deploybatch.h"
#include "plan.h"
#include "qmlmodules.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Where a QML module of the list is deployed: under the root's qml folder.
QString qmlTarget(const ClassifiedModule &m, const QString &root, const QtFolders &folders)
{
    // The empty folder has to be caught here: joined with the slash it would give a path at the
    // root of the file system.
    const QString folder = qmlTargetFolder(m.path, folders, root);
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QFileInfo(m.path).fileName();
}

bool targetExists(const QString &file)
{
    // exists() follows links and is false for a dangling one, which takes up the name all the
    // same; isSymLink() finds it.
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

namespace {

DeployReport deployInto(const QString &executable, const QString &destinationRoot,
                        const QtFolders &folders, const QVector<ClassifiedModule> &modules,
                        bool dryRun, const CopyProgress &progress,
                        const QVector<ExtraFile> &extra, const QString &shownRoot, bool compare,
                        const PlacedFiles &before, const QString &pluginsBelow = QString(),
                        const QString &binBelow = QString(), const QString &libBelow = QString())
{
    DeployReport report;
    const QString root = destinationRoot;
    const QString shown = shownRoot.isEmpty() ? root : shownRoot;
    const bool copyExecutable = !(QDir(root) == QDir(executableFolder(executable)));
    // The executable is among the modules too (checked with its group): it
    // is one file, added once.
    const QString executableFile = QFileInfo(executable).canonicalFilePath();
    const auto isExecutable = [&](const ClassifiedModule &m) {
        return copyExecutable && !executableFile.isEmpty()
            && QFileInfo(m.path).canonicalFilePath() == executableFile;
    };
    int total = copyExecutable ? 1 : 0;
    for (const ClassifiedModule &m : modules)
        total += m.checked && !isExecutable(m) ? 1 : 0;
    total += extra.size();
    int done = 0;
    const auto step = [&] {
        ++done;
        if (progress)
            progress(done, total);
    };

    // A dry run goes through the same steps with a plan of the batch.
    if (!dryRun && !QDir(root).mkpath(QStringLiteral("."))) {
        report.failures << QStringLiteral("Can not create the destination folder ")
                + QDir::toNativeSeparators(shown);
        report.failed = total;
        report.noRoot = true;
        return report;
    }

    DeployBatch batch(root, executable, dryRun ? DeployBatch::Mode::Plan : DeployBatch::Mode::Write);
    batch.setCompareWithThere(compare);
    batch.setPlacedBefore(before);
    // The window's Copy, which never replaces, records its files without
    // reading them all again (SHA-1 of what it placed would take about as
    // long again as the copy of a large program); a later deployment tells
    // them untouched by their times.
    batch.setHashPlaced(!compare);
    batch.setPluginsBelow(pluginsBelow);
    batch.setBinBelow(binBelow);
    batch.setLibBelow(libBelow);
    const auto count = [&](DeployBatch::Added added, const QString &path) {
        switch (added) {
        case DeployBatch::Added::Staged:
            break;
        case DeployBatch::Added::AlreadyThere:
            break; // the batch counts the files it found there
        case DeployBatch::Added::SameName:
        case DeployBatch::Added::Refused:
            ++report.failed; // its line comes with the batch's failures
            break;
        case DeployBatch::Added::Failed:
            ++report.failed;
            report.failures << copyFailure(path, shown);
            break;
        }
        step();
    };
    if (copyExecutable)
        count(batch.addExecutable(), executable);
    QmlDeployment qml(folders, root, QmlDeployment::Copy, &batch);
    for (const ClassifiedModule &m : modules) {
        if (!m.checked || isExecutable(m))
            continue;
        if (m.group == Qml) {
            // A QML module brings its other files and the modules it needs.
            if (qml.deploy(m.path, nullptr)) {
                step();
            } else if (targetExists(qmlTarget(m, root, folders))) {
                // Found there by the batch with the module's folder, or
                // lying elsewhere and found here.
                if (!batch.hasTarget(qmlTarget(m, root, folders)))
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
        const QFileInfo target(QDir(root).filePath(file.target));
        count(batch.addFile(file.source, target.absolutePath(), target.fileName(), file.executable,
                            file.keepTime),
              file.source);
    }

    batch.finish();
    report.alreadyThere += batch.alreadyThere();
    // A file already there counts as such only when it is what this copy
    // would have written.
    for (const QString &source : batch.differing()) {
        --report.alreadyThere;
        ++report.failed;
        ++report.differing;
        report.failures << copyFailure(source, shown);
    }
    for (const QString &line : batch.planned())
        report.planned << QDir::toNativeSeparators(line);
    report.copied = batch.placed();
    report.replaced = batch.replaced();
    if (!dryRun)
        report.placedFiles = batch.placedFiles();
    report.bytes = batch.placedBytes();
    report.failed += batch.failedInFinish();
    report.failures += batch.failures();
    report.notes = qml.notes() + batch.notes();
    report.targets = batch.targetsBelowRoot();
    return report;
}

} // namespace

DeployReport deployModules(const QString &executable, const QString &destinationRoot,
                           const QtFolders &folders, const QVector<ClassifiedModule> &modules,
                           bool dryRun, const CopyProgress &progress,
                           const QVector<ExtraFile> &extra, const QString &shownRoot)
{
    return deployInto(executable, destinationRoot, folders, modules, dryRun, progress, extra,
                      shownRoot, false, PlacedFiles());
}

DeployReport copyPlan(const DeploymentPlan &plan, const QString &destinationRoot,
                      const QString &shownRoot, bool dryRun, const CopyProgress &progress,
                      bool compareWithThere, const PlacedFiles &before)
{
    return deployInto(plan.executable, destinationRoot, plan.folders, plan.modulesToCopy, dryRun,
                      progress, plan.extra, shownRoot, compareWithThere, before,
                      plan.pluginsBelow, plan.binBelow, plan.libBelow);
}
