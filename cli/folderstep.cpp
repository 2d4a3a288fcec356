// What the deployed folder carries besides its files: the licences of the
// packages they come from, and the oldest C library they run on.

#include "deploy.h"
#include "deploysteps.h"
#include "licenses.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Copies the licence files into root, never over a file that is there,
// through the deployment's own copy (no sync per file). Lines for those that
// could not be copied.
QStringList copyLicenses(const LicensePlan &licenses, const QString &root)
{
    QStringList failures;
    for (const LicenseFile &file : licenses.files) {
        const QString target = QDir(root).filePath(file.target);
        const QFileInfo there(target);
        if (there.exists() || there.isSymLink())
            continue;
        if (!QDir().mkpath(there.absolutePath()) || !copyFile(file.source, target))
            failures << QStringLiteral("can not copy the licence ") + shown(file.source)
                    + QStringLiteral(" to ") + shown(target);
    }
    return failures;
}

} // namespace

StepResult describeFolder(DeployState &state)
{
    const DeployOptions &options = state.options;
    const DeploymentPlan &plan = state.plan;
    if (options.licenses && !options.dryRun) {
        const QString qtPrefix = plan.qtPaths.prefix;
        const LicensePlan licenses =
            planLicenses(state.sources, state.packages.owners(), packageDocRoot(), qtPrefix,
                         installerLicensesFolder(qtPrefix));
        if (!licenses.files.isEmpty()) {
            const QStringList failures = copyLicenses(licenses, state.root);
            for (const QString &line : failures)
                failureLine(line);
            state.report.failures += failures;
            printLine(stdout, QStringLiteral("licences: ") + QString::number(licenses.packages)
                                  + (licenses.packages == 1 ? QStringLiteral(" package")
                                                            : QStringLiteral(" packages"))
                                  + QStringLiteral(", into ")
                                  + shown(QDir(state.root).filePath(licensesFolderName())));
        }
    }
    if (!state.glibc.isEmpty())
        printLine(stdout, QStringLiteral("runs on systems with glibc ") + state.glibc
                              + QStringLiteral(" or newer"));
    return std::nullopt;
}
