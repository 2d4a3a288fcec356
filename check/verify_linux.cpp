// Linux: the verified program runs in a mount namespace of its own (inside
// a user namespace of its own without privileges), entered by
// vantrell-deploy itself started in an internal mode, which then becomes the
// program: the watch follows it there. In that namespace every source file
// that was deployed is covered by an empty read-only file and Qt's folders by an empty
// tmpfs, and so are the user's caches; the environment holds only the
// display, the locale, the user's home and settings and a cache of the run's
// own.

#include "verifystart.h"

#include "verifyjudge.h"

#include "classification.h"
#include "elfdynamic.h"
#include "folderentries.h"
#include "isolate.h"
#include "nativestring.h"
#include "neededlibraries.h"
#include "temporaries_linux.h"
#include "watch.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <signal.h>
#include <string.h>

namespace {

const char *const kInternalMode = "--isolated-exec";

QString canonical(const QString &path)
{
    return QFileInfo(path).canonicalFilePath();
}

bool holds(const QString &folder, const QString &path)
{
    return folder == path || isInDirectory(folder, path);
}

// A folder to hide that holds one of the paths to keep in sight is hidden
// entry by entry instead, down to those paths.
void hideFolder(const QString &folder, const QStringList &keep, QStringList &files,
                QStringList &folders)
{
    bool holdsKept = false;
    for (const QString &path : keep)
        holdsKept = holdsKept || holds(folder, path);
    if (!holdsKept) {
        folders << folder;
        return;
    }
    for (const QFileInfo &entry : folderEntries(folder)) {
        if (entry.isSymLink())
            continue; // what it names is hidden, or not, by its own place
        const QString path = entry.absoluteFilePath();
        bool kept = false;
        for (const QString &k : keep)
            kept = kept || path == k;
        if (kept)
            continue;
        if (entry.isDir())
            hideFolder(path, keep, files, folders);
        else
            files << path;
    }
}

// Qt's folders: the plugins folder, the QML folder beside it, the folder
// holding both (the installation's prefix, or the distribution's qt5
// folder) unless it holds the system's library folder, and the bin folder
// unless it is the system's own.
QStringList qtFolders(const VerifyRequest &request, const QString &systemFolder)
{
    QStringList folders;
    const auto add = [&](const QString &path) {
        const QString folder = canonical(path);
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && folder != QLatin1String("/")
            && !folders.contains(folder))
            folders << folder;
    };
    const QtFolders &qt = request.folders;
    add(qt.plugins);
    add(qt.qml);
    // Qt's data, translations and helpers, unless such a folder is a
    // general one of the system (a Qt configured with its data in /usr/share).
    for (const QString &configured : {qt.data, qt.translations, qt.libexec}) {
        const QString path = canonical(configured);
        static const QStringList general{QStringLiteral("/usr"), QStringLiteral("/usr/share"),
                                         QStringLiteral("/usr/local"),
                                         QStringLiteral("/usr/local/share")};
        if (!path.isEmpty() && !general.contains(path)
            && (systemFolder.isEmpty() || !holds(path, systemFolder)))
            add(path);
    }
    const QString prefix = canonical(QFileInfo(canonical(request.folders.plugins)).absolutePath());
    if (!prefix.isEmpty() && !systemFolder.isEmpty() && !holds(prefix, systemFolder))
        add(prefix);
    const QString bin = canonical(request.folders.bin);
    if (!bin.isEmpty() && bin != systemFolder && !holds(bin, systemFolder))
        add(bin);
    return folders;
}

// The environment of a run alone: the display, the locale, the terminal, the
// system's PATH, the user's home and settings as they are (a program may
// stop at a first-run dialog without them), and a cache folder of the run's
// own, so that no cache can stand in for a missing file.
std::vector<NativeString> aloneEnvironment(const QString &home, const QString &cache,
                                          const StartEnvironment &environment)
{
    const QProcessEnvironment &system = environment.session;
    QStringList entries;
    for (const QString &name : system.keys()) {
        const bool kept = name == QLatin1String("DISPLAY") || name == QLatin1String("XAUTHORITY")
            || name == QLatin1String("WAYLAND_DISPLAY") || name == QLatin1String("XDG_RUNTIME_DIR")
            || name == QLatin1String("XDG_SESSION_TYPE") || name == QLatin1String("XDG_CURRENT_DESKTOP")
            || name == QLatin1String("XDG_SESSION_DESKTOP") || name == QLatin1String("DESKTOP_SESSION")
            || name == QLatin1String("DBUS_SESSION_BUS_ADDRESS")
            // The user's settings and data, where they are.
            || name == QLatin1String("XDG_CONFIG_HOME") || name == QLatin1String("XDG_CONFIG_DIRS")
            || name == QLatin1String("XDG_DATA_HOME") || name == QLatin1String("XDG_STATE_HOME")
            // The platform's name, no place to look for files.
            || name == QLatin1String("QT_QPA_PLATFORM")
            // Chromium's sandbox switch of Qt WebEngine, which a run as root
            // needs; no place to look for files either.
            || name == QLatin1String("QTWEBENGINE_DISABLE_SANDBOX")
            || name == QLatin1String("LANG") || name == QLatin1String("LANGUAGE")
            || name.startsWith(QLatin1String("LC_")) || name == QLatin1String("TERM");
        if (kept)
            entries << name + QLatin1Char('=') + system.value(name);
    }
    entries << QStringLiteral("PATH=/usr/bin:/bin") << QStringLiteral("HOME=") + home
            << QStringLiteral("XDG_CACHE_HOME=") + cache;
    // The desktop's own (an input method, a theme), in place of any the
    // session has.
    for (const QString &variable : environment.set) {
        const QString name = variable.section(QLatin1Char('='), 0, 0) + QLatin1Char('=');
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const QString &e) { return e.startsWith(name); }),
                      entries.end());
        entries << variable;
    }
    std::vector<NativeString> native;
    for (const QString &entry : entries)
        native.push_back(toNative(entry));
    return native;
}

// The user's cache folders: out of sight of the run.
QStringList userCaches(const QString &home)
{
    QStringList caches;
    for (const QString &path : {home + QStringLiteral("/.cache"), qEnvironmentVariable("XDG_CACHE_HOME")}) {
        const QString folder = canonical(path);
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !caches.contains(folder))
            caches << folder;
    }
    return caches;
}

} // namespace

bool displayUsable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (!platform.isEmpty() && !platform.startsWith("xcb"))
        return true; // offscreen, wayland, ...: Qt's plugin finds its own way or needs none
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

bool qtConfNeeded()
{
    return true;
}

void holdScratch(const QString &scratch)
{
    temporaries::rememberFolder(QFile::encodeName(scratch));
}

void removeScratch(const QString &scratch)
{
    const QByteArray path = QFile::encodeName(scratch);
    temporaries::removeTree(path.constData());
    temporaries::forget(path);
}

QList<Desktop> systemDesktops()
{
    return {Desktop::X11, Desktop::Wayland, Desktop::IBus, Desktop::GtkTheme};
}

AloneStart startAlone(const VerifyRequest &request, const QString &scratch,
                      const StartEnvironment &environment)
{
    AloneStart start;
    const QString folder = canonical(request.folder);
    const QString systemFolder = canonical(request.systemRoot);
    // The user's home, or one of the run's own where there is none.
    QString home = canonical(QDir::homePath());
    if (home.isEmpty() || home == QLatin1String("/") || qEnvironmentVariableIsEmpty("HOME"))
        home = scratch + QStringLiteral("/home");
    const QString cache = scratch + QStringLiteral("/cache");
    for (const QString &made : {home, cache})
        if (!QDir().mkpath(made)) {
            start.error = QStringLiteral("can not make ") + made;
            return start;
        }
    const QStringList keep{folder, canonical(scratch), canonical(request.program)};

    QStringList hiddenFiles, hiddenFolders, coveredCaches;
    for (const QString &qt : qtFolders(request, systemFolder))
        hideFolder(qt, keep, hiddenFiles, hiddenFolders);
    // The user's caches give way to the run's own, writable: a program may
    // write into ~/.cache by that path. (One that holds what must stay in
    // sight is hidden entry by entry, as Qt's folders are.)
    for (const QString &userCache : userCaches(home)) {
        bool holdsKept = false;
        for (const QString &path : keep)
            holdsKept = holdsKept || holds(userCache, path);
        if (holdsKept)
            hideFolder(userCache, keep, hiddenFiles, hiddenFolders);
        else
            coveredCaches << userCache;
    }
    QStringList sources = request.deployedSources;
    // The libraries of the system's folder that the folder holds under
    // their names (the distribution's Qt): out of sight there.
    if (!systemFolder.isEmpty() && canonical(request.folders.bin) == systemFolder) {
        for (const QFileInfo &entry : folderEntries(folder))
            if (entry.isFile() && QFileInfo::exists(systemFolder + QLatin1Char('/') + entry.fileName()))
                sources << systemFolder + QLatin1Char('/') + entry.fileName();
    }
    for (const QString &source : sources) {
        const QString file = canonical(source);
        if (file.isEmpty() || !QFileInfo(file).isFile() || hiddenFiles.contains(file)
            || holds(folder, file) || file == keep.last())
            continue;
        bool covered = false;
        for (const QString &hidden : hiddenFolders)
            covered = covered || holds(hidden, file);
        // The base system stays: the program needs it, as everything does.
        if (covered
            || classifyModule(file, request.folders, request.systemRoot) == System)
            continue;
        // So does what the system's modules that were not deployed need by
        // name: hidden, they could not load (Mesa's driver without libxml2).
        if (request.systemNeeds.contains(loaderName(file))
            || request.systemNeeds.contains(QFile::encodeName(QFileInfo(source).fileName()))) {
            start.keptInSight << file;
            continue;
        }
        hiddenFiles << file;
    }

    IsolationPlan plan;
    // A program (no library: no soname) is covered by one that says it was
    // started there.
    for (const QString &file : hiddenFiles) {
        if (isProgramFile(file))
            plan.hiddenPrograms.push_back(toNative(file));
        else
            plan.hiddenFiles.push_back(toNative(file));
    }
    for (const QString &hidden : hiddenFolders)
        plan.hiddenFolders.push_back(toNative(hidden));
    for (const QString &userCache : coveredCaches)
        plan.coveredCaches.push_back(toNative(userCache));
    // The hidden files stay files: a program that lists a folder built
    // into it for its files opens them there, as it would the sources.
    const QString cover = scratch + QStringLiteral("/empty");
    QFile coverFile(cover);
    if (!coverFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        start.error = QStringLiteral("can not make ") + cover;
        return start;
    }
    coverFile.close();
    plan.coverFile = toNative(cover);
    const QString programCover = scratch + QStringLiteral("/program");
    QFile program(programCover);
    if (!program.open(QIODevice::WriteOnly | QIODevice::Truncate) || program.write("#!/bin/sh\nexit 127\n") < 0
        || !program.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                   | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)) {
        start.error = QStringLiteral("can not make ") + programCover;
        return start;
    }
    program.close();
    plan.programCover = toNative(programCover);
    plan.ownCache = toNative(cache);
    plan.errorOutput = toNative(scratch + QStringLiteral("/stderr"));
    plan.failureReport = toNative(scratch + QStringLiteral("/failure"));
    const NativeString planFile = toNative(scratch + QStringLiteral("/plan"));
    if (!writeIsolationPlan(planFile, plan)) {
        start.error = QStringLiteral("can not write ") + fromNative(planFile);
        return start;
    }
    // The user's caches are out of sight as well: what is read there is the run's own.
    start.hiddenFolders = hiddenFolders + coveredCaches;
    start.hiddenFiles = hiddenFiles;
    start.ownExecutable = canonical(QCoreApplication::applicationFilePath());

    std::vector<NativeString> arguments{kInternalMode, planFile, "--", toNative(request.program)};
    for (const QString &a : request.arguments)
        arguments.push_back(toNative(a));
    std::string error;
    start.pid = startProcess(toNative(start.ownExecutable), arguments, aloneEnvironment(home, cache, environment), error);
    if (!start.pid)
        start.error = QString::fromLocal8Bit(error.c_str());
    return start;
}

QString aloneStartFailure(const QString &scratch, bool &notAllowed)
{
    notAllowed = false;
    QFile report(scratch + QStringLiteral("/failure"));
    if (!report.open(QIODevice::ReadOnly))
        return {};
    const QString line = QString::fromLocal8Bit(report.readAll()).trimmed();
    if (line.startsWith(QLatin1String("namespace: "))) {
        notAllowed = true;
        return QStringLiteral("the folder can not be checked alone: ") + line.mid(11);
    }
    return line.startsWith(QLatin1String("start: ")) ? line.mid(7) : line;
}

QStringList errorOutputTail(const QString &scratch, int count)
{
    QFile file(scratch + QStringLiteral("/stderr"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The end is enough.
    if (file.size() > 65536)
        file.seek(file.size() - 65536);
    QStringList lines;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            lines << QString::fromLocal8Bit(line).trimmed();
    return lines.mid(std::max(0, int(lines.size()) - count));
}

bool isProgramFile(const QString &file)
{
    const QFileInfo info(file);
    return info.isFile() && info.isExecutable() && elfSoname(file).isEmpty();
}

QString loaderErrorPath(const QString &line)
{
    // "PROGRAM: error while loading shared libraries: PATH: file too short"
    static const QString marker = QStringLiteral("error while loading shared libraries: ");
    const int at = line.indexOf(marker);
    if (at < 0)
        return {};
    const QString rest = line.mid(at + marker.size());
    const int colon = rest.indexOf(QLatin1String(": "));
    const QString path = rest.left(colon);
    if (colon < 0 || !path.startsWith(QLatin1Char('/')))
        return {};
    return path;
}

QString coveredFileLine(const QString &line, const QStringList &hiddenFiles, const FolderFacts &facts)
{
    const QString path = loaderErrorPath(line);
    if (path.isEmpty())
        return {};
    const QString file = facts.resolved.value(path);
    if (!hiddenFiles.contains(path) && (file.isEmpty() || !hiddenFiles.contains(file)))
        return {};
    const QString name = QFileInfo(path).fileName();
    const QByteArray asked = QFile::encodeName(name);
    QStringList needers;
    for (auto it = facts.needed.cbegin(); it != facts.needed.cend(); ++it)
        if (facts.files.contains(it.key()) && it.value().contains(asked))
            needers << it.key();
    needers.sort(); // the first by name, whatever the order of the table
    return name
        + (needers.isEmpty() ? QStringLiteral(", which a file of the folder needs,")
                             : QStringLiteral(", which ") + needers.first() + QStringLiteral(" needs,"))
        + QStringLiteral(" is not in the folder under that name");
}

QStringList importsNotLoaded(const QString &, const QStringList &)
{
    // The loader ends the program at once (exit code 127) and says why on
    // its error output.
    return {};
}

void endAloneRun(ProcessId)
{
    // Every process of the run descends from this one: the watch makes this
    // one the reaper of the run's orphans.
    killDescendants();
}

QString signalText(int signal)
{
    const char *name = ::sigabbrev_np(signal);
    return QStringLiteral("signal ") + QString::number(signal)
        + (name ? QStringLiteral(" (SIG") + QString::fromLatin1(name) + QLatin1Char(')') : QString());
}

QString exitCodeText(int code)
{
    return QStringLiteral("exit code ") + QString::number(code);
}

bool runInternalMode(int argc, char **argv, int &status)
{
    // vantrell-deploy --isolated-exec PLAN -- PROGRAM [ARGS...]
    if (argc < 5 || std::strcmp(argv[1], kInternalMode) != 0 || std::strcmp(argv[3], "--") != 0)
        return false;
    status = runIsolated(argv[2], argv[4], argv + 4);
    return true;
}
