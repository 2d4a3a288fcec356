// The watch: the program started (or the process given) and every process
// it starts, for their whole run.

#include "deploysteps.h"
#include "executables.h"
#include "exitcodes.h"
#include "nativestring.h"
#include "waylandsession.h"
#include "watchgaps.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <vector>

namespace {

// The longest a run on Wayland is watched: its platform plugin and what it
// brings load at start.
constexpr unsigned waylandWatchLimitMs = 2000;

bool loadedQtGui(const ModuleList &modules)
{
    // Only the start of the file name counts, whatever the folder: libQt5Gui.so.5.15.2 and
    // libQt6Gui.so.6 match, libQt5GuiExtra.so does not. An empty list gives false.
    return std::any_of(modules.begin(), modules.end(), [](const NativeString &m) {
        const QString name = QFileInfo(fromNative(m)).fileName();
        return name.startsWith(QLatin1String("libQt5Gui.so"))
            || name.startsWith(QLatin1String("libQt6Gui.so"));
    });
}

// A program with a Qt GUI, started here, runs once more on Wayland, shortly,
// where a compositor can be had; what that run loaded besides is deployed
// too. One line says which platforms were watched.
void watchOnWayland(DeployState &state)
{
    const DeployOptions &options = state.options;
    // A process given by its id was not started here, so there is no start to repeat.
    if (options.pid || !loadedQtGui(state.watched.modules))
        return;
    const QString first = state.environment.contains(QStringLiteral("DISPLAY"))
        ? QStringLiteral("X11")
        : QStringLiteral("its desktop");
    if (state.environment.value(QStringLiteral("QT_QPA_PLATFORM")).startsWith(QLatin1String("wayland")))
        return; // the run was on Wayland already
    // The session lives until this function returns, so its compositor is there for the whole
    // second run and goes on every way out.
    WaylandSession session;
    QString why;
    // No way out of here fails the deployment: without a compositor the first run's modules stand
    // alone. An empty why means there is nothing to tell, so no line is printed.
    if (!session.open(state.environment, why)) {
        if (!why.isEmpty())
            printLine(stdout, QStringLiteral("platforms watched: ") + first + QStringLiteral(" only (")
                          + why + QLatin1Char(')'));
        return;
    }
    // onWayland is applied last, so that its display and platform settings win over those the
    // program's environment brings.
    const QProcessEnvironment environment =
        session.onWayland(programEnvironment(state.environment, options.bin));
    std::vector<NativeString> arguments, entries;
    for (const QString &a : options.arguments)
        arguments.push_back(toNative(a));
    for (const QString &e : environment.toStringList())
        entries.push_back(toNative(e));
    std::string error;
    const ProcessId pid = startProcess(toNative(state.started), arguments, entries, error);
    WatchedRun run;
    // A timeout can shorten this run but not lengthen it, and 0 means none was given: 500 gives
    // 500, 10000 gives 2000, 0 gives 2000.
    const unsigned limit =
        options.timeoutMs ? std::min(options.timeoutMs, waylandWatchLimitMs) : waylandWatchLimitMs;
    // A pid of 0 means the start failed, and watchProcess is then not called. Its second argument
    // is true as the process was started here, as options.pid == 0 says for the first run.
    if (!pid || !watchProcess(pid, true, limit, run)) {
        printLine(stdout, QStringLiteral("platforms watched: ") + first
                      + QStringLiteral(" only (the run on Wayland could not be watched)"));
        return;
    }
    // Whether the program runs on Wayland from its source: the check's
    // start there is judged by it.
    state.otherDesktopRun.watched = true;
    state.otherDesktopRun.ended = run.ended;
    // A program that ends by itself with exit code 0 within the limit counts as ready too; an end
    // by a signal, with another code or with an unknown status does not.
    state.otherDesktopRun.ready = run.ready
        || (run.ended && run.exitStatusKnown && !run.exitSignal && run.exitCode == 0);
    // Only paths the first run did not load are kept, compared as whole strings. They go to a list
    // of their own, and state.watched stays as the first run left it.
    QSet<QString> seen;
    for (const NativeString &m : state.watched.modules)
        seen.insert(fromNative(m));
    for (const NativeString &m : run.modules)
        if (!seen.contains(fromNative(m)))
            state.otherDesktopModules << fromNative(m);
    printLine(stdout, QStringLiteral("platforms watched: ") + first
                  + QStringLiteral(" and Wayland (on ") + session.description() + QStringLiteral("): ")
                  + QString::number(state.otherDesktopModules.size())
                  + QStringLiteral(" modules more on Wayland"));
}

} // namespace

// Gives nullopt when modules were read and the gaps leave something to deploy, otherwise an exit
// code. An early end alone does not stop it: with modules read, the step goes on and
// state.endedEarly keeps the fact.
StepResult watchRun(DeployState &state)
{
    const DeployOptions &options = state.options;
    ProcessId pid = options.pid;
    // Only a program started here gets the arguments and environment of the options; a process
    // given by its id is watched as it runs.
    if (!pid) {
        const QProcessEnvironment childEnvironment = programEnvironment(state.environment, options.bin);
        std::vector<NativeString> arguments, entries;
        for (const QString &a : options.arguments)
            arguments.push_back(toNative(a));
        for (const QString &e : childEnvironment.toStringList())
            entries.push_back(toNative(e));
        std::string error;
        pid = startProcess(toNative(state.started), arguments, entries, error);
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
    // The watch writes straight into the state, where watchOnWayland later reads the modules.
    WatchedRun &watched = state.watched;
    const bool watchedOk = watchProcess(pid, options.pid == 0, options.timeoutMs, watched,
                                        [&](std::size_t count, bool ready) {
                                            progress.show(watching + QString::number(count)
                                                          + QStringLiteral(" modules")
                                                          + (ready ? QStringLiteral(", ready")
                                                                   : QString()));
                                        });
    // The progress display is cleared before any result or failure line is printed.
    progress.clear();
    if (!watchedOk) {
        failureLine(QStringLiteral("can not watch process ") + QString::number(pid));
        return ExitWatchFailed;
    }
    // What the watch could not see: children not followed, lists not read.
    const WatchGaps gaps =
        watchGaps(watched, state.started, !options.pid && isScript(state.started));
    // Failures listed here do not end the step by themselves; only nothingToDeploy does. Otherwise
    // the step goes on, with the gap kept in watchIncomplete.
    for (const QString &line : gaps.notes)
        printLine(stdout, line);
    for (const QString &line : gaps.failures)
        failureLine(line);
    if (gaps.nothingToDeploy)
        return ExitWatchFailed;
    state.watchIncomplete = gaps.incomplete;

    // A program that ended after it was ready is a normal run, such as one closed by its user.
    state.endedEarly = watched.ended && !watched.ready;
    if (state.endedEarly) {
        QString how;
        // The signal is asked for first, as a process ended by one has no exit code of its own:
        // signal 11 gives " (signal 11)". With neither known, the line ends without a reason.
        if (watched.exitSignal)
            how = QStringLiteral(" (signal ") + QString::number(watched.exitSignal) + QLatin1Char(')');
        else if (watched.exitStatusKnown)
            how = QStringLiteral(" (exit code ") + QString::number(watched.exitCode) + QLatin1Char(')');
        failureLine(state.started + QStringLiteral(" ended before it became ready") + how);
    }
    // When the program also ended early, that is the likelier cause of the empty list, so its exit
    // code is the one returned.
    if (watched.modules.empty()) {
        failureLine(QStringLiteral("no modules were read: nothing deployed"));
        return state.endedEarly ? ExitEndedEarly : ExitWatchFailed;
    }
    // This comes last because it needs the first run's modules twice: to see whether Qt's GUI
    // library was loaded, and to tell which modules are new.
    watchOnWayland(state);
    return std::nullopt;
}
