#include "runview.h"

#include "classification.h"
#include "executables.h"
#include "nativestring.h"
#include "pathcompare.h"
#include "watchgaps.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool isUnderAny(const QStringList &folders, const QString &path)
{
    for (const QString &folder : folders)
        if (comparablePath(folder) == comparablePath(path) || isBelow(folder, path))
            return true;
    return false;
}

// A library of Qt's own by its name (libQt5Core.so.5, Qt5Core.dll,
// libQt6Gui.so.6). The bin folder may be the system's library folder (the
// distribution's Qt): there, a program of the system that the run starts (a
// player's mpv) takes its own libraries from it, which are none of the
// folder's business; Qt's are.
bool isQtLibraryName(const QString &name)
{
    return name.startsWith(QLatin1String("libQt"))
        || name.startsWith(QLatin1String("Qt5"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("Qt6"), Qt::CaseInsensitive);
}

QStringList paths(const ModuleList &modules)
{
    QStringList list;
    for (const NativeString &m : modules)
        list << fromNative(m);
    return list;
}

// The program of the run on Qt, as a deployment tells a launcher's
// application: one that loaded a QtCore (any, as the folder's copy is none
// of the source's). The program itself when it did; else the first of the
// folder's, else the first of all.
void findApplication(const VerifyRequest &request, const VerifyRecord &record, RunView &view)
{
    view.application = request.program;
    std::vector<WatchedRun::Image> images;
    for (const WatchedRun::Image &image : record.watched.images)
        if (record.ownExecutable.isEmpty()
            || comparablePath(fromNative(image.executable)) != comparablePath(record.ownExecutable))
            images.push_back(image);
    const QStringList onQt = qtPrograms(images, [](const QString &) { return true; });
    if (onQt.isEmpty())
        return;
    for (const QString &program : onQt)
        if (comparablePath(program) == comparablePath(request.program))
            return;
    for (const QString &program : onQt)
        if (isBelow(view.folder, program)) {
            view.application = program;
            return;
        }
    view.application = onQt.first();
    view.applicationOutside = true;
}

// The modules of the run, once each (the starter's own image left out), and
// those of them that are judged: every module of the processes that run a
// program of the folder; of a program of the system that the program, a
// launcher or a script runs (a shell, readlink, a player's mpv), only Qt's
// libraries and plugins and what the folder holds a file of that name of.
// The system's program itself is none of the folder's business. (A
// launcher's application outside the folder is named as such, not each of
// its modules.)
// A module of the program's process that it no longer had loaded at the
// last read of its modules was loaded only for a moment (a library another one
// tries, as NSS tries its token modules, and drops): nothing the program
// runs with, so it is not judged (momentary).
void runModules(const VerifyRequest &request, const VerifyRecord &record, const QString &folder,
                RunView &view)
{
    const WatchedRun &watched = record.watched;
    QSet<QString> seen, seenJudged;
    const auto add = [&](const QString &path, bool judge) {
        const QString key = comparablePath(path);
        if (!seen.contains(key)) {
            seen.insert(key);
            view.modules << path;
        }
        if (judge && !seenJudged.contains(key)) {
            seenJudged.insert(key);
            view.judged << path;
        }
    };
    if (watched.images.empty()) {
        for (const QString &m : paths(watched.modules))
            add(m, true);
        return;
    }
    const std::optional<QSet<QString>> &loadedAtEnd = record.loadedAtEnd;
    QStringList momentary;
    for (const WatchedRun::Image &image : watched.images) {
        const QString executable = fromNative(image.executable);
        if (!record.ownExecutable.isEmpty()
            && comparablePath(executable) == comparablePath(record.ownExecutable))
            continue;
        // On a desktop besides the first, every process is judged as a
        // program of the system is: what that desktop brings (GTK's
        // libraries, which load the system's X extensions) is the system's.
        const bool folderProgram = isBelow(folder, executable) && !record.otherDesktop;
        const bool theProgram = loadedAtEnd && comparablePath(executable) == comparablePath(request.program);
        for (const QString &m : paths(image.modules)) {
            if (theProgram && !loadedAtEnd->contains(comparablePath(m))) {
                if (!momentary.contains(m))
                    momentary << m;
                continue;
            }
            bool judge = folderProgram || (record.otherDesktop && isBelow(folder, m));
            if (!judge && comparablePath(m) != comparablePath(executable)) {
                const ModuleGroup group = classifyModule(m, request.folders, request.systemRoot);
                judge = (group == Bin && isQtLibraryName(QFileInfo(m).fileName())) || group == Plugins
                    || group == Qml
                    || (!record.otherDesktop && record.facts.names.contains(QFileInfo(m).fileName()));
            }
            add(m, judge);
        }
    }
    // One another process of the run held is no moment's.
    for (const QString &m : momentary)
        if (!seen.contains(comparablePath(m))) {
            view.momentary << m;
            add(m, false);
        }
}

} // namespace

bool isBelow(const QString &folder, const QString &path)
{
    return isInDirectory(folder, path);
}

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

RunView viewRun(const VerifyRequest &request, const VerifyRecord &record)
{
    RunView view;
    const WatchedRun &watched = record.watched;
    view.folder = record.facts.folder.isEmpty() ? QDir::cleanPath(request.folder) : record.facts.folder;
    view.program = shownPath(request.program);

    // What the watch could not see is not checked: never a pass.
    view.gapLines = watchGaps(watched, request.program, false).failures;
    if (!watched.childrenFollowed)
        view.gapLines.prepend(QStringLiteral("tracing is not allowed here: the processes ") + view.program
                              + QStringLiteral(" starts are not followed, the folder is not fully checked"));

    // How it ended, unless the check ended it.
    const bool endedByItself = !record.stopped && !watched.timedOut && watched.exitStatusKnown;
    view.endedEarly = endedByItself && record.startFailure.isEmpty()
        && (watched.exitSignal || watched.exitCode);
    view.sameEnd = view.endedEarly && request.afterDeployment && request.deploymentExitKnown
        && request.deploymentExitCode == watched.exitCode
        && request.deploymentExitSignal == watched.exitSignal;
    view.notReadyFromSource = view.endedEarly && !view.sameEnd && !watched.ready && record.notReadyFromSource;
    view.failedEarly = (view.endedEarly && !view.sameEnd && !view.notReadyFromSource)
        || !record.startFailure.isEmpty();

    findApplication(request, record, view);
    runModules(request, record, view.folder, view);
    for (const QString &m : view.modules)
        view.used.insert(comparablePath(m));
    for (const QString &m : view.judged)
        if (isBelow(view.folder, m))
            view.inFolder << m;

    if (watched.openedFilesRecorded)
        for (const NativeString &file : watched.openedFiles) {
            const QString path = fromNative(file);
            view.opened.insert(comparablePath(path));
            // Out of sight of the run: the name was tried, nothing found.
            if (!isUnderAny(record.hiddenFolders, path))
                view.read << path;
        }
    return view;
}
