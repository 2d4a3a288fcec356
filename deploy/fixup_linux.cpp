// On Linux the loader never looks in the executable's folder by itself, and
// a copied QtCore looks for plugins in the installation it was built for.
// So the files this copy wrote get run-time search paths into the folder
// ($ORIGIN in the root, $ORIGIN/.. for each level below it), and a copied
// executable gets a qt.conf beside it that names the folder as Qt's prefix
// and plugins folder. Run-paths are set with patchelf, several files per
// call; nothing else is ever changed: no source file, no file that was in
// the folder before, no executable that was not copied.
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

#include "deploy.h"
#include "elfdynamic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
// repeated file by file to name the ones that failed.
void setRunPath(const QString &program, const QStringList &options, const QStringList &files,
                QStringList &failures)
{
    for (int at = 0; at < files.size(); at += filesPerCall) {
        const QStringList part = files.mid(at, filesPerCall);
        if (runPatchelf(program, options, part))
            continue;
        for (const QString &file : part)
            if (part.size() == 1 || !runPatchelf(program, options, {file}))
                failures << QObject::tr("Can not set the library search path of ") + file;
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

// The qt.conf of an executable levels folders below the root: the root is
// the prefix and the plugins folder.
bool writeQtConf(const QString &path, int levels)
{
    QFile conf(path);
    // NewOnly: never replaces a file or follows a link that is there.
    if (!conf.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    QByteArray prefix = ".";
    for (int i = 0; i < levels; ++i)
        prefix = i ? prefix + "/.." : QByteArray("..");
    const QByteArray text = "[Paths]\nPrefix = " + prefix + "\nPlugins = .\n";
    const bool written = conf.write(text) == text.size();
    conf.close();
    if (!written)
        QFile::remove(path);
    return written;
}

} // namespace

QStringList fixUpDeployment(const QString &destinationRoot, const QStringList &writtenFiles,
                            const QString &copiedExecutable)
{
    QStringList failures;
    const QDir root(destinationRoot);

    ElfDynamic executable;
    const bool executableIsElf =
        !copiedExecutable.isEmpty() && readElfDynamic(copiedExecutable, executable);

    // The files whose run-path is not yet the one they need, by that path.
    QMap<QString, QStringList> runPaths;
    QSet<QString> seen{copiedExecutable};
    for (const QString &file : writtenFiles) {
        if (seen.contains(file))
            continue;
        seen.insert(file);
        ElfDynamic dynamic;
        if (!readElfDynamic(file, dynamic))
            continue; // no dynamic object: nothing to search for
        const int levels = levelsBelow(root, file);
        if (levels < 0)
            continue;
        const QString wanted = originPath(levels);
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
    // An executable below the root (a helper in libexec/) searches the root.
    const int executableLevels =
        copiedExecutable.isEmpty() ? 0 : qMax(0, levelsBelow(root, copiedExecutable));
    const QString executableRpath = originPath(executableLevels);
    const bool executableReady = executableIsElf && executable.hasRpath
                                 && !executable.hasRunpath
                                 && executable.rpath == executableRpath;
    const bool work = (executableIsElf && !executableReady) || !runPaths.isEmpty();

    const QString patchelf = QStandardPaths::findExecutable(QStringLiteral("patchelf"));
    if (work && patchelf.isEmpty()) {
        failures << QObject::tr("patchelf not found: the folder ") + destinationRoot
                        + QObject::tr(" runs only with LD_LIBRARY_PATH set to it");
    } else if (work) {
        if (executableIsElf && !executableReady)
            setRunPath(patchelf,
                       {QStringLiteral("--force-rpath"), QStringLiteral("--set-rpath"),
                        executableRpath},
                       {copiedExecutable}, failures);
        for (auto it = runPaths.constBegin(); it != runPaths.constEnd(); ++it)
            setRunPath(patchelf, {QStringLiteral("--set-rpath"), it.key()}, it.value(), failures);
    }

    if (!copiedExecutable.isEmpty()) {
        const QString conf = QFileInfo(copiedExecutable).absolutePath() + QStringLiteral("/qt.conf");
        const QFileInfo there(conf);
        if (!there.exists() && !there.isSymLink() && !writeQtConf(conf, executableLevels))
            failures << QObject::tr("Can not write ") + conf;
    }
    return failures;
}
