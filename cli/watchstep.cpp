// The watch: the program started (or the process given) and every process
// it starts, for their whole run.

#include "deploysteps.h"
#include "executables.h"
#include "exitcodes.h"
#include "nativestring.h"
#include "watchgaps.h"

#include <vector>

StepResult watchRun(DeployState &state)
{
    const DeployOptions &options = state.options;
    // A pid from the options is watched as it is; zero means the program is started here first.
    ProcessId pid = options.pid;
    if (!pid) {
        const QProcessEnvironment childEnvironment = programEnvironment(state.environment, options.bin);
        std::vector<NativeString> arguments, entries;
        for (const QString &a : options.arguments)
            arguments.push_back(toNative(a));
        for (const QString &e : childEnvironment.toStringList())
            entries.push_back(toNative(e));
        std::string error;
        pid = startProcess(toNative(state.started), arguments, entries, error);
        // Zero also stands for a failed start, with the reason left in error as local 8-bit text.
        if (!pid) {
            failureLine(QStringLiteral("can not start ") + state.started + QStringLiteral(": ")
                        + QString::fromLocal8Bit(error.c_str()));
            return ExitWatchFailed;
        }
    }
    Progress &progress = state.progress;
    const QString watching = QStringLiteral("watching process ") + QString::number(pid)
        + QStringLiteral(": ");
    progress.show(watching + QStringLiteral("starting"));
    WatchedRun &watched = state.watched;
    // The second argument is true when the process was started above and false when it was given.
    // The callback redraws the progress line, for example "watching process 7: 42 modules, ready".
    const bool watchedOk = watchProcess(pid, options.pid == 0, options.timeoutMs, watched,
                                        [&](std::size_t count, bool ready) {
                                            progress.show(watching + QString::number(count)
                                                          + QStringLiteral(" modules")
                                                          + (ready ? QStringLiteral(", ready")
                                                                   : QString()));
                                        });
    // Cleared before the result is looked at, so that no line printed below runs into the progress
    // line.
    progress.clear();
    if (!watchedOk) {
        failureLine(QStringLiteral("can not watch process ") + QString::number(pid));
        return ExitWatchFailed;
    }
    // What the watch could not see: children not followed, lists not read.
    const WatchGaps gaps =
        watchGaps(watched, state.started, !options.pid && isScript(state.started));
    for (const QString &line : gaps.notes)
        printLine(stdout, line);
    for (const QString &line : gaps.failures)
        failureLine(line);
    // Tested after the loops above, so the reason is printed before the step ends.
    if (gaps.nothingToDeploy)
        return ExitWatchFailed;
    state.watchIncomplete = gaps.incomplete;

    // An early end does not stop the step by itself: modules recorded until then still count, and
    // the state carries the fact onward. A run that ended after it became ready is not early.
    state.endedEarly = watched.ended && !watched.ready;
    if (state.endedEarly) {
        QString how;
        // A signal goes before an exit code: exitSignal 11 gives " (signal 11)". With neither
        // known, the line names no cause.
        if (watched.exitSignal)
            how = QStringLiteral(" (signal ") + QString::number(watched.exitSignal) + QLatin1Char(')');
        else if (watched.exitStatusKnown)
            how = QStringLiteral(" (exit code ") + QString::number(watched.exitCode) + QLatin1Char(')');
        failureLine(state.started + QStringLiteral(" ended before it became ready") + how);
    }
    // Without modules the step fails either way; an early end chooses its own exit status over the
    // general one.
    if (watched.modules.empty()) {
        failureLine(QStringLiteral("no modules were read: nothing deployed"));
        return state.endedEarly ? ExitEndedEarly : ExitWatchFailed;
    }
    // No exit status means the deployment can go on, even with gaps or an early end reported
    // above.
    return std::nullopt;
}
