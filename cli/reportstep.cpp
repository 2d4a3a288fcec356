// The report: what was deployed as executables, the summary line, and the
// exit status a build script relies on.

#include "deploysteps.h"
#include "exitcodes.h"

#include "deploy.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

int reportRun(DeployState &state)
{
    const DeployOptions &options = state.options;
    const WatchedRun &watched = state.watched;
    const DeployReport &report = state.report;

    const DeploymentPlan &plan = state.plan;
    QStringList executableLines{plan.executable};
    for (const ExtraFile &file : plan.extra)
        if (file.executable)
            executableLines << file.source + QStringLiteral(" as ") + file.target;
    printLine(stdout, QStringLiteral("executables: ") + executableLines.join(QStringLiteral(", ")));

    // The files of the deployment, each once: the executable, every file
    // of the checked modules (a QML module's whole folder), the other
    // executables, the files read and the other names the folder's files
    // ask for. Each was copied (or would be), was there, replaced the file
    // the last deployment placed there, or failed.
    const int checked = (options.dryRun ? report.planned.size() : report.copied)
        + report.alreadyThere + report.replaced + report.failed;
    QString summary = QString::number(plan.modules.size()) + QStringLiteral(" modules seen, ")
        + QString::number(checked) + QStringLiteral(" checked: ");
    if (options.dryRun)
        summary += QString::number(report.planned.size()) + QStringLiteral(" to copy, ");
    else
        summary += QString::number(report.copied) + QStringLiteral(" copied, ");
    summary += QString::number(report.alreadyThere) + QStringLiteral(" already there, ");
    if (report.replaced)
        summary += QString::number(report.replaced) + QStringLiteral(" replaced, ");
    summary += QString::number(report.failed) + QStringLiteral(" failed");
    if (watched.timedOut)
        summary += QStringLiteral("; watch stopped at the time limit");
    else if (watched.exitStatusKnown && (watched.exitCode || watched.exitSignal))
        summary += watched.exitSignal
            ? QStringLiteral("; the program ended by signal ") + QString::number(watched.exitSignal)
            : QStringLiteral("; the program exited with code ") + QString::number(watched.exitCode);
    if (options.dryRun)
        summary += QStringLiteral(" (dry run: nothing copied)");
    printLine(stdout, summary);

    if (report.failed || !report.failures.isEmpty() || state.listFailed || state.partsMissing) {
        failureLine(QStringLiteral("not everything checked was deployed to ") + state.root);
        return ExitCopyFailed;
    }
    if (state.watchIncomplete)
        return ExitWatchFailed;
    if (state.endedEarly)
        return ExitEndedEarly;
    return ExitDeployed;
}
