// vantrell-deploy: the window's Update and Copy for build scripts, over a
// whole run of the program instead of one moment of it.

#include "deploy.h"
#include "deployrun.h"
#include "executables.h"
#include "exitcodes.h"
#include "modulelist.h"
#include "nativestring.h"
#include "options.h"
#include "processexists.h"
#include "programlookup.h"
#include "readfiles.h"
#include "watch.h"
#include "watchgaps.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

#ifdef Q_OS_WIN
#include <io.h>
#define isatty _isatty
#define STDERR_FILENO 2
#else
#include <unistd.h>
#endif

namespace {

const char *const kName = "vantrell-deploy";

void printLine(FILE *stream, const QString &text)
{
    std::fprintf(stream, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stream);
}

// A path as the user reads it: with the system's own separators.
QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// One line on standard error: a failure, or the reason for the exit status.
void failureLine(const QString &text)
{
    printLine(stderr, QString::fromLatin1(kName) + QStringLiteral(": ") + text);
}

// A line that is rewritten in place, on a terminal only.
class Progress
{
public:
    Progress() : m_shown(isatty(STDERR_FILENO) != 0) {}
    void show(const QString &text)
    {
        if (!m_shown)
            return;
        std::fprintf(stderr, "\r\033[K%s", text.toLocal8Bit().constData());
        std::fflush(stderr);
        m_dirty = true;
    }
    void clear()
    {
        if (m_dirty) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
        m_dirty = false;
    }

private:
    bool m_shown;
    bool m_dirty = false;
};

// The executable to start: a path as given, or a bare name looked up by the
// system's rules. Empty, with the reason, when there is none to start.
QString programPath(const QString &program, QString &reason)
{
    QString path;
    if (program.contains(QLatin1Char('/')) || program.contains(QDir::separator())) {
        path = QFileInfo(program).absoluteFilePath();
    } else {
        path = findProgram(program);
        if (path.isEmpty()) {
            reason = QStringLiteral("program not found: ") + shown(program);
            return {};
        }
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        reason = QStringLiteral("program not found: ") + shown(program);
        return {};
    }
    if (!info.isFile() || !info.isExecutable()) {
        reason = QStringLiteral("not an executable file: ") + shown(program);
        return {};
    }
    return path;
}

// Whether the destination root can be a folder: it, or the nearest part of
// it that exists, is a folder.
bool destinationIsUsable(const QString &root, QString &reason)
{
    QFileInfo info(QDir::cleanPath(QDir(root).absolutePath()));
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        info = QFileInfo(parent);
    }
    if (info.exists() && !info.isDir()) {
        reason = QStringLiteral("the destination is a file, not a folder: ") + shown(info.filePath());
        return false;
    }
    if (info.isSymLink() && !info.exists()) {
        reason = QStringLiteral("the destination is a link to nothing: ") + info.filePath();
        return false;
    }
    return true;
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

int run(const DeployOptions &options)
{
    // 1. Everything that can be checked before anything is started or written.
    if (!isFolder(options.bin)) {
        failureLine(QStringLiteral("the bin folder does not exist: ") + shown(options.bin));
        return ExitBadInput;
    }
    if (!isFolder(options.plugins)) {
        failureLine(QStringLiteral("the plugins folder does not exist: ") + shown(options.plugins));
        return ExitBadInput;
    }
    QString executable;
    QString reason;
    if (options.pid) {
        ModuleList first;
        if (!listModules(options.pid, first) || first.empty()) {
            if (!processExists(options.pid)) {
                failureLine(QStringLiteral("no such process: ") + QString::number(options.pid));
                return ExitBadInput;
            }
            failureLine(QStringLiteral("can not read the modules of process ")
                        + QString::number(options.pid));
            return ExitWatchFailed;
        }
        executable = shown(fromNative(first.front()));
    } else {
        executable = shown(programPath(options.program, reason));
        if (executable.isEmpty()) {
            failureLine(reason);
            return ExitBadInput;
        }
    }
    const QString root = shown(resolveDestination(options.destination, executable));
    if (root.isEmpty()) {
        failureLine(QStringLiteral("the destination is empty: ") + shown(options.destination));
        return ExitBadInput;
    }
    if (!destinationIsUsable(root, reason)) {
        failureLine(reason);
        return ExitBadInput;
    }
    if (!options.listFile.isEmpty()) {
        const QFileInfo list(options.listFile);
        if (list.isDir() || !list.absoluteDir().exists()) {
            failureLine(QStringLiteral("can not write the list to ") + shown(options.listFile));
            return ExitBadInput;
        }
    }

    // 2. The watch.
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    ProcessId pid = options.pid;
    if (!pid) {
        const QProcessEnvironment childEnvironment = programEnvironment(environment, options.bin);
        std::vector<NativeString> arguments, entries;
        for (const QString &a : options.arguments)
            arguments.push_back(toNative(a));
        for (const QString &e : childEnvironment.toStringList())
            entries.push_back(toNative(e));
        std::string error;
        pid = startProcess(toNative(executable), arguments, entries, error);
        if (!pid) {
            failureLine(QStringLiteral("can not start ") + executable + QStringLiteral(": ")
                        + QString::fromLocal8Bit(error.c_str()));
            return ExitWatchFailed;
        }
    }
    Progress progress;
    const QString watching = QStringLiteral("watching process ") + QString::number(pid)
        + QStringLiteral(": ");
    progress.show(watching + QStringLiteral("starting"));
    WatchedRun watched;
    const bool watchedOk = watchProcess(pid, options.pid == 0, options.timeoutMs, watched,
                                        [&](std::size_t count, bool ready) {
                                            progress.show(watching + QString::number(count)
                                                          + QStringLiteral(" modules")
                                                          + (ready ? QStringLiteral(", ready")
                                                                   : QString()));
                                        });
    progress.clear();
    if (!watchedOk) {
        failureLine(QStringLiteral("can not watch process ") + QString::number(pid));
        return ExitWatchFailed;
    }
    const WatchGaps gaps = watchGaps(watched, executable, !options.pid && isScript(executable));
    for (const QString &line : gaps.notes)
        printLine(stdout, line);
    for (const QString &line : gaps.failures)
        failureLine(line);
    if (gaps.nothingToDeploy)
        return ExitWatchFailed;

    const bool endedEarly = watched.ended && !watched.ready;
    if (endedEarly) {
        QString how;
        if (watched.exitSignal)
            how = QStringLiteral(" (signal ") + QString::number(watched.exitSignal) + QLatin1Char(')');
        else if (watched.exitStatusKnown)
            how = QStringLiteral(" (exit code ") + QString::number(watched.exitCode) + QLatin1Char(')');
        failureLine(executable + QStringLiteral(" ended before it became ready") + how);
    }
    if (watched.modules.empty()) {
        failureLine(QStringLiteral("no modules were read: nothing deployed"));
        return endedEarly ? ExitEndedEarly : ExitWatchFailed;
    }

    // 3. Update's sorting, then Copy.
    QStringList paths;
    paths.reserve(int(watched.modules.size()));
    for (const NativeString &m : watched.modules)
        paths << fromNative(m);
    const QString systemRoot = systemRootFor(environment);
    const QVector<ClassifiedModule> modules = classifyModules(
        paths, options.bin, options.plugins, systemRoot, options.checkGroups);

    // The executables of the run: a started script is no application.
    const bool script = !options.pid && isScript(executable);
    const RunExecutables executables = runExecutables(watched.images, executable, script,
                                                      options.bin, options.plugins, systemRoot);
    if (script && executables.application != executable)
        printLine(stdout, executable + QStringLiteral(" is a script: deployed ")
                              + executables.application + QStringLiteral(" as the executable"));
    const QString started = executable;
    executable = executables.application;
    QVector<ExtraFile> extra = executables.helpers;
    if (watched.openedFilesRecorded) {
        QStringList opened;
        for (const NativeString &file : watched.openedFiles)
            opened << fromNative(file);
        QSet<QString> mapped(paths.cbegin(), paths.cend());
        mapped.insert(started);
        for (const ExtraFile &helper : executables.helpers)
            mapped.insert(helper.source);
        extra += readFilesToDeploy(opened, mapped, options.bin, options.plugins, systemRoot);
    } else {
        printLine(stdout, QStringLiteral("only mapped files were read: files the program opened "
                                         "are not known and not deployed"));
    }

    bool listFailed = false;
    if (!options.listFile.isEmpty()) {
        QSaveFile list(options.listFile);
        if (!list.open(QIODevice::WriteOnly)
            || list.write(modulesToJson(modules, executable, root)) < 0 || !list.commit()) {
            failureLine(QStringLiteral("can not write the list to ") + shown(options.listFile));
            listFailed = true;
        }
    }

    const DeployReport report = deployModules(
        executable, root, options.plugins, modules, options.dryRun, [&](int done, int total) {
            progress.show(QStringLiteral("copying ") + QString::number(done) + QLatin1Char('/')
                          + QString::number(total));
        }, extra);
    progress.clear();
    for (const QString &line : report.planned)
        printLine(stdout, QStringLiteral("would copy ") + line);
    for (const QString &line : report.failures)
        failureLine(line);
    for (const QString &line : report.notes)
        printLine(stdout, line);

    QStringList deployedExecutables{executable};
    for (const ExtraFile &file : extra)
        if (file.executable)
            deployedExecutables << file.source + QStringLiteral(" as ") + file.target;
    printLine(stdout, QStringLiteral("executables: ") + deployedExecutables.join(QStringLiteral(", ")));

    int checked = 0;
    for (const ClassifiedModule &m : modules)
        checked += m.checked ? 1 : 0;
    QString summary = QString::number(modules.size()) + QStringLiteral(" modules seen, ")
        + QString::number(checked) + QStringLiteral(" checked: ");
    if (options.dryRun)
        summary += QString::number(report.planned.size()) + QStringLiteral(" to copy, ");
    else
        summary += QString::number(report.copied) + QStringLiteral(" copied, ");
    summary += QString::number(report.alreadyThere) + QStringLiteral(" already there, ")
        + QString::number(report.failed) + QStringLiteral(" failed");
    if (watched.timedOut)
        summary += QStringLiteral("; watch stopped at the time limit");
    else if (watched.exitStatusKnown && (watched.exitCode || watched.exitSignal))
        summary += watched.exitSignal
            ? QStringLiteral("; the program ended by signal ") + QString::number(watched.exitSignal)
            : QStringLiteral("; the program exited with code ") + QString::number(watched.exitCode);
    if (options.dryRun)
        summary += QStringLiteral(" (dry run: nothing copied)");
    printLine(stdout, summary);

    if (report.failed || !report.failures.isEmpty() || listFailed) {
        failureLine(QStringLiteral("not everything checked was deployed to ") + root);
        return ExitCopyFailed;
    }
    if (gaps.incomplete)
        return ExitWatchFailed;
    if (endedEarly)
        return ExitEndedEarly;
    return ExitDeployed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(kName));
    DeployOptions options;
    QString message;
    switch (parseDeployArguments(QCoreApplication::arguments(), options, message)) {
    case ParseResult::Help:
        std::fputs(message.toLocal8Bit().constData(), stdout);
        return ExitDeployed;
    case ParseResult::Error:
        failureLine(message);
        failureLine(QStringLiteral("see: vantrell-deploy --help"));
        return ExitBadInput;
    case ParseResult::Run:
        break;
    }
    return run(options);
}
