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
//   name the linker stored in the tail of that text ("lib") keeps its bytes.

#include "copyfile_linux.h"
#include "deploy.h"
#include "elfdynamic.h"
#include "fixup_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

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
    QProcess patchelf;
    patchelf.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    patchelf.setStandardOutputFile(QProcess::nullDevice());
    // patchelf knows no "--": absolute paths never look like an option.
    QStringList arguments = options;
    for (const QString &file : files)
        arguments << QFileInfo(file).absoluteFilePath();
    patchelf.start(program, arguments);
    if (!patchelf.waitForStarted(patchelfTimeoutMs))
        return false;
    if (!patchelf.waitForFinished(patchelfTimeoutMs)) {
        patchelf.kill();
        patchelf.waitForFinished();
        return false;
    }
    return patchelf.exitStatus() == QProcess::NormalExit && patchelf.exitCode() == 0;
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

// Writes value and a closing zero over the text of a search path in the
// file, when it fits there.
bool rewriteInPlace(const QString &file, std::size_t offset, std::size_t bytes,
                    const QString &value)
{
    QByteArray text = value.toUtf8();
    if (std::size_t(text.size()) > bytes)
        return false;
    text.append('\0');
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    const bool written = ::pwrite(fd, text.constData(), std::size_t(text.size()), off_t(offset))
                         == ssize_t(text.size());
    return ::close(fd) == 0 && written;
}

} // namespace

bool writeQtConf(const QString &folder, bool &written, int levels)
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
    written = staging::writeNew(folder, "qt.conf", "[Paths]\nPrefix = " + prefix + "\nPlugins = .\n");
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
                       bool keepEntries)
{
    QStringList failures;
    const QDir dir(root);

    ElfDynamic exe;
    const bool executableIsElf = executable >= 0 && readElfDynamic(items[executable].edit, exe);
    QString exeWanted = QStringLiteral("$ORIGIN");
    bool executableReady = false;
    if (executableIsElf) {
        const QString current = exe.hasRunpath ? exe.runpath : exe.rpath;
        if (keepEntries && !current.isEmpty())
            exeWanted = startsWithOrigin(current) ? current : exeWanted + QLatin1Char(':') + current;
        executableReady = exe.hasRpath && !exe.hasRunpath && exe.rpath == exeWanted;
    }

    // The files whose run-path is not yet the one they need, by that path;
    // the other executables' run-paths are forced to DT_RPATH as the
    // executable's is, so that it serves what they load too.
    QMap<QString, QStringList> runPaths;
    QMap<QString, QStringList> forcedRunPaths;
    QHash<QString, int> byEdit;
    for (int i = 0; i < items.size(); ++i) {
        if (i == executable || byEdit.contains(items[i].edit))
            continue;
        byEdit.insert(items[i].edit, i);
        const QString &file = items[i].edit;
        ElfDynamic dynamic;
        if (!readElfDynamic(file, dynamic))
            continue; // no dynamic object: nothing to search for
        const int levels = levelsBelow(dir, items[i].target);
        if (levels < 0)
            continue;
        const QString wanted = originPath(levels);
        if (items[i].executable) {
            if (!(dynamic.hasRpath && !dynamic.hasRunpath && dynamic.rpath == wanted))
                forcedRunPaths[wanted] << file;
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
            if (dynamic.hasRunpath ? rewriteInPlace(file, dynamic.runpathOffset,
                                                    dynamic.runpathBytes, wanted)
                                   : rewriteInPlace(file, dynamic.rpathOffset,
                                                    dynamic.rpathBytes, wanted))
                continue;
        }
        runPaths[wanted] << file;
    }
    if (executableIsElf && !executableReady)
        byEdit.insert(items[executable].edit, executable);
    const bool work = (executableIsElf && !executableReady) || !runPaths.isEmpty()
                      || !forcedRunPaths.isEmpty();

    const QString patchelf = QStandardPaths::findExecutable(QStringLiteral("patchelf"));
    if (work && patchelf.isEmpty()) {
        failures << QObject::tr("patchelf not found: the folder ") + root
                        + QObject::tr(" runs only with LD_LIBRARY_PATH set to it");
        return failures;
    }
    if (!work)
        return failures;
    QSet<QString> failed;
    if (executableIsElf && !executableReady)
        setRunPath(patchelf,
                   {QStringLiteral("--force-rpath"), QStringLiteral("--set-rpath"), exeWanted},
                   {items[executable].edit}, failed);
    for (auto it = runPaths.constBegin(); it != runPaths.constEnd(); ++it)
        setRunPath(patchelf, {QStringLiteral("--set-rpath"), it.key()}, it.value(), failed);
    for (auto it = forcedRunPaths.constBegin(); it != forcedRunPaths.constEnd(); ++it)
        setRunPath(patchelf, {QStringLiteral("--force-rpath"), QStringLiteral("--set-rpath"), it.key()},
                   it.value(), failed);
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



QStringList fixUpDeployment(const QString &destinationRoot, const QStringList &writtenFiles,
                            const QString &copiedExecutable)
{
    QVector<FixUpItem> items;
    int executable = -1;
    if (!copiedExecutable.isEmpty()) {
        executable = 0;
        items.append(FixUpItem{copiedExecutable, copiedExecutable});
    }
    for (const QString &file : writtenFiles)
        if (file != copiedExecutable)
            items.append(FixUpItem{file, file});
    // An executable below the root (a helper in libexec/) is fixed up as the
    // helpers of a deployment are, and its qt.conf names the root.
    const int levels = copiedExecutable.isEmpty() ? 0 : levelsBelow(destinationRoot, copiedExecutable);
    if (levels > 0) {
        items[0].executable = true;
        executable = -1;
    }
    QStringList failures = fixUpItems(destinationRoot, items, executable, false);
    if (!copiedExecutable.isEmpty()) {
        const QString folder = QFileInfo(copiedExecutable).absolutePath();
        bool written;
        if (!writeQtConf(folder, written, qMax(0, levels)))
            failures << QObject::tr("Can not write ") + folder + QStringLiteral("/qt.conf");
    }
    return failures;
}

