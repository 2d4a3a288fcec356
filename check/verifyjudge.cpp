#include "verifyjudge.h"

#include "classification.h"
#include "dataread.h"
#include "exitcodes.h"
#include "modulelist.h"
#include "nativestring.h"
#include "neededlibraries.h"
#include "pathcompare.h"
#include "readfiles.h"
#include "verifystart.h"
#include "watchgaps.h"
#include "webengine.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <optional>

namespace {

// After an early end, the modules not loaded are named up to this many.
constexpr int kNamedNotLoaded = 5;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString canonicalOr(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

bool isBelow(const QString &folder, const QString &path)
{
    return isInDirectory(folder, path);
}

bool isUnderAny(const QStringList &folders, const QString &path)
{
    for (const QString &folder : folders)
        if (comparablePath(folder) == comparablePath(path) || isBelow(folder, path))
            return true;
    return false;
}

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

QStringList paths(const ModuleList &modules)
{
    QStringList list;
    for (const NativeString &m : modules)
        list << fromNative(m);
    return list;
}

// The modules of the run, once each (the starter's own image left out), and
// those of them that are judged: every module of the processes that run a
// program of the folder; of a program of the system that the program, a
// launcher or a script runs (a shell, readlink), only Qt's and what the
// folder holds a file of that name of. The system's program itself is none
// of the folder's business.
// A module of the program's process that it no longer had loaded at the
// last read of its modules was loaded only for a moment (a library another one
// tries, as NSS tries its token modules, and drops): nothing the program
// runs with, so it is not judged (momentary).
void runModules(const WatchedRun &watched, const QString &ownExecutable, const QString &folder,
                const QtFolders &folders, const QString &systemRoot, const QString &program,
                const std::optional<QSet<QString>> &loadedAtEnd, QStringList &all,
                QStringList &judged, QStringList &momentary)
{
    QSet<QString> seen, seenJudged;
    const auto add = [&](const QString &path, bool judge) {
        const QString key = comparablePath(path);
        if (!seen.contains(key)) {
            seen.insert(key);
            all << path;
        }
        if (judge && !seenJudged.contains(key)) {
            seenJudged.insert(key);
            judged << path;
        }
    };
    if (watched.images.empty()) {
        for (const QString &m : paths(watched.modules))
            add(m, true);
        return;
    }
    for (const WatchedRun::Image &image : watched.images) {
        const QString executable = fromNative(image.executable);
        if (!ownExecutable.isEmpty() && comparablePath(executable) == comparablePath(ownExecutable))
            continue;
        const bool folderProgram = isBelow(folder, executable);
        const bool theProgram = loadedAtEnd && comparablePath(executable) == comparablePath(program);
        for (const QString &m : paths(image.modules)) {
            if (theProgram && !loadedAtEnd->contains(comparablePath(m))) {
                if (!seen.contains(comparablePath(m)) && !momentary.contains(m))
                    momentary << m;
                continue;
            }
            bool judge = folderProgram;
            if (!judge && comparablePath(m) != comparablePath(executable)) {
                const ModuleGroup group = classifyModule(m, folders, systemRoot);
                judge = group == Bin || group == Plugins || group == Qml
                    || QFileInfo::exists(QDir(folder).filePath(QFileInfo(m).fileName()));
            }
            add(m, judge);
        }
    }
}

bool isQtCore(const QString &path)
{
    const QString name = QFileInfo(path).fileName().toLower();
    for (const char *core : {"libqt5core.", "libqt6core.", "qt5core.", "qt6core.", "qt5cored.",
                             "qt6cored."})
        if (name.startsWith(QLatin1String(core)))
            return true;
    return false;
}

// The deployed program loaded its Qt and modules of other folders from the
// folder (its plugins) with no qt.conf beside it: that Qt looks for its
// plugins in its built-in folders first, where another Qt's may be.
bool lacksQtConf(const QString &program, const QString &folder, const QStringList &modules)
{
    if (!qtConfNeeded())
        return false;
    const QString programFolder = comparablePath(QFileInfo(program).absolutePath());
    QString coreFolder;
    for (const QString &m : modules)
        if (isBelow(folder, m) && isQtCore(m))
            coreFolder = comparablePath(QFileInfo(m).absolutePath());
    if (coreFolder.isEmpty())
        return false;
    bool plugins = false;
    for (const QString &m : modules) {
        const QString at = comparablePath(QFileInfo(m).absolutePath());
        plugins = plugins || (isBelow(folder, m) && at != coreFolder && at != programFolder);
    }
    return plugins && !QFileInfo::exists(QFileInfo(program).absolutePath() + QStringLiteral("/qt.conf"));
}

// The names of the files below folder, at any depth.
QSet<QString> fileNamesBelow(const QString &folder)
{
    QSet<QString> names;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext())
        names.insert(QFileInfo(files.next()).fileName());
    return names;
}

// The module of needers (in their order) that asks the loader for module,
// and the name it asks for: the name module is asked for by, or its file
// name. Empty when none of them does.
QString neederOf(const QString &module, const QStringList &needers,
                 QHash<QString, QSet<QByteArray>> &needed, QByteArray &asked)
{
    const QByteArray names[] = {loaderName(module), QFile::encodeName(QFileInfo(module).fileName())};
    for (const QString &needer : needers) {
        if (needer == module)
            continue;
        auto it = needed.find(needer);
        if (it == needed.end())
            it = needed.insert(needer, neededLibraryNames({needer}));
        for (const QByteArray &name : names)
            if (it->contains(name)) {
                asked = name;
                return needer;
            }
    }
    return {};
}

QString endText(const WatchedRun &watched)
{
    return watched.exitSignal ? signalText(watched.exitSignal) : exitCodeText(watched.exitCode);
}

} // namespace

bool expectedLoaded(const QString &target, const QSet<QString> &used,
                    const QHash<QString, QByteArray> &libraryNames)
{
    const QString key = comparablePath(target);
    if (used.contains(key))
        return true;
    const QByteArray name = libraryNames.value(key);
    if (name.isEmpty())
        return false;
    const QString folder = comparablePath(QFileInfo(target).absolutePath());
    for (auto it = libraryNames.cbegin(); it != libraryNames.cend(); ++it)
        if (it.value() == name && used.contains(it.key())
            && comparablePath(QFileInfo(it.key()).absolutePath()) == folder)
            return true;
    return false;
}

VerifyFindings judgeRun(const VerifyRequest &request, const VerifyRecord &record)
{
    VerifyFindings findings;
    int failures = 0;
    const auto note = [&](const QString &text) { findings.lines.push_back({false, text}); };
    const auto say = [&](const QString &text) { findings.lines.push_back({true, text}); };
    const auto failure = [&](const QString &text) {
        say(text);
        ++failures;
    };
    const WatchedRun &watched = record.watched;
    const QString folder = canonicalOr(request.folder);
    const QString program = shown(request.program);

    // What the watch could not see is not checked: never a pass.
    const WatchGaps gaps = watchGaps(watched, request.program, false);
    QStringList gapLines = gaps.failures;
    if (!watched.childrenFollowed)
        gapLines.prepend(QStringLiteral("tracing is not allowed here: the processes ") + program
                         + QStringLiteral(" starts are not followed, the folder is not fully checked"));
    for (const QString &line : gapLines)
        say(line);

    if (!record.startFailure.isEmpty())
        failure(QStringLiteral("can not start ") + program + QStringLiteral(": ") + record.startFailure);

    // How it ended, unless the check ended it.
    const bool endedByItself = !record.stopped && !watched.timedOut && watched.exitStatusKnown;
    const bool endedEarly = endedByItself && record.startFailure.isEmpty()
        && (watched.exitSignal || watched.exitCode);
    const bool sameEnd = endedEarly && request.afterDeployment && request.deploymentExitKnown
        && request.deploymentExitCode == watched.exitCode
        && request.deploymentExitSignal == watched.exitSignal;
    if (sameEnd) {
        note(program + QStringLiteral(" ended with ") + endText(watched)
             + QStringLiteral(", as it did in the deployment's run: no failure of the folder"));
    } else if (endedEarly) {
        failure(program
                + (watched.ready ? QStringLiteral(" ended with ")
                                 : QStringLiteral(" ended before it was ready, with "))
                + endText(watched));
    }
    if ((endedEarly && !sameEnd) || !record.startFailure.isEmpty()) {
        // Where the loader met a file the check covered, the name the folder
        // lacks is the cause, not what the loader found in its place.
        QStringList tail;
        for (const QString &line : record.errorTail) {
            const QString covered = coveredFileLine(line, record.hiddenFiles, folder);
            if (covered.isEmpty())
                tail << line;
            else
                failure(covered);
        }
        if (!tail.isEmpty())
            say(QStringLiteral("the last lines of its error output:"));
        for (const QString &line : tail)
            say(QStringLiteral("  ") + line);
    }

    // Every module from the folder or the system.
    QStringList modules, judged, momentary;
    runModules(watched, record.ownExecutable, folder, request.folders, request.systemRoot,
               request.program, record.loadedAtEnd, modules, judged, momentary);
    for (const QString &m : momentary)
        if (!isBelow(folder, m) && !modules.contains(m))
            note(shown(m) + QStringLiteral(" was loaded for a moment only, and dropped before the "
                                           "run's last read: not judged"));
    for (const QString &m : momentary)
        if (!modules.contains(m))
            modules << m;
    QSet<QString> used; // the modules loaded, in the form paths are compared in
    for (const QString &m : modules)
        used.insert(comparablePath(m));
    // Sorted as a deployment sorts them: the folder's program is the
    // executable and the folder's files are what was deployed, so what they
    // need (by the names they ask for) is what a deployment takes along,
    // the base system left out.
    QStringList inFolder;
    for (const QString &m : judged)
        if (isBelow(folder, m))
            inFolder << m;
    const QVector<ClassifiedModule> classified =
        classifyModules(judged, request.folders, request.systemRoot, {}, {request.program}, inFolder);
    QStringList needers = inFolder; // the folder's own first
    for (const ClassifiedModule &m : classified)
        if (m.checked && m.group != System && !isBelow(folder, m.path))
            needers << m.path;
    QHash<QString, QSet<QByteArray>> needed;
    std::optional<QSet<QString>> folderNames;
    const QString systemFolder = canonicalOr(request.systemRoot);
    for (const ClassifiedModule &m : classified) {
        if (m.group == System || isBelow(folder, m.path))
            continue;
        // A library of the system's folder that nothing of Qt's or the
        // program's needs (one the system's libraries open by themselves,
        // as libX11 opens libXcursor) is left there by a deployment too.
        if (m.group == Other && !m.checked && !request.systemRoot.isEmpty()
            && isBelow(systemFolder, m.path)) {
            note(shown(m.path)
                 + QStringLiteral(" was loaded from the system's library folder; nothing deployed needs it"));
            continue;
        }
        // One that what is deployed needs under a name the folder lacks:
        // the folder is short of it, wherever the loader found it. (Under
        // a name the folder holds, the loader did not look there.)
        QByteArray asked;
        const QString needer = m.checked ? neederOf(m.path, needers, needed, asked) : QString();
        if (!needer.isEmpty() && !folderNames)
            folderNames = fileNamesBelow(folder);
        const QString name = QFile::decodeName(asked);
        if (!needer.isEmpty() && !folderNames->contains(name))
            failure(name + QStringLiteral(", which ") + shown(needer)
                    + QStringLiteral(" needs, is not in the folder (loaded from ") + shown(m.path)
                    + QLatin1Char(')'));
        else
            failure(shown(m.path) + QStringLiteral(" was loaded from outside the folder"));
    }

    // What the program imports, loaded. (One the folder holds was only not
    // reached: the loader stopped at another.)
    if (record.startFailure.isEmpty())
        for (const QString &name : record.importsNotLoaded)
            if (!QFileInfo::exists(QDir(folder).filePath(name)))
                failure(name + QStringLiteral(", which ") + program
                        + QStringLiteral(" imports, is not in the folder and was not loaded"));

    // Qt WebEngine reads its resources only once a page is shown, and its
    // helper runs only then: a folder that lacks them fails later, where the
    // check may not wait for it.
    for (const QString &m : modules) {
        if (!isWebEngineCore(m) || !isBelow(folder, m))
            continue;
        for (const QString &needed : webEngineFilesNeeded()) {
            const QString path = QDir(folder).filePath(needed);
            if (!QFileInfo::exists(path))
                failure(shown(path) + QStringLiteral(" is missing from the folder (Qt WebEngine needs it)"));
        }
        break;
    }

    if (lacksQtConf(request.program, folder, modules))
        failure(program + QStringLiteral(" loaded its Qt and plugins from the folder, but has no "
                                         "qt.conf beside it: that Qt looks in its built-in folders "
                                         "first, where another Qt's plugins may be"));

    // Every Qt file it read from the folder, none from the source's Qt.
    QSet<QString> opened;
    QVector<DataFolderRead> dataRead;
    if (watched.openedFilesRecorded) {
        QStringList read;
        for (const NativeString &file : watched.openedFiles) {
            const QString path = fromNative(file);
            opened.insert(comparablePath(path));
            // Out of sight of the run: the name was tried, nothing found.
            if (!isUnderAny(record.hiddenFolders, path))
                read << path;
        }
        const QSet<QString> mapped(modules.cbegin(), modules.cend());
        for (const ExtraFile &file : readFilesToDeploy(read, mapped, request.folders, request.systemRoot))
            if (!isBelow(folder, file.source))
                failure(shown(file.source) + QStringLiteral(" was read from outside the folder"));
        // Data read outside the folder, Qt's folders and the system's, as a
        // deployment names it: the program's own business, no failure.
        QStringList data;
        for (const QString &path : read)
            if (!record.hiddenFiles.contains(path))
                data << path;
        const QtFolders &qt = request.folders;
        dataRead = dataReadElsewhere(data, mapped, qt.configured(),
                                     {folder, qt.bin, qt.plugins, qt.root, qt.qml, record.scratch},
                                     canonicalOr(QDir::homePath()));
    } else {
        note(QStringLiteral("only mapped files were checked: the files the program opened are not known"));
    }

    // What the deployment's run loaded or read, and this one did not. Not
    // at its place: a failure. At its place and opened, but not loaded: a
    // failure (what it needs is missing). Never opened: this run took
    // another path; after an early end, one line counts them.
    QStringList notLoaded;
    const auto missing = [&](const QHash<QString, QString> &expected, bool files) {
        QStringList targets = expected.keys();
        targets.sort();
        for (const QString &target : targets) {
            if ((files ? opened.contains(comparablePath(target))
                       : expectedLoaded(target, used, record.libraryNames))
                || (files && !watched.openedFilesRecorded))
                continue;
            const QString source = shown(expected.value(target));
            if (!QFileInfo::exists(target)) {
                failure(shown(target) + QStringLiteral(" is missing from the folder (") + source
                        + QStringLiteral(" was deployed there)"));
            } else if ((endedEarly && !sameEnd) || !record.startFailure.isEmpty()) {
                notLoaded << shown(target); // the end is the cause: one line for all
            } else if (!files && watched.openedFilesRecorded && opened.contains(comparablePath(target))) {
                failure(shown(target) + QStringLiteral(" was opened but not loaded (what it needs is "
                                                       "missing?), though the deployment's run loaded ")
                        + source);
            } else if (watched.openedFilesRecorded) {
                note(shown(target) + (files ? QStringLiteral(" was not read") : QStringLiteral(" was not loaded"))
                     + QStringLiteral(" (the deployment's run ") + (files ? QStringLiteral("read ") : QStringLiteral("loaded "))
                     + source + QStringLiteral("): the run took another path"));
            } else {
                failure(shown(target) + (files ? QStringLiteral(" was not read") : QStringLiteral(" was not loaded"))
                        + QStringLiteral(", though the deployment's run ")
                        + (files ? QStringLiteral("read ") : QStringLiteral("loaded ")) + source);
            }
        }
    };
    const auto countOf = [](int n) { return QString::number(n) + (n == 1 ? QStringLiteral(" file") : QStringLiteral(" files")); };
    missing(request.expectedModules, false);
    missing(request.expectedFiles, true);
    if (!notLoaded.isEmpty()) {
        QString named = notLoaded.mid(0, kNamedNotLoaded).join(QStringLiteral(", "));
        if (notLoaded.size() > kNamedNotLoaded)
            named += QStringLiteral(" and ") + QString::number(notLoaded.size() - kNamedNotLoaded)
                + QStringLiteral(" more");
        const QString line = countOf(int(notLoaded.size()))
            + QStringLiteral(" that the deployment's run used, at their places, were not used before it ended: ")
            + named;
        if (failures)
            say(line);
        else
            failure(line);
    }

    if (watched.timedOut) {
        int waitedFor = 0;
        for (auto it = request.expectedModules.cbegin(); it != request.expectedModules.cend(); ++it)
            if (!expectedLoaded(it.key(), used, record.libraryNames) && QFileInfo::exists(it.key()))
                ++waitedFor;
        if (waitedFor)
            note(QStringLiteral("waited ") + seconds(record.limitMs) + QStringLiteral(" s, the time limit, for ")
                 + QString::number(waitedFor)
                 + (waitedFor == 1 ? QStringLiteral(" expected module") : QStringLiteral(" expected modules"))
                 + QStringLiteral(" that the run did not load"));
        if (!watched.ready)
            note(program + QStringLiteral(" did not become ready within the time limit: what it loaded "
                                          "until then was checked"));
    }
    if (modules.isEmpty() && failures == 0 && gapLines.isEmpty())
        failure(QStringLiteral("no module of ") + program + QStringLiteral(" was seen"));

    // What was not seen may be the cause of what was found: the check is
    // incomplete.
    if (!gapLines.isEmpty()) {
        if (failures)
            say(QString::number(failures) + (failures == 1 ? QStringLiteral(" failure") : QStringLiteral(" failures"))
                + QStringLiteral(" found, in a run the watch did not see whole: the check of ")
                + shown(folder) + QStringLiteral(" is incomplete"));
        findings.status = ExitWatchFailed;
        return findings;
    }
    if (failures) {
        say(QString::number(failures) + (failures == 1 ? QStringLiteral(" failure: ") : QStringLiteral(" failures: "))
            + shown(folder) + QStringLiteral(" does not run alone"));
        findings.status = ExitNotAlone;
        return findings;
    }
    note(QStringLiteral("ran alone for ") + seconds(record.elapsedMs) + QStringLiteral(" s: ")
         + QString::number(modules.size())
         + QStringLiteral(" modules, every one from the folder or the system")
         + (dataRead.isEmpty() ? QString()
                               : QStringLiteral("; read ") + dataReadCounts(dataRead)
                                   + QStringLiteral(", not in the folder")));
    findings.status = ExitDeployed;
    return findings;
}
