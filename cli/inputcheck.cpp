// The first step: everything that can be checked before anything is started
// or written.

#include "classification.h"
#include "deploy.h"
#include "deploysteps.h"
#include "exitcodes.h"
#include "nativestring.h"
#include "pathcompare.h"
#include "planlist.h"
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
    // A slash or the platform's own separator marks a path, made absolute against the current
    // folder: "./app" given in /work becomes /work/app. A bare "app" is not tried against that
    // folder here but handed to findProgram.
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
    // A folder usually carries execute permission too, so isExecutable alone would let one
    // through.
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
    // Climbs to the nearest ancestor that exists: for /data/out/app with only /data present, it
    // stops at /data. exists() follows links and is false for a dangling one, so isSymLink stops
    // the climb there instead of passing over it.
    while (!info.exists() && !info.isSymLink()) {
        const QString parent = info.absolutePath();
        // A filesystem root is its own parent; without this break a root that does not exist, such
        // as an absent drive, would loop forever.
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

// The place path names with the links of its part that exists resolved:
// its nearest existing folder (or itself) resolved, the rest as given.
QString resolvedPlace(const QString &path)
{
    QString existing = QFileInfo(path).absoluteFilePath();
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0 || (slash == 2 && existing.at(1) == QLatin1Char(':')))
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = existing.mid(slash + 1) + (rest.isEmpty() ? QString() : QLatin1Char('/') + rest);
        existing = existing.left(slash);
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return rest.isEmpty() ? resolved : QDir::cleanPath(resolved + QLatin1Char('/') + rest);
}

// Whether the list may be written at file for the destination root: never
// inside the destination, where it would take the place of a deployed file
// (or be taken for one), and never over a file that is no module list.
bool listPlaceIsUsable(const QString &file, const QString &root, QString &reason)
{
    const QFileInfo list(file);
    if (list.isDir() || !list.absoluteDir().exists()) {
        reason = QStringLiteral("can not write the list to ") + shown(file);
        return false;
    }
    const QString place = resolvedPlace(listFilePlace(list.absoluteFilePath()));
    const QString folder = resolvedPlace(root);
    if (comparablePath(place) == comparablePath(folder) || isInDirectory(folder, place)) {
        reason = QStringLiteral("the list would be written inside the destination ")
            + shown(root) + QStringLiteral(": ") + shown(file);
        return false;
    }
    const QFileInfo there(place);
    if (there.exists() && !isModuleList(place)) {
        reason = QStringLiteral("the list would replace a file that is no module list: ")
            + shown(file);
        return false;
    }
    return true;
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
    if (!options.listFile.isEmpty() && !listPlaceIsUsable(options.listFile, state.root, reason)) {
        failureLine(reason);
        return ExitBadInput;
    }
    // The Qt installation's folders, once, for every later step (those not
    // given are filled in after the watch).
    state.environment = QProcessEnvironment::systemEnvironment();
    state.folders = QtFolders::fromFields(options.bin, options.plugins,
                                          state.environment.value(QStringLiteral("HOME")));
    return std::nullopt;
}
