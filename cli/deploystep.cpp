// The deployment: the plan copied into the destination, as Copy does.

#include "deploysteps.h"
#include "loadedqt.h"

#include <QFileInfo>

StepResult deployPlan(DeployState &state)
{
    Progress &progress = state.progress;
    const DeploymentPlan &plan = state.plan;
    // A file already there is taken as it is: a build script's second run
    // after one that failed half-way finds the files that run placed.
    state.report = copyPlan(plan, state.root, QString(), state.options.dryRun,
                            [&](int done, int total) {
                                progress.show(QStringLiteral("copying ") + QString::number(done)
                                              + QLatin1Char('/') + QString::number(total));
                            },
                            false);
    progress.clear();
    // Fields that are not the program's Qt leave the folder without it.
    state.report.failures += qtFieldsNotLoadedLines(modulePaths(plan.modules), plan.folders,
                                                    QFileInfo(plan.executable).absolutePath());
    for (const QString &line : state.report.planned)
        printLine(stdout, QStringLiteral("would copy ") + line);
    for (const QString &line : state.report.failures)
        failureLine(line);
    for (const QString &line : state.report.notes)
        printLine(stdout, line);
    return std::nullopt;
}
