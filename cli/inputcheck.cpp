// The first step: everything that can be checked before anything is started
// or written.

#include "deploy.h"
#include "deploysteps.h"
#include "exitcodes.h"
#include "nativestring.h"
#include "processexists.h"
#include "programlookup.h"

#include <QDir>
#include <QFileInfo>

namespace {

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

// Whether the list file can be written where it is named: not a folder,
// in a folder that exists and takes new files.
bool listIsWritable(const QString &file, QString &reason)
{
    const QFileInfo list(file);
    if (list.isDir()) {
        reason = QStringLiteral("it is a folder");
        return false;
    }
    const QFileInfo folder(list.absolutePath());
    if (!folder.exists()) {
        reason = QStringLiteral("the folder ") + shown(folder.absoluteFilePath())
            + QStringLiteral(" does not exist");
        return false;
    }
    if (!folder.isDir()) {
        reason = shown(folder.absoluteFilePath()) + QStringLiteral(" is not a folder");
        return false;
    }
    return true;
}

bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

} // namespace

StepResult checkInput(DeployState &state)
{
    const DeployOptions &options = state.options;
    // A folder not given is found after the watch (qtfoundstep.cpp).
    if (!options.bin.isEmpty() && !isFolder(options.bin)) {
        failureLine(QStringLiteral("the bin folder does not exist: ") + shown(options.bin));
        return ExitBadInput;
    }
    if (!options.plugins.isEmpty() && !isFolder(options.plugins)) {
        failureLine(QStringLiteral("the plugins folder does not exist: ") + shown(options.plugins));
        return ExitBadInput;
    }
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
        state.started = shown(fromNative(first.front()));
    } else {
        state.started = shown(programPath(options.program, reason));
        if (state.started.isEmpty()) {
            failureLine(reason);
            return ExitBadInput;
        }
    }
    state.root = shown(absoluteFolder(resolveDestination(options.destination, state.started)));
    if (state.root.isEmpty()) {
        failureLine(QStringLiteral("the destination is empty: ") + shown(options.destination));
        return ExitBadInput;
    }
    if (!destinationIsUsable(state.root, reason)) {
        failureLine(reason);
        return ExitBadInput;
    }
    if (!options.listFile.isEmpty() && !listIsWritable(options.listFile, reason)) {
        failureLine(QStringLiteral("can not write the list to ") + shown(options.listFile)
                    + QStringLiteral(": ") + reason);
        return ExitBadInput;
    }
    // The Qt installation's folders, once, for every later step (those not
    // given are filled in after the watch).
    state.folders = QtFolders::fromFields(options.bin, options.plugins);
    state.environment = QProcessEnvironment::systemEnvironment();
    return std::nullopt;
}
