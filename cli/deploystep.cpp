// The deployment: the plan copied into the destination, as Copy does.

#include "deploysteps.h"
#include "loadedqt.h"

#include <QFileInfo>

StepResult deployPlan(DeployState &state)
{
    Progress &progress = state.progress;
    state.report = deployModules(
        state.executable, state.root, state.folders, state.modulesToCopy, state.options.dryRun,
        [&](int done, int total) {
            progress.show(QStringLiteral("copying ") + QString::number(done) + QLatin1Char('/')
                          + QString::number(total));
        },
        state.extra);
    progress.clear();
    // Fields that are not the program's Qt leave the folder without it.
    state.report.failures += qtFieldsNotLoadedLines(modulePaths(state.modules), state.folders,
                                                    QFileInfo(state.executable).absolutePath());
    for (const QString &line : state.report.planned)
        printLine(stdout, QStringLiteral("would copy ") + line);
    for (const QString &line : state.report.failures)
        failureLine(line);
    for (const QString &line : state.report.notes)
        printLine(stdout, line);
    return std::nullopt;
}
