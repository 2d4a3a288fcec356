#include "verifyjudge.h"

#include "classification.h"
#include "exitcodes.h"
#include "nativestring.h"
#include "pathcompare.h"
#include "runview.h"
#include "verifystart.h"
#include "webengine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace {

// After an early end, the modules not loaded are named up to this many.
constexpr int kNamedNotLoaded = 5;

QString shown(const QString &path)
{
    return shownPath(path);
}

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

QString endText(const WatchedRun &watched)
{
    return watched.exitSignal ? signalText(watched.exitSignal) : exitCodeText(watched.exitCode);
}

// The findings so far, and how many of them are failures.
struct Judging
{
    const VerifyRequest &request;
    const VerifyRecord &record;
    const RunView &view;
    VerifyFindings findings;
    int failures = 0;

    void note(const QString &text) { findings.lines.push_back({false, text}); }
    void say(const QString &text) { findings.lines.push_back({true, text}); }
    void failure(const QString &text)
    {
        say(text);
        ++failures;
    }
    bool inFolder(const QString &path) const { return record.facts.files.contains(comparablePath(path)); }
};

// The module of needers (in their order) that asks the loader for module,
// and the name it asks for: the name module is asked for by, or its file
// name. Empty when none of them does.
QString neederOf(const QString &module, const QStringList &needers, const FolderFacts &facts,
                 QByteArray &asked)
{
    const QByteArray names[] = {facts.askedAs.value(comparablePath(module)),
                                QFile::encodeName(QFileInfo(module).fileName())};
    for (const QString &needer : needers) {
        if (needer == module)
            continue;
        const QSet<QByteArray> needed = facts.needed.value(comparablePath(needer));
        for (const QByteArray &name : names)
            if (!name.isEmpty() && needed.contains(name)) {
                asked = name;
                return needer;
            }
    }
    return {};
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

// What the watch could not see.
void watchGapsSeen(Judging &j)
{
    for (const QString &line : j.view.gapLines)
        j.say(line);
}

// The program could not be started.
void startFailed(Judging &j)
{
    if (!j.record.startFailure.isEmpty())
        j.failure(QStringLiteral("can not start ") + j.view.program + QStringLiteral(": ")
                  + j.record.startFailure);
}

// How it ended, unless the check ended it; after an early end, its last
// words.
void endedEarly(Judging &j)
{
    const WatchedRun &watched = j.record.watched;
    if (j.view.notReadyFromSource) {
        j.note(j.view.program + QStringLiteral(" ended before it was ready, with ") + endText(watched)
               + QStringLiteral("; the deployment's run on this desktop, from the program's source, did "
                                "not get ready either: no failure of the folder"));
    } else if (j.view.sameEnd) {
        j.note(j.view.program + QStringLiteral(" ended with ") + endText(watched)
               + QStringLiteral(", as it did in the deployment's run: no failure of the folder"));
    } else if (j.view.endedEarly) {
        j.failure(j.view.program
                  + (watched.ready ? QStringLiteral(" ended with ")
                                   : QStringLiteral(" ended before it was ready, with "))
                  + endText(watched));
    }
    if (!j.view.failedEarly)
        return;
    // Where the loader met a file the check covered, the name the folder
    // lacks is the cause, not what the loader found in its place.
    QStringList tail;
    for (const QString &line : j.record.errorTail) {
        const QString covered = coveredFileLine(line, j.record.hiddenFiles, j.record.facts);
        if (covered.isEmpty())
            tail << line;
        else
            j.failure(covered);
    }
    if (!tail.isEmpty())
        j.say(QStringLiteral("the last lines of its error output:"));
    for (const QString &line : tail)
        j.say(QStringLiteral("  ") + line);
}

// What the program loaded for a moment only, from outside the folder.
void loadedForAMoment(Judging &j)
{
    for (const QString &m : j.view.momentary)
        if (!isBelow(j.view.folder, m))
            j.note(shown(m) + QStringLiteral(" was loaded for a moment only, and dropped before the "
                                             "run's last read: not judged"));
}

// Every judged module from the folder or the system.
void loadedFromOutside(Judging &j)
{
    const FolderFacts &facts = j.record.facts;
    const QString &folder = j.view.folder;
    QStringList needers = j.view.inFolder; // the folder's own first
    for (const ClassifiedModule &m : facts.sorted)
        if (m.checked && m.group != System && !isBelow(folder, m.path))
            needers << m.path;
    for (const ClassifiedModule &m : facts.sorted) {
        if (m.group == System || isBelow(folder, m.path))
            continue;
        // A library of the system's folder that nothing of Qt's or the
        // program's needs (one the system's libraries open by themselves,
        // as libX11 opens libXcursor) is left there by a deployment too.
        if (m.group == Other && !m.checked && !j.request.systemRoot.isEmpty()
            && isBelow(facts.systemFolder, m.path)) {
            j.note(shown(m.path)
                   + QStringLiteral(" was loaded from the system's library folder; nothing deployed needs it"));
            continue;
        }
        // One the check left in sight for the system's modules that need
        // it, and that one of them loaded first: the folder's copy waits for
        // a run where the system's module is not there.
        if (j.record.keptInSight.contains(m.path)) {
            j.note(shown(m.path) + QStringLiteral(" was loaded from the system's folder, where the check "
                                                  "left it for the system's modules that need it"));
            continue;
        }
        // One that what is deployed needs under a name the folder lacks:
        // the folder is short of it, wherever the loader found it. (Under
        // a name the folder holds, the loader did not look there.)
        QByteArray asked;
        const QString needer = m.checked ? neederOf(m.path, needers, facts, asked) : QString();
        const QString name = QFile::decodeName(asked);
        if (!needer.isEmpty() && !facts.names.contains(name))
            j.failure(name + QStringLiteral(", which ") + shown(needer)
                      + QStringLiteral(" needs, is not in the folder (loaded from ") + shown(m.path)
                      + QLatin1Char(')'));
        else
            j.failure(shown(m.path) + QStringLiteral(" was loaded from outside the folder"));
    }
}

// A launcher of the folder (a script, a small program) whose application,
// the program of the run on Qt, lies outside it.
void applicationInFolder(Judging &j)
{
    if (j.view.applicationOutside)
        j.failure(j.view.program + QStringLiteral(" starts ") + shown(j.view.application)
                  + QStringLiteral(", which lies outside the folder: the folder does not hold the program "
                                   "it starts"));
}

// What the program imports, loaded. (One the folder holds was only not
// reached: the loader stopped at another; so was one of the system's own,
// below the system root, which no folder holds.)
void importsLoaded(Judging &j)
{
    if (!j.record.startFailure.isEmpty())
        return;
    for (const QString &name : j.record.importsNotLoaded)
        if (!j.inFolder(QDir(j.view.folder).filePath(name)) && !j.record.facts.importsInSystem.contains(name))
            j.failure(name + QStringLiteral(", which ") + j.view.program
                      + QStringLiteral(" imports, is not in the folder and was not loaded"));
}

// Qt WebEngine reads its resources only once a page is shown, and its
// helper runs only then: a folder that lacks them fails later, where the
// check may not wait for it.
void webEngineWhole(Judging &j)
{
    if (j.record.otherDesktop)
        return; // said of the first run
    for (const QString &m : j.view.modules) {
        if (!isWebEngineCore(m) || !isBelow(j.view.folder, m))
            continue;
        for (const QString &needed : webEngineFilesNeeded()) {
            const QString path = QDir(j.view.folder).filePath(needed);
            if (!j.inFolder(path))
                j.failure(shown(path) + QStringLiteral(" is missing from the folder (Qt WebEngine needs it)"));
        }
        break;
    }
}

// The deployed program loaded its Qt and modules of other folders from the
// folder (its plugins) with no qt.conf beside it: that Qt looks for its
// plugins in its built-in folders first, where another Qt's may be.
void qtConfBeside(Judging &j)
{
    if (!qtConfNeeded() || j.record.otherDesktop)
        return;
    const QString &folder = j.view.folder;
    // Of the application: a launcher's, in a sub-folder, has its own.
    const QString programFolder = comparablePath(QFileInfo(j.view.application).absolutePath());
    QString coreFolder;
    for (const QString &m : j.view.modules)
        if (isBelow(folder, m) && isQtCore(m))
            coreFolder = comparablePath(QFileInfo(m).absolutePath());
    if (coreFolder.isEmpty())
        return;
    bool plugins = false;
    for (const QString &m : j.view.modules) {
        const QString at = comparablePath(QFileInfo(m).absolutePath());
        plugins = plugins || (isBelow(folder, m) && at != coreFolder && at != programFolder);
    }
    if (plugins && !j.inFolder(QFileInfo(j.view.application).absolutePath() + QStringLiteral("/qt.conf")))
        j.failure(shown(j.view.application) + QStringLiteral(" loaded its Qt and plugins from the folder, but has no "
                                                  "qt.conf beside it: that Qt looks in its built-in folders "
                                                  "first, where another Qt's plugins may be"));
}

// Every Qt file it read from the folder, none from the source's Qt.
void qtFilesRead(Judging &j)
{
    if (!j.record.watched.openedFilesRecorded) {
        j.note(QStringLiteral("only mapped files were checked: the files the program opened are not known"));
        return;
    }
    for (const QString &source : j.record.facts.readToDeploy)
        if (!isBelow(j.view.folder, source))
            j.failure(shown(source) + QStringLiteral(" was read from outside the folder"));
}

// A file of the folder whose source the run opened (or tried to, or started
// as a program) by its absolute path, out of sight as it was: the program would take the source,
// where it is, not the folder's copy. (A library directly in the bin folder
// or the system's is what the loader looks for by name: the judgements of
// the modules say what the folder lacks.)
void sourcesOpened(Judging &j)
{
    if (!j.record.watched.openedFilesRecorded)
        return;
    const QString bin = comparablePath(QDir::cleanPath(j.request.folders.bin));
    const QString system = comparablePath(j.record.facts.systemFolder);
    QSet<QString> hidden;
    for (const QString &file : j.record.hiddenFiles)
        hidden.insert(comparablePath(file));
    QSet<QString> said;
    for (const QHash<QString, QString> *expected :
         {&j.request.expectedModules, &j.request.expectedFiles, &j.request.placedPrograms}) {
        QStringList targets = expected->keys();
        targets.sort();
        for (const QString &target : targets) {
            const QString source = expected->value(target);
            const QString key = comparablePath(source);
            const QString at = comparablePath(QFileInfo(source).absolutePath());
            if (!j.view.opened.contains(key) || said.contains(key) || at == bin || at == system)
                continue;
            bool outOfSight = hidden.contains(key);
            for (const QString &folder : j.record.hiddenFolders)
                outOfSight = outOfSight || isBelow(folder, source);
            if (!outOfSight)
                continue;
            said.insert(key);
            j.failure(j.view.program + QStringLiteral(" opens ") + shown(source)
                      + QStringLiteral(" by its absolute path; the folder's copy ") + shown(target)
                      + QStringLiteral(" is not used"));
        }
    }
}

// What the deployment's run read beside a deployed plugin, in the folder.
void filesBesidePlugins(Judging &j)
{
    if (j.record.otherDesktop)
        return; // said of the first run
    QStringList targets = j.request.filesBeside.keys();
    targets.sort();
    for (const QString &target : targets)
        if (!j.inFolder(target))
            j.failure(shown(target) + QStringLiteral(" is missing from the folder (the deployment's run read ")
                      + shown(j.request.filesBeside.value(target)) + QLatin1Char(')'));
}

// Every name the folder's file at target asks the loader for is loaded, or
// a file of the folder holds it: nothing it needs is missing.
bool everythingNeededThere(const Judging &j, const QString &target)
{
    const auto needed = j.record.facts.needed.constFind(comparablePath(target));
    if (needed == j.record.facts.needed.cend())
        return false; // not known: no excuse
    QSet<QByteArray> loaded;
    for (const QString &m : j.view.modules) {
        loaded.insert(QFile::encodeName(QFileInfo(m).fileName()));
        const QByteArray name = j.record.facts.askedAs.value(comparablePath(m));
        if (!name.isEmpty())
            loaded.insert(name);
    }
    for (const QByteArray &name : *needed)
        if (!loaded.contains(name) && !j.record.facts.names.contains(QFile::decodeName(name)))
            return false;
    return true;
}

// What the deployment's run loaded or read, and this one did not. Not at
// its place: a failure. At its place and opened, but not loaded: a failure
// (what it needs is missing). Never opened: this run took another path;
// after an early end, one line counts them.
void expectedUsed(Judging &j)
{
    const WatchedRun &watched = j.record.watched;
    QStringList notLoaded;
    const auto missing = [&](const QHash<QString, QString> &expected, bool files) {
        QStringList targets = expected.keys();
        targets.sort();
        for (const QString &target : targets) {
            if ((files ? j.view.opened.contains(comparablePath(target))
                       : expectedLoaded(target, j.view.used, j.record.facts.askedAs))
                || (files && !watched.openedFilesRecorded) || j.record.keptInSight.contains(expected.value(target)))
                continue;
            const QString source = shown(expected.value(target));
            if (!j.inFolder(target)) {
                j.failure(shown(target) + QStringLiteral(" is missing from the folder (") + source
                          + QStringLiteral(" was deployed there)"));
            } else if (j.view.failedEarly) {
                notLoaded << shown(target); // the end is the cause: one line for all
            } else if (!files && watched.openedFilesRecorded && j.view.opened.contains(comparablePath(target))
                       && everythingNeededThere(j, target)) {
                // Loaded and dropped again between two reads (a library
                // that another tries, as NSS tries its token modules).
                j.note(shown(target) + QStringLiteral(" was opened but not seen loaded, with everything it "
                                                      "needs there: loaded for a moment only"));
            } else if (!files && watched.openedFilesRecorded && j.view.opened.contains(comparablePath(target))) {
                j.failure(shown(target) + QStringLiteral(" was opened but not loaded (what it needs is "
                                                         "missing?), though the deployment's run loaded ")
                          + source);
            } else if (watched.openedFilesRecorded) {
                j.note(shown(target) + (files ? QStringLiteral(" was not read") : QStringLiteral(" was not loaded"))
                       + QStringLiteral(" (the deployment's run ") + (files ? QStringLiteral("read ") : QStringLiteral("loaded "))
                       + source + QStringLiteral("): the run took another path"));
            } else {
                j.failure(shown(target) + (files ? QStringLiteral(" was not read") : QStringLiteral(" was not loaded"))
                          + QStringLiteral(", though the deployment's run ")
                          + (files ? QStringLiteral("read ") : QStringLiteral("loaded ")) + source);
            }
        }
    };
    const auto countOf = [](int n) { return QString::number(n) + (n == 1 ? QStringLiteral(" file") : QStringLiteral(" files")); };
    missing(j.request.expectedModules, false);
    missing(j.request.expectedFiles, true);
    if (notLoaded.isEmpty())
        return;
    QString named = notLoaded.mid(0, kNamedNotLoaded).join(QStringLiteral(", "));
    if (notLoaded.size() > kNamedNotLoaded)
        named += QStringLiteral(" and ") + QString::number(notLoaded.size() - kNamedNotLoaded)
            + QStringLiteral(" more");
    const QString line = countOf(int(notLoaded.size()))
        + QStringLiteral(" that the deployment's run used, at their places, were not used before it ended: ")
        + named;
    if (j.failures)
        j.say(line);
    else
        j.failure(line);
}

// The plugin the desktop is for, from the folder: not there, or there and
// opened but not loaded, the desktop goes without it (Qt falls back, or
// gives up without a platform).
void desktopPluginLoaded(Judging &j)
{
    const QString &plugin = j.record.desktopPlugin;
    // One the run must load anyway is judged as such.
    if (plugin.isEmpty() || j.view.used.contains(comparablePath(plugin))
        || j.request.expectedModules.contains(plugin))
        return;
    const QString desktop = desktopName(j.record.desktop);
    if (!j.inFolder(plugin))
        j.failure(shown(plugin) + QStringLiteral(" is missing from the folder (") + desktop
                  + QStringLiteral(" needs it)"));
    else if (j.view.failedEarly || j.view.notReadyFromSource)
        return; // the end is the cause
    else if (j.record.watched.openedFilesRecorded && j.view.opened.contains(comparablePath(plugin)))
        j.failure(shown(plugin) + QStringLiteral(" was opened but not loaded (what it needs is missing?): ")
                  + desktop + QStringLiteral(" goes without it"));
    else
        j.note(shown(plugin) + QStringLiteral(" was not loaded: the run took another path"));
}

// The time limit came first: what it was waited for.
void timeLimit(Judging &j)
{
    if (!j.record.watched.timedOut)
        return;
    int waitedFor = 0;
    for (auto it = j.request.expectedModules.cbegin(); it != j.request.expectedModules.cend(); ++it)
        if (!expectedLoaded(it.key(), j.view.used, j.record.facts.askedAs) && j.inFolder(it.key())
            && !j.record.keptInSight.contains(it.value()))
            ++waitedFor;
    if (waitedFor)
        j.note(QStringLiteral("waited ") + seconds(j.record.limitMs) + QStringLiteral(" s, the time limit, for ")
               + QString::number(waitedFor)
               + (waitedFor == 1 ? QStringLiteral(" expected module") : QStringLiteral(" expected modules"))
               + QStringLiteral(" that the run did not load"));
    if (!j.record.watched.ready)
        j.note(j.view.program + QStringLiteral(" did not become ready within the time limit: what it loaded "
                                               "until then was checked"));
}

// A run of which nothing was seen proves nothing.
void somethingSeen(Judging &j)
{
    if (j.view.modules.isEmpty() && j.failures == 0 && j.view.gapLines.isEmpty())
        j.failure(QStringLiteral("no module of ") + j.view.program + QStringLiteral(" was seen"));
}

struct Judgement
{
    const char *name;
    void (*judge)(Judging &);
};

const Judgement kJudgements[] = {
    {"watch gaps", watchGapsSeen},
    {"start", startFailed},
    {"early end", endedEarly},
    {"application in the folder", applicationInFolder},
    {"loaded for a moment", loadedForAMoment},
    {"loaded from outside", loadedFromOutside},
    {"imports", importsLoaded},
    {"Qt WebEngine whole", webEngineWhole},
    {"qt.conf beside", qtConfBeside},
    {"Qt files read", qtFilesRead},
    {"sources opened", sourcesOpened},
    {"files beside plugins", filesBesidePlugins},
    {"expected used", expectedUsed},
    {"desktop's plugin", desktopPluginLoaded},
    {"time limit", timeLimit},
    {"something seen", somethingSeen},
};

} // namespace

bool expectedLoaded(const QString &target, const QSet<QString> &used,
                    const QHash<QString, QByteArray> &askedAs)
{
    const QString key = comparablePath(target);
    if (used.contains(key))
        return true;
    const QByteArray name = askedAs.value(key);
    if (name.isEmpty())
        return false;
    const QString folder = comparablePath(QFileInfo(target).absolutePath());
    for (auto it = askedAs.cbegin(); it != askedAs.cend(); ++it)
        if (it.value() == name && used.contains(it.key())
            && comparablePath(QFileInfo(it.key()).absolutePath()) == folder)
            return true;
    return false;
}

QStringList judgementNames()
{
    QStringList names;
    for (const Judgement &judgement : kJudgements)
        names << QString::fromLatin1(judgement.name);
    return names;
}

JudgedRun judgeStart(const VerifyRequest &request, const VerifyRecord &record)
{
    const RunView view = viewRun(request, record);
    Judging j{request, record, view, {}, 0};
    for (const Judgement &judgement : kJudgements)
        judgement.judge(j);
    JudgedRun judged;
    judged.findings = j.findings;
    judged.failures = j.failures;
    judged.incomplete = !view.gapLines.isEmpty();
    judged.folder = shown(view.folder);
    judged.elapsedMs = record.elapsedMs;
    judged.modules = view.used;
    judged.dataRead = record.facts.dataRead;
    return judged;
}

VerifyFindings judgeRun(const VerifyRequest &request, const VerifyRecord &record)
{
    const JudgedRun judged = judgeStart(request, record);
    VerifyFindings findings = judged.findings;
    const VerifyFindings closing = verdictOf({judged}, {record.desktop});
    findings.lines += closing.lines;
    findings.status = closing.status;
    return findings;
}

// What was not seen may be the cause of what was found: the check is
// incomplete.
VerifyFindings verdictOf(const QVector<JudgedRun> &runs, const QList<Desktop> &desktops)
{
    VerifyFindings findings;
    int failures = 0;
    bool incomplete = false;
    qint64 elapsed = 0;
    QSet<QString> modules;
    for (const JudgedRun &run : runs) {
        failures += run.failures;
        incomplete = incomplete || run.incomplete;
        elapsed += run.elapsedMs;
        modules += run.modules;
    }
    const QString folder = runs.isEmpty() ? QString() : runs.first().folder;
    const auto failuresText = [](int n) {
        return QString::number(n) + (n == 1 ? QStringLiteral(" failure") : QStringLiteral(" failures"));
    };
    if (incomplete) {
        if (failures)
            findings.lines.push_back({true, failuresText(failures)
                                                + QStringLiteral(" found, in a run the watch did not see "
                                                                 "whole: the check of ")
                                                + folder + QStringLiteral(" is incomplete")});
        findings.status = ExitWatchFailed;
        return findings;
    }
    if (failures) {
        findings.lines.push_back({true, failuresText(failures) + QStringLiteral(": ") + folder
                                            + QStringLiteral(" does not run alone")});
        findings.status = ExitNotAlone;
        return findings;
    }
    const QVector<DataFolderRead> dataRead = runs.isEmpty() ? QVector<DataFolderRead>() : runs.first().dataRead;
    findings.lines.push_back(
        {false, QStringLiteral("ran alone on ") + desktopList(desktops) + QStringLiteral(" for ")
                    + seconds(elapsed) + QStringLiteral(" s: ") + QString::number(modules.size())
                    + QStringLiteral(" modules, every one from the folder or the system")
                    + (dataRead.isEmpty() ? QString()
                                          : QStringLiteral("; read ") + dataReadCounts(dataRead)
                                              + QStringLiteral(", not in the folder"))});
    findings.status = ExitDeployed;
    return findings;
}
