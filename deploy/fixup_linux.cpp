// On Linux the loader never looks in the executable's folder by itself, and
// a copied QtCore looks for plugins in the installation it was built for.
// So the files this copy wrote get run-time search paths into the folder
// ($ORIGIN in the root, $ORIGIN/.. for each level below it), and a copied
// executable gets a qt.conf beside it that names the folder as Qt's prefix
// and plugins folder. Run-paths are set with patchelf, several files per
// call; nothing else is ever changed: no source file, no file that was in
// the folder before, no executable that was not copied (but for the one
// whose own folder is the destination, changed through a copy of it).
//
// patchelf rewrites the whole file, which costs more than the copy itself
// for large libraries, so work is saved where the loader's rules allow:
// - The loader searches the executable's DT_RPATH also for every object that
//   carries no run-path of its own. So the copied executable gets a DT_RPATH
//   of $ORIGIN, and the files without a run-path are left as copied.
// - A run-path that points elsewhere but is at least as long as the one
//   wanted (the Qt installer's plugins carry $ORIGIN/../../lib, LLVM
//   $ORIGIN/../lib) is overwritten in place in the copy: the new text and a
//   closing zero, the rest of the old bytes left as they were, so that a
//   name the linker stored in the tail of that text ("lib") keeps its bytes;
//   never where another name of the file starts inside the bytes written.

#include "copyfile_linux.h"
#include "deploy.h"
#include "elfdynamic.h"
#include "dynstrings_linux.h"
#include "fixup_linux.h"
#include "toolprocess_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QStandardPaths>

#include <linux/magic.h>
#include <sys/vfs.h>

#include <map>
#include <mutex>
#include <utility>

namespace {

const int patchelfTimeoutMs = 120000;
const int filesPerCall = 100;

QString originPath(int levels)
{
    QString path = QStringLiteral("$ORIGIN");
    for (int i = 0; i < levels; ++i)
        path += QStringLiteral("/..");
    return path;
}

// The search path from the folder of a file at target to the libraries'
// folder below the root: $ORIGIN, $ORIGIN/.., $ORIGIN/../lib, ...
QString originTo(const QDir &root, const QString &target, const QString &libBelow)
{
    const QString libraries = libBelow.isEmpty() ? root.absolutePath() : root.absoluteFilePath(libBelow);
    const QString relative =
        QDir(QFileInfo(target).absolutePath()).relativeFilePath(libraries);
    return relative.isEmpty() || relative == QLatin1String(".")
        ? QStringLiteral("$ORIGIN")
        : QStringLiteral("$ORIGIN/") + relative;
}

// The number of folders between the root and the file, -1 outside the root.
int levelsBelow(const QDir &root, const QString &file)
{
    const QString relative = root.relativeFilePath(QFileInfo(file).absolutePath());
    if (relative == QLatin1String("."))
        return 0;
    if (relative.isEmpty() || QDir::isAbsolutePath(relative)
        || relative == QLatin1String("..") || relative.startsWith(QLatin1String("../")))
        return -1;
    return relative.count(QLatin1Char('/')) + 1;
}

bool runPatchelf(const QString &program, const QStringList &options, const QStringList &files)
{
    // patchelf knows no "--": absolute paths never look like an option.
    QStringList arguments = options;
    for (const QString &file : files)
        arguments << QFileInfo(file).absoluteFilePath();
    return runTool(program, arguments, patchelfTimeoutMs);
}

// Sets the run-path on the files, several per call; a call that fails is
// repeated file by file to find the ones that failed, which failed receives.
void setRunPath(const QString &program, const QStringList &options, const QStringList &files,
                QSet<QString> &failed)
{
    for (int at = 0; at < files.size(); at += filesPerCall) {
        const QStringList part = files.mid(at, filesPerCall);
        if (runPatchelf(program, options, part))
            continue;
        for (const QString &file : part)
            if (part.size() == 1 || !runPatchelf(program, options, {file}))
                failed.insert(file);
    }
}

// The run-paths a fix-up sets: each file is changed in place where the new
// text fits over the old one without touching another string's bytes, else
// by patchelf. patchelf blanks the old text with 'X's, which would rename a
// symbol or a needed library whose name the linker stored in its tail
// ("own" in "/x/own"): the old bytes are given back after it ran, and where
// patchelf would write the new text over the old one (it fits, but another
// string lives there), it first moves the search path to new room.
class RunPaths
{
public:
    explicit RunPaths(QString patchelf) : patchelf_(std::move(patchelf)) {}

    // Sets file's search path to wanted (a DT_RPATH with forceRpath), in
    // place at once when it can; false when the file could not be written.
    bool add(const QString &file, const QString &wanted, bool forceRpath)
    {
        const QByteArray text = QFile::encodeName(wanted);
        dynstrings::Table table;
        if (dynstrings::read(file, table)) {
            switch (dynstrings::setInPlace(file, table, text, forceRpath)) {
            case dynstrings::InPlace::Written:
                return true;
            case dynstrings::InPlace::Failed:
                return false;
            case dynstrings::InPlace::NoRoom:
                break;
            }
            const int oldLength = dynstrings::pathText(table).size();
            if (table.hasPath && oldLength >= text.size())
                moveFirst_[forceRpath] << file;
            longest_ = qMax(longest_, oldLength);
            tables_.insert(file, table);
        }
        byTool_[{wanted, forceRpath}] << file;
        return true;
    }
    bool needsTool() const { return !byTool_.isEmpty(); }
    const QString &patchelf() const { return patchelf_; }

    // Runs patchelf on the files that need it and mends their string
    // tables; failed receives the files whose search path is not set.
    void run(QSet<QString> &failed)
    {
        const QString away(longest_ + 1, QLatin1Char('X'));
        for (bool force : {false, true})
            if (!moveFirst_[force].isEmpty())
                setRunPath(patchelf_, options(away, force), moveFirst_[force], failed);
        for (auto it = byTool_.constBegin(); it != byTool_.constEnd(); ++it)
            setRunPath(patchelf_, options(it.key().first, it.key().second), it.value(), failed);
        for (auto it = tables_.constBegin(); it != tables_.constEnd(); ++it)
            if (!failed.contains(it.key()) && !dynstrings::restore(it.key(), it.value()))
                failed.insert(it.key());
    }

private:
    static QStringList options(const QString &path, bool force)
    {
        return force ? QStringList{QStringLiteral("--force-rpath"), QStringLiteral("--set-rpath"), path}
                     : QStringList{QStringLiteral("--set-rpath"), path};
    }

    QString patchelf_;
    QMap<QPair<QString, bool>, QStringList> byTool_;
    QStringList moveFirst_[2];
    QHash<QString, dynstrings::Table> tables_;
    int longest_ = 0;
};

// Fix-ups started early, by the file they change.
struct EarlyFixUp
{
    ToolProcess patchelf;
    dynstrings::Table before;
    bool restore = false;
};
std::mutex earlyMutex;
std::map<QString, EarlyFixUp> early;

// Waits for the fix-up started early on file, if there is one: true then,
// with ok telling whether it succeeded.
bool finishEarly(const QString &file, bool &ok)
{
    EarlyFixUp fixUp;
    {
        std::lock_guard<std::mutex> lock(earlyMutex);
        const auto it = early.find(file);
        if (it == early.end())
            return false;
        fixUp = std::move(it->second);
        early.erase(it);
    }
    ok = fixUp.patchelf.finish(patchelfTimeoutMs)
         && (!fixUp.restore || dynstrings::restore(file, fixUp.before));
    return true;
}

} // namespace

void startExecutableFixUp(const QString &file)
{
    // Only on the usual local file systems: a FUSE one (FAT through fusefat)
    // may not bear a tool writing one file while another is copied.
    struct statfs fs;
    if (::statfs(QFile::encodeName(file).constData(), &fs) != 0)
        return;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2, ext3 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
        break;
    default:
        return;
    }
    ElfDynamic exe;
    if (!readElfDynamic(file, exe) || (exe.hasRpath && !exe.hasRunpath && exe.rpath == QLatin1String("$ORIGIN")))
        return;
    const QByteArray wanted = "$ORIGIN";
    dynstrings::Table table;
    const bool understood = dynstrings::read(file, table);
    if (understood) {
        if (dynstrings::setInPlace(file, table, wanted, true) != dynstrings::InPlace::NoRoom)
            return; // written, or to be tried again with the others
        if (table.hasPath && dynstrings::pathText(table).size() >= wanted.size())
            return; // patchelf would write over the old text: left to the others' way
    }
    const QString program = QStandardPaths::findExecutable(QStringLiteral("patchelf"));
    if (program.isEmpty())
        return;
    ToolProcess patchelf;
    if (!patchelf.start(program, {QStringLiteral("--force-rpath"), QStringLiteral("--set-rpath"),
                                  QString::fromLatin1(wanted), QFileInfo(file).absoluteFilePath()}))
        return;
    std::lock_guard<std::mutex> lock(earlyMutex);
    EarlyFixUp &fixUp = early[file];
    fixUp.patchelf = std::move(patchelf);
    fixUp.before = table;
    fixUp.restore = understood;
}

void cancelExecutableFixUp(const QString &file)
{
    bool ok;
    finishEarly(file, ok);
}

bool writeQtConf(const QString &root, const QString &folder, bool &written, int levels,
                 const QString &plugins, const QString &libBelow)
{
    written = false;
    const QFileInfo there(folder + QStringLiteral("/qt.conf"));
    if (there.exists() || there.isSymLink())
        return true;
    // The root is the prefix: "." beside the executable, ".." per level for
    // a helper below it. Plugins lie in the prefix itself.
    QByteArray prefix = levels > 0 ? QByteArray("..") : QByteArray(".");
    for (int i = 1; i < levels; ++i)
        prefix += "/..";
    const QByteArray pluginsPath = plugins.isEmpty() ? QByteArray(".") : QFile::encodeName(plugins);
    QByteArray text = "[Paths]\nPrefix = " + prefix + "\nPlugins = " + pluginsPath + "\n";
    if (!libBelow.isEmpty())
        text += "Libraries = " + QFile::encodeName(libBelow)
            + "\nLibraryExecutables = libexec\nQml2Imports = qml\nImports = imports\n"
              "Translations = translations\nData = .\n";
    written = staging::writeNew(root, folder, "qt.conf", text);
    return written;
}

int levelsBelow(const QString &root, const QString &file)
{
    return levelsBelow(QDir(root), file);
}

bool startsWithOrigin(const QString &searchPath)
{
    const QString first = searchPath.section(QLatin1Char(':'), 0, 0);
    return first == QLatin1String("$ORIGIN") || first == QLatin1String("${ORIGIN}");
}

QStringList fixUpItems(const QString &root, QVector<FixUpItem> &items, int executable,
                       bool keepEntries, const QString &libBelow)
{
    QStringList failures;
    const QDir dir(root);

    // A fix-up of the executable started early ends first.
    bool earlyFailed = false;
    if (executable >= 0) {
        bool ok = true;
        earlyFailed = finishEarly(items[executable].edit, ok) && !ok;
    }
    ElfDynamic exe;
    const bool executableIsElf = executable >= 0 && readElfDynamic(items[executable].edit, exe);
    QString exeWanted = executable >= 0 ? originTo(dir, items[executable].target, libBelow)
                                        : QStringLiteral("$ORIGIN");
    bool executableReady = false;
    if (executableIsElf) {
        const QString current = exe.hasRunpath ? exe.runpath : exe.rpath;
        if (keepEntries && !current.isEmpty())
            exeWanted = startsWithOrigin(current) ? current : exeWanted + QLatin1Char(':') + current;
        executableReady = exe.hasRpath && !exe.hasRunpath && exe.rpath == exeWanted;
    }

    // The files whose run-path is not yet the one they need; the other
    // executables' run-paths are forced to DT_RPATH as the executable's is,
    // so that it serves what they load too.
    RunPaths runPaths(QStandardPaths::findExecutable(QStringLiteral("patchelf")));
    QSet<QString> failed;
    const auto set = [&](const QString &file, const QString &wanted, bool forceRpath) {
        if (!runPaths.add(file, wanted, forceRpath))
            failed.insert(file);
    };
    QHash<QString, int> byEdit;
    if (earlyFailed) {
        // What the failed tool left is no longer the copy it was.
        byEdit.insert(items[executable].edit, executable);
        failed.insert(items[executable].edit);
    } else if (executableIsElf && !executableReady) {
        byEdit.insert(items[executable].edit, executable);
        set(items[executable].edit, exeWanted, true);
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i == executable || byEdit.contains(items[i].edit))
            continue;
        byEdit.insert(items[i].edit, i);
        const QString &file = items[i].edit;
        ElfDynamic read;
        if (items[i].dynamicKnown ? !items[i].dynamic : !readElfDynamic(file, read))
            continue; // no dynamic object: nothing to search for
        const ElfDynamic &dynamic = items[i].dynamicKnown ? *items[i].dynamic : read;
        const int levels = levelsBelow(dir, items[i].target);
        if (levels < 0)
            continue;
        const QString wanted =
            libBelow.isEmpty() ? originPath(levels) : originTo(dir, items[i].target, libBelow);
        if (items[i].executable) {
            if (!(dynamic.hasRpath && !dynamic.hasRunpath && dynamic.rpath == wanted))
                set(file, wanted, true);
            continue;
        }
        if (!dynamic.hasRunpath && !dynamic.hasRpath) {
            if (executableIsElf)
                continue; // the executable's DT_RPATH serves it
        } else {
            // DT_RUNPATH, where there is one, makes the loader ignore DT_RPATH.
            const QString &current = dynamic.hasRunpath ? dynamic.runpath : dynamic.rpath;
            if (current == wanted)
                continue;
        }
        set(file, wanted, false);
    }

    if (runPaths.needsTool()) {
        if (runPaths.patchelf().isEmpty()) {
            failures << QObject::tr("patchelf not found: the folder ") + root
                            + QObject::tr(" runs only with LD_LIBRARY_PATH set to it");
            return failures;
        }
        runPaths.run(failed);
    }
    for (const QString &edit : failed) {
        const int i = byEdit.value(edit, -1);
        if (i < 0)
            continue;
        items[i].failed = true;
    }
    for (const FixUpItem &item : items)
        if (item.failed)
            failures << QObject::tr("Can not set the library search path of ") + item.target;
    return failures;
}
