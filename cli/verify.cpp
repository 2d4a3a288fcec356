/*
 * Starts a deployed program with its source Qt out of sight, watches what it loads and reads, and
 * reports whatever did not come from its folder or the system. The work is described by a
 * VerifyRequest, made from a deployment's plan or from the command line and a saved list. Its
 * expected modules and files map the place in the folder to the source deployed there, so the
 * request's folder has to be set before they are added. verifyFolder then starts, watches and
 * judges, counting failures as it goes, so one check can report several.
 */
#include "verify.h"

#include "classification.h"
#include "deploy.h"
#include "exitcodes.h"
#include "nativestring.h"
#include "options.h"
#include "pathcompare.h"
#include "programlookup.h"
#include "qmlmodules.h"
#include "qtpaths.h"
#include "readfiles.h"
#include "verifystart.h"
#include "watch.h"
#include "webengine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QTemporaryDir>

namespace {

// Without a limit of its own, a program that never becomes ready is watched
// this long.
constexpr unsigned kDefaultTimeoutMs = 60000;
// The lines of the program's error output shown when it ended too soon.
constexpr int kTailLines = 10;

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Links are resolved so that a folder named through a link still matches modules given by their
// real location. A path that does not exist has no canonical form and falls back to the cleaned
// absolute one. An empty path becomes the current folder, so callers have to test for empty
// themselves.
QString canonicalOr(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

bool isBelow(const QString &folder, const QString &path)
{
    return isInDirectory(folder, path);
}

// The folder itself counts as well as what lies below it.
bool isUnderAny(const QStringList &folders, const QString &path)
{
    for (const QString &folder : folders)
        if (comparablePath(folder) == comparablePath(path) || isBelow(folder, path))
            return true;
    return false;
}

// The modules of the program's run: the starter's own image left out.
QStringList runModules(const WatchedRun &watched, const QString &ownExecutable)
{
    QStringList paths;
    // Images of one run share many libraries; each path is kept once, in the order first seen, so
    // that it is judged and counted once.
    QSet<QString> seen;
    const auto add = [&](const ModuleList &modules) {
        for (const NativeString &m : modules) {
            const QString path = fromNative(m);
            if (!seen.contains(path)) {
                seen.insert(path);
                paths << path;
            }
        }
    };
    // Without a record for each image the starter can not be told apart, and the whole list is
    // taken.
    if (watched.images.empty()) {
        add(watched.modules);
        return paths;
    }
    // The starter's modules are not the program's, and would be judged as if the program had
    // loaded them. An empty ownExecutable means there is no such image to leave out.
    for (const WatchedRun::Image &image : watched.images)
        if (ownExecutable.isEmpty()
            || comparablePath(fromNative(image.executable)) != comparablePath(ownExecutable))
            add(image.modules);
    return paths;
}

// One decimal: 1234 ms gives "1.2".
QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

} // namespace

// Where a module lies in the deployed folder, or empty when it has no place there. The
// expectations are keyed by this path, so it has to agree with where the deployment copies: a
// different answer would report a deployed module as missing.
QString deployedTarget(const ClassifiedModule &module, const QString &root,
                       const QtFolders &folders)
{
    if (module.group == Qml) {
        const QString folder = qmlTargetFolder(module.path, folders, root);
        return folder.isEmpty() ? QString()
                                : folder + QLatin1Char('/') + QFileInfo(module.path).fileName();
    }
    // The plugins folder is passed on for plugins alone; for the other groups moduleTargetFolder
    // gets an empty one.
    const QString plugins = module.group == Plugins ? folders.plugins : QString();
    const QString name = deployedFileName(module.path);
    if (name.isEmpty())
        return {};
    return QDir(moduleTargetFolder(module.path, root, plugins, false)).filePath(name);
}

VerifyRequest requestAfterDeployment(const QString &executable, const QStringList &arguments,
                                     const QString &root, const QtFolders &folders,
                                     const QString &systemRoot,
                                     const QVector<ClassifiedModule> &modules,
                                     const QVector<ExtraFile> &extra, unsigned timeoutMs)
{
    VerifyRequest request;
    // The folder comes first because the program's path and each target below are built from it.
    request.folder = canonicalOr(root);
    request.program = QDir(request.folder).filePath(QFileInfo(executable).fileName());
    request.arguments = arguments;
    request.folders = folders;
    request.systemRoot = systemRoot;
    request.timeoutMs = timeoutMs;
    request.deployedSources << executable;
    // Modules that were not checked give neither a source nor an expectation. A checked module
    // without a target still counts as a deployed source, but nothing is expected for it.
    for (const ClassifiedModule &m : modules) {
        if (!m.checked)
            continue;
        request.deployedSources << m.path;
        const QString target = deployedTarget(m, request.folder, request.folders);
        if (!target.isEmpty())
            request.expectedModules.insert(target, m.path);
    }
    for (const ExtraFile &file : extra) {
        request.deployedSources << file.source;
        // Executables are looked for among the loaded modules, other files among the opened ones.
        // With the folder /srv/app, a plain file with the target translations/qt_de.qm is expected
        // as /srv/app/translations/qt_de.qm.
        const QString target = QDir::cleanPath(QDir(request.folder).filePath(file.target));
        (file.executable ? request.expectedModules : request.expectedFiles).insert(target, file.source);
    }
    return request;
}

// Narrows the expectations to what the deployment's run used itself. A file deployed for another
// reason, such as a plugin Qt loads on demand, would otherwise fail the check for not being used.
// The comparison is by source, the hash's value, since that run loaded the sources and not their
// copies. deployedSources stays whole.
void keepWhatTheRunUsed(VerifyRequest &request, const WatchedRun &run)
{
    QSet<QString> read, loaded;
    for (const NativeString &file : run.openedFiles)
        read.insert(comparablePath(fromNative(file)));
    for (const NativeString &module : run.modules)
        loaded.insert(comparablePath(fromNative(module)));
    // erase already returns the next entry, so the loop header does not advance. A run without
    // recorded opened files leaves no expected file.
    for (auto it = request.expectedFiles.begin(); it != request.expectedFiles.end();)
        it = read.contains(comparablePath(it.value())) ? std::next(it) : request.expectedFiles.erase(it);
    for (auto it = request.expectedModules.begin(); it != request.expectedModules.end();)
        it = loaded.contains(comparablePath(it.value())) ? std::next(it)
                                                          : request.expectedModules.erase(it);
}

// Adds the checked modules of a saved list to the request, whose folder and folders have to be set
// already. Entries are added while reading, so after a false result the request may hold part of
// the list and must not be used.
bool addExpectedFromList(const QString &listFile, VerifyRequest &request, QString &reason)
{
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("can not read the list ") + shown(listFile);
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()
        || !document.object().value(QStringLiteral("modules")).isArray()) {
        reason = QStringLiteral("not a module list of vantrell-deploy --list: ") + shown(listFile);
        return false;
    }
    const QJsonArray modules = document.object().value(QStringLiteral("modules")).toArray();
    for (const QJsonValue &value : modules) {
        const QJsonObject entry = value.toObject();
        ModuleGroup group;
        const QString path = QDir::fromNativeSeparators(entry.value(QStringLiteral("path")).toString());
        // One entry without a path or with an unknown group rejects the whole list. An entry that
        // is no object reads as an empty one and ends here too.
        if (path.isEmpty() || !groupFromName(entry.value(QStringLiteral("group")).toString(), group)) {
            reason = QStringLiteral("not a module list of vantrell-deploy --list: ") + shown(listFile);
            return false;
        }
        // A missing "checked" reads as false, so such an entry is passed over.
        if (!entry.value(QStringLiteral("checked")).toBool())
            continue;
        request.deployedSources << path;
        const QString target = deployedTarget(ClassifiedModule{path, group, true}, request.folder,
                                              request.folders);
        if (!target.isEmpty())
            request.expectedModules.insert(target, path);
    }
    return true;
}

// Three results: ExitWatchFailed when the program could not be started or watched in a way that
// allows a verdict, ExitNotAlone when something was found wrong, ExitDeployed when nothing was.
int verifyFolder(const VerifyRequest &request, const VerifyOutput &output)
{
    const auto fail = [&](const QString &text) { output.failure(QStringLiteral("verify: ") + text); };
    // Has to live until the end of the check: the start failure and the program's error output are
    // read from it after the run. It is removed with its contents on return.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vantrell-verify-XXXXXX"));
    if (!scratch.isValid()) {
        fail(QStringLiteral("can not make a temporary folder in ") + shown(QDir::tempPath()));
        return ExitWatchFailed;
    }
    const QString folder = canonicalOr(request.folder);
    QElapsedTimer clock;
    clock.start();
    const AloneStart start = startAlone(request, scratch.path());
    if (!start.pid) {
        fail(QStringLiteral("can not start ") + shown(request.program) + QStringLiteral(": ")
             + start.error);
        return ExitWatchFailed;
    }

    // Watched until it is ready and has loaded every module the deployment's
    // run loaded, then ended at once; or until the time limit.
    const unsigned timeoutMs = request.timeoutMs ? request.timeoutMs : kDefaultTimeoutMs;
    WatchedRun watched;
    bool stopped = false;
    // Called again and again while watched fills, which is why both are captured by reference.
    // Each early return means waiting for a later call. An expected module that never loads keeps
    // the program running until it ends by itself or the time is up, and is reported further down.
    // Expected files are not waited for.
    const bool watchedOk = watchProcess(start.pid, true, timeoutMs, watched, [&](std::size_t, bool ready) {
        if (stopped || !ready)
            return;
        {
            QStringList loaded;
            for (const NativeString &m : watched.modules)
                loaded << fromNative(m);
            if (!importsNotLoaded(request.program, loaded).isEmpty())
                return; // the loader is not through yet
        }
        if (!request.expectedModules.isEmpty()) {
            QSet<QString> seen;
            for (const NativeString &m : watched.modules)
                seen.insert(comparablePath(fromNative(m)));
            // The key is compared, the place in the folder: the same library loaded from its
            // source does not count.
            for (auto it = request.expectedModules.cbegin(); it != request.expectedModules.cend(); ++it)
                if (!seen.contains(comparablePath(it.key())))
                    return;
        }
        // Set before the program is ended, so that later calls do nothing and the exit status this
        // causes is not taken for a failure of the program.
        stopped = true;
        endAloneRun(start.pid);
    });
    const qint64 elapsed = clock.elapsed();
    if (!watchedOk) {
        fail(QStringLiteral("can not watch process ") + QString::number(start.pid));
        return ExitWatchFailed;
    }
    bool notAllowed = false;
    // A process id does not yet mean that the program itself started; a failure after that point
    // is found in the scratch folder. When the start was not allowed, nothing is known about the
    // folder and no verdict is given. Other start failures count, and the remaining checks still
    // run.
    const QString startFailure = aloneStartFailure(scratch.path(), notAllowed);
    if (notAllowed) {
        fail(startFailure);
        return ExitWatchFailed;
    }

    int failures = 0;
    // fail only writes a line; failure also counts it and so decides the result. Explanatory lines
    // go through fail to keep the count right.
    const auto failure = [&](const QString &text) {
        fail(text);
        ++failures;
    };
    if (!startFailure.isEmpty())
        failure(QStringLiteral("can not start ") + shown(request.program) + QStringLiteral(": ")
                + startFailure);

    // How it ended, unless the check ended it.
    if (!stopped && !watched.timedOut && watched.exitStatusKnown
        && (watched.exitSignal || watched.exitCode) && startFailure.isEmpty()) {
        // A signal goes before the exit code: with signal 11 and code 0, signal 11 is reported.
        // Any code but 0 is a failure even after the program was ready, while an end with 0 is
        // none here.
        const QString how = watched.exitSignal ? signalText(watched.exitSignal)
                                                : exitCodeText(watched.exitCode);
        failure(shown(request.program)
                + (watched.ready ? QStringLiteral(" ended with ") : QStringLiteral(" ended before it was ready, with "))
                + how);
        const QStringList tail = errorOutputTail(scratch.path(), kTailLines);
        if (!tail.isEmpty())
            fail(QStringLiteral("the last lines of its error output:"));
        for (const QString &line : tail)
            fail(QStringLiteral("  ") + line);
    }

    // Every module from the folder or the system.
    const QStringList modules = runModules(watched, start.ownExecutable);
    // Holds the modules now and the opened files later; the search for missing targets needs both.
    QSet<QString> used; // in the form paths are compared in
    for (const QString &m : modules)
        used.insert(comparablePath(m));
    const QVector<ClassifiedModule> classified =
        classifyModules(modules, request.folders, request.systemRoot, {}, {});
    // An empty systemRoot would give the current folder here, hence the test for empty in the loop
    // below.
    const QString systemFolder = canonicalOr(request.systemRoot);
    // Modules of the system group pass wherever they lie, and those in the folder pass whatever
    // their group. Anything else is a failure, apart from the one case that only gets a line.
    for (const ClassifiedModule &m : classified) {
        if (m.group == System || isBelow(folder, m.path))
            continue;
        // A library of the system's folder that nothing of Qt's or the
        // program's needs (one the system's libraries open by themselves,
        // as libX11 opens libXcursor) is left there by a deployment too.
        if (m.group == Other && !m.checked && !request.systemRoot.isEmpty()
            && isBelow(systemFolder, m.path))
            output.line(QStringLiteral("verify: ") + shown(m.path)
                        + QStringLiteral(" was loaded from the system's library folder; nothing "
                                         "deployed needs it"));
        else
            failure(shown(m.path) + QStringLiteral(" was loaded from outside the folder"));
    }

    // What the program imports, loaded.
    // (One the folder holds was only not reached: the loader stopped at
    // another.)
    if (startFailure.isEmpty())
        for (const QString &name : importsNotLoaded(request.program, modules))
            if (!QFileInfo::exists(QDir(folder).filePath(name)))
                failure(name + QStringLiteral(", which ") + shown(request.program)
                        + QStringLiteral(" imports, is not in the folder and was not loaded"));

    // Qt WebEngine reads its resources only once a page is shown, and its
    // helper runs only then: a folder that lacks them fails later, where the
    // check may not wait for it.
    for (const QString &m : modules) {
        // A WebEngine library from outside the folder was already reported above; the folder is
        // not asked to hold its resources.
        if (!isWebEngineCore(m) || !isBelow(folder, m))
            continue;
        for (const QString &needed : webEngineFilesNeeded()) {
            const QString path = QDir(folder).filePath(needed);
            if (!QFileInfo::exists(path))
                failure(shown(path) + QStringLiteral(" is missing from the folder (Qt WebEngine "
                                                     "needs it)"));
        }
        // The files needed depend on the folder alone, so a second match would only repeat the
        // same failures.
        break;
    }

    // Every Qt file it read from the folder, none from the source's Qt.
    if (watched.openedFilesRecorded) {
        QStringList opened;
        for (const NativeString &file : watched.openedFiles) {
            const QString path = fromNative(file);
            // Recorded before the hidden folders are sorted out: used tells what was opened, while
            // opened holds only what is judged by where it came from.
            used.insert(comparablePath(path));
            // Out of sight of the run: the name was tried, nothing found.
            if (!isUnderAny(start.hiddenFolders, path))
                opened << path;
        }
        const QSet<QString> mapped(modules.cbegin(), modules.cend());
        // Only what readFilesToDeploy picks is judged, so a document the program opens elsewhere
        // is no failure unless it is picked.
        for (const ExtraFile &file :
             readFilesToDeploy(opened, mapped, request.folders, request.systemRoot))
            if (!isBelow(folder, file.source))
                failure(shown(file.source) + QStringLiteral(" was read from outside the folder"));
    } else {
        // Expected files are not judged in this case either; missing passes over them.
        output.line(QStringLiteral("verify: only mapped files were checked: the files the program "
                                   "opened are not known"));
    }

    // What the deployment's run loaded or read, and this one did not.
    const auto missing = [&](const QHash<QString, QString> &expected, bool files) {
        // A hash has no fixed order; sorting keeps the report the same from run to run.
        QStringList targets = expected.keys();
        targets.sort();
        for (const QString &target : targets) {
            if (used.contains(comparablePath(target)) || (files && !watched.openedFilesRecorded))
                continue;
            // Two different troubles: a file that is not there was lost or never copied, while one
            // that is there was not used by this run.
            const QFileInfo there(target);
            if (!there.exists())
                failure(shown(target) + QStringLiteral(" is missing from the folder (")
                        + shown(expected.value(target)) + QStringLiteral(" was deployed there)"));
            else
                failure(shown(target) + (files ? QStringLiteral(" was not read") : QStringLiteral(" was not loaded"))
                        + QStringLiteral(", though the deployment's run ")
                        + (files ? QStringLiteral("read ") : QStringLiteral("loaded "))
                        + shown(expected.value(target)));
        }
    };
    // Both calls have to come after the opened files went into used, or files that were read would
    // be reported as not read.
    missing(request.expectedModules, false);
    missing(request.expectedFiles, true);

    // Only a note: running out of time before being ready does not fail the check by itself.
    if (watched.timedOut && !watched.ready)
        output.line(QStringLiteral("verify: ") + shown(request.program)
                    + QStringLiteral(" did not become ready within the time limit: what it loaded "
                                     "until then was checked"));
    // Seeing nothing must not pass as finding nothing wrong. When another failure was already
    // counted, that one explains it.
    if (modules.isEmpty() && failures == 0)
        failure(QStringLiteral("no module of ") + shown(request.program) + QStringLiteral(" was seen"));

    if (failures) {
        fail(QString::number(failures) + (failures == 1 ? QStringLiteral(" failure: ") : QStringLiteral(" failures: "))
             + shown(folder) + QStringLiteral(" does not run alone"));
        return ExitNotAlone;
    }
    output.line(QStringLiteral("verify: ran alone for ") + seconds(elapsed) + QStringLiteral(" s: ")
                + QString::number(modules.size())
                + QStringLiteral(" modules, every one from the folder or the system"));
    // The same status as a successful deployment, also when verifyOnly copied nothing.
    return ExitDeployed;
}

// Checks the command line's folders and program first, so bad input ends with ExitBadInput before
// anything is started. Both Qt folders have to be filled in by now: an empty one is refused as not
// existing.
int verifyOnly(const DeployOptions &options, const VerifyOutput &output)
{
    const auto bad = [&](const QString &text) {
        output.failure(text);
        return int(ExitBadInput);
    };
    if (!QFileInfo(options.bin).isDir())
        return bad(QStringLiteral("the bin folder does not exist: ") + shown(options.bin));
    if (!QFileInfo(options.plugins).isDir())
        return bad(QStringLiteral("the plugins folder does not exist: ") + shown(options.plugins));
    // A bare name such as "app" is looked up by the system's rules; "dist/app" is taken as it
    // stands, from the current folder. The separator is tested too because Windows also writes
    // paths with backslashes. The messages show the name as given, since a failed lookup leaves
    // program empty.
    QString program = options.program;
    if (!program.contains(QLatin1Char('/')) && !program.contains(QDir::separator()))
        program = findProgram(program);
    const QFileInfo info(program);
    if (program.isEmpty() || !info.exists())
        return bad(QStringLiteral("program not found: ") + shown(options.program));
    if (!info.isFile() || !info.isExecutable())
        return bad(QStringLiteral("not an executable file: ") + shown(options.program));

    VerifyRequest request;
    request.program = info.absoluteFilePath();
    // The folder to check is the one the program lies in, with links resolved. If /srv/current
    // links to /srv/v2, the program /srv/current/app is checked against /srv/v2 but still started
    // by the path given.
    request.folder = canonicalOr(info.absolutePath());
    request.arguments = options.arguments;
    // Qt's own data, translations and helpers, as its QtCore names them, are
    // out of sight as well.
    request.folders = QtFolders::fromFields(options.bin, options.plugins);
    QtPaths qtPaths;
    const QString qtCore = findQtCore({}, request.folders.bin);
    // No modules are known yet, so QtCore is looked for in the bin folder alone. If it is not
    // found or can not be read, the folders keep what fromFields gave them.
    if (!qtCore.isEmpty() && qtPathsFromQtCore(qtCore, qtPaths)) {
        request.folders.prefix = qtPaths.prefix;
        request.folders.data = qtPaths.data;
        request.folders.translations = qtPaths.translations;
        request.folders.libexec = qtPaths.libraryExecutables;
    }
    request.systemRoot = systemRootFor(QProcessEnvironment::systemEnvironment());
    // 0 is passed on and becomes 60000 ms in verifyFolder, so the check does not wait for a
    // program without end.
    request.timeoutMs = options.timeoutMs;
    QString reason;
    // The list is read last because each target is built from the request's folder and Qt folders.
    if (!options.expectFile.isEmpty() && !addExpectedFromList(options.expectFile, request, reason))
        return bad(reason);
    return verifyFolder(request, output);
}
