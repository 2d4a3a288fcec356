/*
 * Builds the description of what a deployed folder is expected to hold, starts the program from
 * that folder on one or more desktops, and turns what was watched into a verdict. A request comes
 * either straight from a deployment, narrowed afterwards to what its run used, or from a saved
 * module list; the list carries the same read files out and back in. The request's folder, program
 * and Qt folders have to be set before a list is added, as places are worked out against them.
 * verifyFolder then plans the desktops, and for each start fills a fresh record, has it judged and
 * keeps the result for the closing verdict.
 */
#include "verify.h"

#include "classification.h"
#include "deploy.h"
#include "exitcodes.h"
#include "folderentries.h"
#include "nativestring.h"
#include "neededlibraries.h"
#include "pathcompare.h"
#include "qmlmodules.h"
#include "readfiles.h"
#include "scratchlock.h"
#include "verifyjudge.h"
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
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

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

// canonicalFilePath gives an empty string for a path that does not exist; the cleaned absolute
// path then stands in, so the result can still be used as a base for other paths.
QString canonicalOr(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

// Arguments for a line, one after the other: one that is empty or holds a
// blank or a double quote in double quotes (with such a quote as \").
QString shownArguments(const QStringList &arguments)
{
    QStringList shownOnes;
    // Works on a copy of each argument, so the list itself stays as it was. The two arguments a b
    // and say "hi" come out as "a b" "say \"hi\"". The text is for reading: a backslash that is
    // already there is not doubled.
    for (QString argument : arguments) {
        if (argument.isEmpty() || argument.contains(QLatin1Char('"'))
            || std::any_of(argument.cbegin(), argument.cend(), [](QChar c) { return c.isSpace(); })) {
            argument.replace(QLatin1Char('"'), QStringLiteral("\\\""));
            argument = QLatin1Char('"') + argument + QLatin1Char('"');
        }
        shownOnes << argument;
    }
    return shownOnes.join(QLatin1Char(' '));
}

// A module's file name: a shared library's or a DLL's.
bool isModuleName(const QString &name)
{
    // A versioned library such as libm.so.6 does not end in .so and is found by the ".so." within
    // its name. The case of .dll is ignored, that of .so is not.
    return name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so."))
        || name.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive);
}

} // namespace

// The place a module has below root, with its file name; empty when the module has none, which
// callers have to test before using the result as a key. QML modules get their folder from the QML
// folders, all other groups from moduleTargetFolder.
QString deployedTarget(const ClassifiedModule &module, const QString &root,
                       const QtFolders &folders)
{
    if (module.group == Qml) {
        const QString folder = qmlTargetFolder(module.path, folders, root);
        return folder.isEmpty() ? QString()
                                : folder + QLatin1Char('/') + QFileInfo(module.path).fileName();
    }
    // The plugins folder is handed on for the plugin group alone; a module of another group gets
    // an empty one, even if it happens to lie there.
    const QString plugins = module.group == Plugins ? folders.plugins : QString();
    const QString name = deployedFileName(module.path);
    if (name.isEmpty())
        return {};
    return QDir(moduleTargetFolder(module.path, root, plugins, false)).filePath(name);
}

VerifyRequest requestAfterDeployment(const QString &executable, const QStringList &given,
                                     const std::optional<QStringList> &asRun,
                                     const QString &root, const QtFolders &folders,
                                     const QString &systemRoot,
                                     const QVector<ClassifiedModule> &modules,
                                     const QVector<ExtraFile> &extra, unsigned timeoutMs)
{
    VerifyRequest request;
    // Set before anything else: the program's path and the targets below are all built on this
    // canonical form.
    request.folder = canonicalOr(root);
    request.program = QDir(request.folder).filePath(QFileInfo(executable).fileName());
    // The arguments of the deployment's run win over those given. The flag on the next line is set
    // when the two differ, and makes verifyFolder say so; equal lists, two empty ones included,
    // stay unmentioned.
    request.arguments = asRun ? *asRun : given;
    request.argumentsAsRun = asRun && *asRun != given;
    request.folders = folders;
    request.systemRoot = systemRoot;
    request.timeoutMs = timeoutMs;
    request.deployedSources << executable;
    for (const ClassifiedModule &m : modules) {
        // An unchecked module is neither expected nor listed as a source. Of a system module the
        // names of the libraries it needs are kept; other unchecked ones leave no trace.
        if (!m.checked) {
            if (m.group == System)
                request.systemNeeds += neededLibraryNames({m.path});
            continue;
        }
        request.deployedSources << m.path;
        const QString target = deployedTarget(m, request.folder, request.folders);
        // A module without a place stays among the deployed sources but is not awaited in the
        // folder.
        if (!target.isEmpty())
            request.expectedModules.insert(target, m.path);
    }
    for (const ExtraFile &file : extra) {
        request.deployedSources << file.source;
        // An executable extra file is expected to be loaded, any other to be read. A later entry
        // for the same target replaces the earlier source.
        const QString target = QDir::cleanPath(QDir(request.folder).filePath(file.target));
        (file.executable ? request.expectedModules : request.expectedFiles).insert(target, file.source);
    }
    return request;
}

// Narrows the request to what the deployment's run opened and loaded, then adds the files it read
// beside its plugins. That run used the files at their sources, so the comparison goes by the
// values of the two hashes and not by their keys, the places in the folder.
void keepWhatTheRunUsed(VerifyRequest &request, const WatchedRun &run)
{
    QSet<QString> read, loaded;
    for (const NativeString &file : run.openedFiles)
        read.insert(comparablePath(fromNative(file)));
    for (const NativeString &module : run.modules)
        loaded.insert(comparablePath(fromNative(module)));
    // erase already returns the entry after the one removed; stepping on is left to the branch
    // that keeps an entry, so none is skipped. The loop over the modules works alike.
    for (auto it = request.expectedFiles.begin(); it != request.expectedFiles.end();)
        it = read.contains(comparablePath(it.value())) ? std::next(it) : request.expectedFiles.erase(it);
    for (auto it = request.expectedModules.begin(); it != request.expectedModules.end();)
        it = loaded.contains(comparablePath(it.value())) ? std::next(it)
                                                          : request.expectedModules.erase(it);

    // The folders of the deployed plugins, each with its place in the folder.
    const QString bin = QDir::cleanPath(request.folders.bin);
    // Cleaning leaves an empty path empty, and the tests below rely on that to pass over a folder
    // that is not known.
    const QString plugins = QDir::cleanPath(request.folders.plugins);
    QHash<QString, QString> pluginFolders;
    QSet<QString> sources;
    // Runs after the modules were narrowed, so a plugin that was deployed but not loaded does not
    // bring its folder in.
    for (auto it = request.expectedModules.cbegin(); it != request.expectedModules.cend(); ++it) {
        sources.insert(comparablePath(it.value()));
        const QString from = QFileInfo(it.value()).absolutePath();
        // A module is taken for a plugin below the plugins folder, or below bin but not directly
        // in it. With bin at C:/Qt/bin, C:/Qt/bin/platforms/qwindows.dll counts and
        // C:/Qt/bin/Qt6Core.dll does not, else every file read in bin would pass for one beside a
        // plugin.
        if ((!plugins.isEmpty() && isInDirectory(plugins, it.value()))
            || (!bin.isEmpty() && isInDirectory(bin, it.value()) && comparablePath(from) != comparablePath(bin)))
            pluginFolders.insert(comparablePath(from), QFileInfo(it.key()).absolutePath());
    }
    // Files that are expected anyway join the sources, so that they are not listed a second time
    // as files beside a plugin.
    for (auto it = request.expectedFiles.cbegin(); it != request.expectedFiles.cend(); ++it)
        sources.insert(comparablePath(it.value()));
    for (const NativeString &file : run.openedFiles) {
        const QString path = fromNative(file);
        const QString name = QFileInfo(path).fileName();
        // The file's own folder has to be a plugin's folder; a file in a sub-folder of it is not
        // found here.
        const auto folder = pluginFolders.constFind(comparablePath(QFileInfo(path).absolutePath()));
        // A plugin that was only looked into (Qt reads every plugin's
        // metadata) is no need of the program's.
        if (folder == pluginFolders.cend() || sources.contains(comparablePath(path)) || isModuleName(name))
            continue;
        // The file keeps its name and takes the plugin's place: with a plugin from /qt/plugins/a
        // placed in /app/plugins/a, reading /qt/plugins/a/x.dat gives /app/plugins/a/x.dat, with
        // the path read as its source.
        request.filesBeside.insert(*folder + QLatin1Char('/') + name, path);
    }
}

namespace {

// Shared by addReadToList and addExpectedFromList. A list without these keys still reads well: the
// value is then undefined and its array empty.
const QString kReadKey = QStringLiteral("read");
const QString kReadBesideKey = QStringLiteral("readBeside");

QJsonArray filesToJson(const QHash<QString, QString> &files, const QString &folder)
{
    // The order of a hash's keys is not fixed; sorting them gives the same array for the same
    // files each time.
    QStringList targets = files.keys();
    targets.sort();
    QJsonArray array;
    for (const QString &target : targets) {
        const QString relative = QDir(folder).relativeFilePath(target);
        // A target above the folder is left out, as is one on another Windows drive, for which
        // relativeFilePath returns an absolute path.
        if (relative.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(relative))
            continue;
        // Written with the system's separators; filesFromJson turns them back.
        array.append(QJsonObject{{QStringLiteral("target"), shown(relative)},
                                 {QStringLiteral("source"), shown(files.value(target))}});
    }
    return array;
}

// The files of a list's array, at their places below folder; a place that
// leads out of the folder is none.
QHash<QString, QString> filesFromJson(const QJsonValue &value, const QString &folder)
{
    QHash<QString, QString> files;
    for (const QJsonValue &entry : value.toArray()) {
        const QJsonObject file = entry.toObject();
        // An entry that is no object, or lacks a text here, gives empty strings and is passed over
        // below without failing the list.
        const QString place = QDir::fromNativeSeparators(file.value(QStringLiteral("target")).toString());
        const QString source = QDir::fromNativeSeparators(file.value(QStringLiteral("source")).toString());
        const QString target = QDir::cleanPath(folder + QLatin1Char('/') + place);
        // Tested after cleaning, so that ".." is already resolved: with the folder /app, the place
        // ../x becomes /x and is dropped. The slash after the folder matters too, or ../app2/x,
        // cleaned to /app2/x, would pass as lying in /app. This needs a folder without a slash at
        // its end.
        if (!place.isEmpty() && !source.isEmpty() && !QDir::isAbsolutePath(place)
            && target.startsWith(folder + QLatin1Char('/')))
            files.insert(target, source);
    }
    return files;
}

} // namespace

// Call it after keepWhatTheRunUsed: that is where filesBeside gets its entries and where the files
// the run did not read are dropped.
void addReadToList(QJsonObject &list, const VerifyRequest &request)
{
    const QString folder = QDir::cleanPath(request.folder);
    list.insert(kReadKey, filesToJson(request.expectedFiles, folder));
    list.insert(kReadBesideKey, filesToJson(request.filesBeside, folder));
}

// An unreadable file, one that is not JSON, and a list without a layout text all give the empty
// string, so the caller can not tell them apart.
QString layoutOfList(const QString &listFile)
{
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonValue layout =
        QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("layout"));
    return layout.isString() ? layout.toString() : QString();
}

// Adds to the request rather than replacing it. When it returns false, reason is set, but what
// earlier entries added is still in the request, which should then not be used.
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
        // One module with no path or an unknown group rejects the whole list, unlike the entries
        // of the read and placed files, which are passed over one by one.
        if (path.isEmpty() || !groupFromName(entry.value(QStringLiteral("group")).toString(), group)) {
            reason = QStringLiteral("not a module list of vantrell-deploy --list: ") + shown(listFile);
            return false;
        }
        // An entry that does not say whether it was checked counts as unchecked, as toBool gives
        // false for an absent value.
        if (!entry.value(QStringLiteral("checked")).toBool()) {
            // Only a regular file is read (a list may name anything).
            if (group == System && QFileInfo(path).isFile())
                request.systemNeeds += neededLibraryNames({path});
            continue;
        }
        request.deployedSources << path;
        // Where the deployment put it; a list without places (an older one)
        // gives the place the module's group gives.
        // A place that leads out of the folder is no place in it.
        const QJsonValue place = entry.value(QStringLiteral("target"));
        // With the folder /app, the place lib/libA.so.1 gives /app/lib/libA.so.1, while
        // ../libA.so.1 gives /libA.so.1 and fails the test that follows.
        QString target = place.isString() && !place.toString().isEmpty()
            ? QDir::cleanPath(request.folder + QLatin1Char('/')
                              + QDir::fromNativeSeparators(place.toString()))
            : QString();
        // An empty target does not begin with the folder either, so this one test sends both an
        // absent place and one leading outside to the place of the module's group.
        if (!target.startsWith(request.folder + QLatin1Char('/')))
            target = QDir::cleanPath(deployedTarget(ClassifiedModule{path, group, true},
                                                    request.folder, request.folders));
        // A module named ".." has no place in the folder either.
        if (target.startsWith(request.folder + QLatin1Char('/')))
            request.expectedModules.insert(target, path);
    }
    // What the deployment's run read, as --verify after it expects it.
    const QHash<QString, QString> read = filesFromJson(document.object().value(kReadKey), request.folder);
    for (auto it = read.cbegin(); it != read.cend(); ++it) {
        // Files read become deployed sources as well as expectations. The files beside plugins,
        // added next, become neither; they are kept in filesBeside alone.
        request.deployedSources << it.value();
        request.expectedFiles.insert(it.key(), it.value());
    }
    const QHash<QString, QString> beside =
        filesFromJson(document.object().value(kReadBesideKey), request.folder);
    for (auto it = beside.cbegin(); it != beside.cend(); ++it)
        request.filesBeside.insert(it.key(), it.value());
    // The helpers it placed: out of sight, so that one started by the
    // source's path is seen.
    const QString program = QDir::cleanPath(request.program);
    for (const QJsonValue &value : document.object().value(QStringLiteral("placed")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString source = QDir::fromNativeSeparators(entry.value(QStringLiteral("source")).toString());
        const QString place = QDir::fromNativeSeparators(entry.value(QStringLiteral("target")).toString());
        if (source.isEmpty() || place.isEmpty() || !isProgramFile(source))
            continue;
        const QString target = QDir::cleanPath(request.folder + QLatin1Char('/') + place);
        // The program itself and modules already expected have their entry in the request; a
        // helper is added for the remaining places inside the folder.
        if (!target.startsWith(request.folder + QLatin1Char('/')) || target == program
            || request.expectedModules.contains(target))
            continue;
        request.deployedSources << source;
        request.placedPrograms.insert(target, source);
    }
    // The deployment's run on Wayland, where there was one.
    const QJsonValue wayland = document.object().value(QStringLiteral("wayland"));
    // Without this object waylandRun and waylandModules stay as the caller set them.
    if (wayland.isObject()) {
        const QJsonObject run = wayland.toObject();
        request.waylandRun = waylandRunOf(run.value(QStringLiteral("ready")).toBool(),
                                          run.value(QStringLiteral("ended")).toBool());
        // Kept apart from expectedModules, which describe the first desktop; requestOn puts them
        // in their place for a start on Wayland.
        for (const QJsonValue &value : run.value(QStringLiteral("modules")).toArray()) {
            const QJsonObject entry = value.toObject();
            const QString path = QDir::fromNativeSeparators(entry.value(QStringLiteral("path")).toString());
            const QString place = QDir::fromNativeSeparators(entry.value(QStringLiteral("target")).toString());
            const QString target = QDir::cleanPath(request.folder + QLatin1Char('/') + place);
            if (!path.isEmpty() && !place.isEmpty() && target.startsWith(request.folder + QLatin1Char('/')))
                request.waylandModules.insert(target, path);
        }
    }
    return true;
}

namespace {

// One start of the program on a desktop, watched until it is ready and has
// loaded every module awaited (those expected of it that the folder holds,
// and the desktop's plugin), then ended at once; or until the time limit.
// One that is not in the folder can never be loaded. Fills record; 0, or
// the status of a start that could not be made, with failure saying why.
int runStart(const VerifyRequest &request, const StartEnvironment &environment, VerifyRecord &record,
             QString &failure)
{
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/vantrell-verify-XXXXXX"));
    if (!scratch.isValid()) {
        failure = QStringLiteral("can not make a temporary folder in ") + shown(QDir::tempPath());
        return ExitWatchFailed;
    }
    // Removal is left to the guard below, which takes the folder away while its lock is still
    // held. Let go first, the lock would be free while the folder stands, and another check could
    // start removing it at the same time.
    scratch.setAutoRemove(false);
    // The result is not needed: without the lock the run goes on, and the guard still removes the
    // folder at its end.
    lockScratch(scratch.path());
    holdScratch(scratch.path());
    // Runs on each way out from here, failures included. Whatever is read from the scratch folder
    // has to be read before the return; the caller gets its path in the record, but no longer the
    // folder.
    const auto removal = qScopeGuard([&] {
        removeScratch(scratch.path());
        unlockScratch(scratch.path());
    });
    // Started before the program, so the time recorded includes making the start.
    QElapsedTimer clock;
    clock.start();
    const AloneStart start = startAlone(request, scratch.path(), environment);
    if (!start.pid) {
        failure = QStringLiteral("can not start ") + shown(request.program) + QStringLiteral(": ") + start.error;
        return ExitWatchFailed;
    }

    QStringList awaited;
    const QString folder = canonicalOr(request.folder);
    // A module the folder does not hold is not awaited, or each such run would last until the time
    // limit; nor is one whose source the start kept in sight.
    for (auto it = request.expectedModules.cbegin(); it != request.expectedModules.cend(); ++it)
        if (QFileInfo::exists(it.key()) && !start.keptInSight.contains(QFileInfo(it.value()).canonicalFilePath())) {
            awaited << it.key();
            // Keyed by comparable path, as the set of loaded modules is, since expectedLoaded
            // looks into both.
            record.facts.askedAs.insert(comparablePath(it.key()), loaderName(it.key()));
        }
    if (!record.desktopPlugin.isEmpty() && QFileInfo::exists(record.desktopPlugin)) {
        awaited << record.desktopPlugin;
        record.facts.askedAs.insert(comparablePath(record.desktopPlugin), loaderName(record.desktopPlugin));
    }
    // The names of the folder's libraries the run loads, each read once.
    const auto nameLoaded = [&](const ModuleList &modules, QSet<QString> &used) {
        // used takes in every module, askedAs just those inside the folder. As askedAs lives in
        // the record, a name read in one call of the watch is not read again in the next.
        for (const NativeString &m : modules) {
            const QString path = fromNative(m);
            const QString key = comparablePath(path);
            used.insert(key);
            if (isInDirectory(folder, path) && !record.facts.askedAs.contains(key))
                record.facts.askedAs.insert(key, loaderName(path));
        }
    };
    // A limit of 0 means none was given, and the default of 60000 ms applies.
    record.limitMs = request.timeoutMs ? request.timeoutMs : kDefaultTimeoutMs;
    WatchedRun &watched = record.watched;
    // The watch fills watched while the program runs, and the callback reads its modules from
    // there, so both have to refer to the record's own object.
    const bool watchedOk = watchProcess(start.pid, true, record.limitMs, watched, [&](std::size_t, bool ready) {
        if (record.stopped)
            return;
        // What the program holds now, read whenever the run loaded more:
        // what it loaded and dropped again before is told apart.
        ModuleList now;
        // A listing that fails or comes back empty, as from a process that is ending, leaves the
        // last good one in place.
        if (listModules(start.pid, now) && !now.empty()) {
            QSet<QString> loaded;
            for (const NativeString &m : now)
                loaded.insert(comparablePath(fromNative(m)));
            record.loadedAtEnd = loaded;
        }
        if (!ready)
            return;
        {
            QStringList loaded;
            for (const NativeString &m : watched.modules)
                loaded << fromNative(m);
            // Being ready is not enough: as long as an import of the program is not among the
            // modules, ending it would cut off the loader and leave the list short.
            if (!importsNotLoaded(request.program, loaded).isEmpty())
                return; // the loader is not through yet
        }
        // With nothing awaited the run ends as soon as it is ready and its imports are loaded.
        // Otherwise a single module not yet seen keeps the watch going, at most until the time
        // limit.
        if (!awaited.isEmpty()) {
            QSet<QString> seen;
            nameLoaded(watched.modules, seen);
            for (const QString &module : awaited)
                if (!expectedLoaded(module, seen, record.facts.askedAs))
                    return;
        }
        // Set before the program is ended: a further call of the callback then returns at its top
        // and does not overwrite loadedAtEnd with what a dying process still holds.
        record.stopped = true;
        endAloneRun(start.pid);
    });
    record.elapsedMs = clock.elapsed();
    if (!watchedOk) {
        failure = QStringLiteral("can not watch process ") + QString::number(start.pid);
        return ExitWatchFailed;
    }
    // A start that was not allowed says nothing about the folder and is returned as a failure to
    // watch. Any other start failure stays in the record and goes on to be judged.
    bool notAllowed = false;
    record.startFailure = aloneStartFailure(scratch.path(), notAllowed);
    if (notAllowed) {
        failure = record.startFailure;
        return ExitWatchFailed;
    }
    record.ownExecutable = start.ownExecutable;
    record.scratch = scratch.path();
    record.hiddenFolders = start.hiddenFolders;
    record.hiddenFiles = start.hiddenFiles;
    record.keptInSight = QSet<QString>(start.keptInSight.cbegin(), start.keptInSight.cend());
    record.errorTail = errorOutputTail(scratch.path(), kTailLines);
    {
        QStringList loaded;
        for (const NativeString &m : watched.modules)
            loaded << fromNative(m);
        // Worked out again over the final list, as a run that ended by itself or at the time limit
        // may not have passed the test in the callback.
        record.importsNotLoaded = importsNotLoaded(request.program, loaded);
    }
    // Comes last, when the record is filled, and while the scratch folder still exists.
    gatherFacts(request, record);
    return 0;
}

// What a start on a desktop besides the first must load: on Wayland what
// the deployment's run loaded there besides; else nothing but the desktop's
// plugin. What only the first run read or read beside a plugin was said of
// that run.
VerifyRequest requestOn(const VerifyRequest &request, Desktop desktop)
{
    // Sources, arguments and time limit carry over from the copy, so each start has the whole
    // limit to itself.
    VerifyRequest on = request;
    on.expectedModules = desktop == Desktop::Wayland ? request.waylandModules : QHash<QString, QString>();
    on.expectedFiles.clear();
    on.filesBeside.clear();
    return on;
}

} // namespace

// Returns ExitWatchFailed when a start could not be made or watched, or no desktop could be
// checked; otherwise the status of the verdict over all judged starts.
int verifyFolder(const VerifyRequest &request, const VerifyOutput &output)
{
    const auto fail = [&](const QString &text) { output.failure(QStringLiteral("verify: ") + text); };
    const QString folder = canonicalOr(request.folder);
    DesktopChoice choice;
    choice.chosen = request.desktops;
    choice.system = systemDesktops();
    choice.waylandRun = request.waylandRun;
    for (const QFileInfo &info : filesBelow(folder))
        choice.folderFiles << QDir(folder).relativeFilePath(info.filePath());
    // The test below takes the first of the system's desktops, so systemDesktops has to name at
    // least one. A plan that begins on another desktop goes without the display test.
    const DesktopPlan plan = planDesktops(choice);
    // A program that can not show a window is no proof of the folder.
    const bool onFirst = !plan.starts.isEmpty() && plan.starts.first().desktop == choice.system.first();
    if (onFirst && !displayUsable()) {
        fail(QStringLiteral("no display to start ") + shown(request.program) + QStringLiteral(" on"));
        return ExitWatchFailed;
    }
    // What checks killed before they could clean up left behind goes first.
    removeLeftScratch(QDir::tempPath());
    if (request.argumentsAsRun)
        output.line(QStringLiteral("verify: started ") + shown(request.program)
                    + (request.arguments.isEmpty()
                           ? QStringLiteral(" without arguments, as it ran in the deployment's run")
                           : QStringLiteral(" with the arguments it ran with in the deployment's run: ")
                               + shownArguments(request.arguments)));
    for (const QString &line : plan.notChecked)
        output.line(QStringLiteral("verify: ") + line);

    // runs and checked grow together, one entry for each judged start. A desktop that is skipped
    // enters neither, so the two stay matched for verdictOf, and checked.last() names the desktop
    // of the last run.
    QVector<JudgedRun> runs;
    QList<Desktop> checked;
    bool platformLoaded = false;
    for (int i = 0; i < plan.starts.size(); ++i) {
        const Desktop desktop = plan.starts.at(i).desktop;
        // A folder that failed on one desktop is not started on the rest:
        // what it lacks would be said again.
        if (!runs.isEmpty() && (runs.last().failures || runs.last().incomplete)) {
            QList<Desktop> rest;
            // Begins at the present start, which has not been made: when the first of three
            // failed, i is 1 and the second and third are named.
            for (int j = i; j < plan.starts.size(); ++j)
                rest << plan.starts.at(j).desktop;
            output.line(QStringLiteral("verify: ") + desktopList(rest) + QStringLiteral(" not checked: ")
                        + shown(folder) + QStringLiteral(" does not run alone on ")
                        + desktopName(checked.last()) + QStringLiteral(" already"));
            break;
        }
        // Only a program that took a Qt platform from the folder on the
        // first desktop shows itself on the others (one that loads Qt GUI
        // for its images alone shows nothing).
        if (!checked.isEmpty() && checked.first() == choice.system.first() && !platformLoaded) {
            QList<Desktop> rest;
            for (int j = i; j < plan.starts.size(); ++j)
                rest << plan.starts.at(j).desktop;
            // Said to a user who chose the desktops; with none chosen the rest is left out
            // silently.
            if (!request.desktops.isEmpty())
                output.line(QStringLiteral("verify: ") + desktopList(rest) + QStringLiteral(" not checked: ")
                            + shown(request.program) + QStringLiteral(" loaded no Qt platform plugin on ")
                            + desktopName(checked.first()));
            break;
        }
        const DesktopStart &desktopStart = plan.starts.at(i);
        const bool other = desktop != choice.system.first();
        const QString on = other ? QStringLiteral("on ") + desktopName(desktop) + QStringLiteral(": ")
                                 : QString();
        StartEnvironment environment;
        if (desktop == Desktop::Wayland) {
            QString why;
            // The function to open a session may be unset, and why is then still empty, which
            // gives the general text. Going without Wayland is no failure by itself; if no other
            // desktop is checked either, the test after the loop reports it.
            if (!request.openWayland || !request.openWayland(environment.session, why)) {
                output.line(QStringLiteral("verify: Wayland not checked: ")
                            + (why.isEmpty() ? QStringLiteral("no Wayland compositor") : why));
                continue;
            }
        }
        environment.set = desktopVariables(desktop);
        const VerifyRequest startRequest = other ? requestOn(request, desktop) : request;
        VerifyRecord record;
        record.desktop = desktop;
        record.otherDesktop = other;
        if (!desktopStart.plugin.isEmpty())
            record.desktopPlugin = QDir(folder).filePath(desktopStart.plugin);
        record.notReadyFromSource = desktop == Desktop::Wayland && request.waylandRun == WaylandRun::NotReady;
        QString failure;
        // A start that can not be made or watched ends the whole check at once, without a closing
        // verdict on the desktops judged before it.
        if (const int status = runStart(startRequest, environment, record, failure)) {
            fail(on + failure);
            return status;
        }
        if (!other)
            for (const NativeString &m : record.watched.modules) {
                const QString path = fromNative(m);
                // With the folder /app, /app/plugins/platforms/libqxcb.so counts; a platform
                // plugin loaded from outside the folder does not.
                platformLoaded = platformLoaded
                    || (isInDirectory(folder, path) && QFileInfo(path).absolutePath().endsWith(QLatin1String("/platforms")));
            }
        // Judged by the request the start was made with: on another desktop the first one's
        // modules and files would be found absent without cause.
        const JudgedRun judged = judgeStart(startRequest, record);
        for (const VerifyFinding &line : judged.findings.lines)
            (line.failure ? output.failure : output.line)(QStringLiteral("verify: ") + on + line.text);
        runs << judged;
        checked << desktop;
    }
    // Reached with no run when the plan was empty or each of its starts was skipped; a check that
    // started nothing must not pass for a good one.
    if (runs.isEmpty()) {
        fail(QStringLiteral("none of the desktops chosen could be checked: ") + shown(folder)
             + QStringLiteral(" is not proven"));
        return ExitWatchFailed;
    }
    const VerifyFindings closing = verdictOf(runs, checked);
    for (const VerifyFinding &line : closing.lines)
        (line.failure ? output.failure : output.line)(QStringLiteral("verify: ") + line.text);
    return closing.status;
}
