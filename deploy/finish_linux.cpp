// Finishing a deployment batch on Linux: the staged copies are fixed up
// under their temporary names, then each complete file gets its name; a
// copy whose fix-up failed is removed. The executable in the destination
// itself (the destination is its own folder) is changed through a copy
// beside it that replaces it, and qt.conf is written beside the executable.

#include "copyfile_linux.h"
#include "deploy.h"
#include "elfdynamic.h"
#include "fixup_linux.h"
#include "staging.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// Gives the placed file its source's modification time. Where that fails
// the framework whose index names the file takes it for changed and reads
// it itself: nothing is lost but its time.
void keepSourceTime(const StagedFile &file)
{
    struct stat source;
    if (::stat(QFile::encodeName(file.source).constData(), &source) != 0)
        return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    ::utimensat(AT_FDCWD, QFile::encodeName(file.target).constData(), times, AT_SYMLINK_NOFOLLOW);
}

// Where the destination's file system refuses what patchelf does to a file
// (FAT through FUSE answers its write with "Operation not permitted"), the
// files whose fix-up failed are copied again into a private folder on a
// local file system, fixed up there, and staged anew from there into their
// folders, to be placed as any other.
void fixUpLocally(const QString &root, QVector<StagedFile> &files, QVector<FixUpItem> &items,
                  int executable, QStringList &failures, const QString &libBelow)
{
    QVector<int> retry;
    for (int i = 0; i < files.size(); ++i)
        if (items[i].failed && !files[i].temporary.isEmpty())
            retry << i;
    if (retry.isEmpty())
        return;
    QTemporaryDir local;
    if (!local.isValid())
        return;
    QVector<StagedFile> copies;
    QVector<FixUpItem> localItems;
    QVector<int> of;
    int localExecutable = -1;
    for (int i : retry) {
        // A folder per file: two files of the batch may share a name.
        const QString folder = local.path() + QLatin1Char('/') + QString::number(i);
        StagedFile copy;
        if (!QDir().mkpath(folder)
            || stageFile(files[i].source, folder, files[i].name, copy) != StageResult::Staged)
            continue;
        if (i == executable)
            localExecutable = localItems.size();
        copies.append(copy);
        localItems.append(FixUpItem{copy.temporary, files[i].target, false, files[i].executable});
        of.append(i);
    }
    fixUpItems(root, localItems, localExecutable, false, libBelow);
    for (int k = 0; k < localItems.size(); ++k) {
        const int i = of[k];
        StagedFile fresh;
        if (!localItems[k].failed
            && stageFile(copies[k].temporary, files[i].root, files[i].folder, files[i].name,
                         fresh)
                   == StageResult::Staged) {
            fresh.source = files[i].source;
            // The bits are the source's, not those of the private copy.
            fresh.mode = files[i].mode;
            fresh.modeGiven = false;
            fresh.executable = files[i].executable;
            fresh.keepTime = files[i].keepTime;
            discardStaged(files[i]);
            files[i] = fresh;
            items[i].failed = false;
            failures.removeAll(QObject::tr("Can not set the library search path of ")
                               + items[i].target);
        }
        discardStaged(copies[k]);
    }
}

} // namespace

QStringList finishStaged(const QString &root, QVector<StagedFile> &files, int executable,
                         const QString &ownExecutable, QStringList &notes,
                         const QString &pluginsBelow, const QString &libBelow)
{
    QStringList failures;
    // The copies still going on in the background end first: a file whose
    // copy failed is named here and goes no further.
    QVector<bool> copyFailed(files.size(), false);
    for (int i = 0; i < files.size(); ++i) {
        if (!files[i].copying)
            continue;
        if (!waitForStaged(files[i])) {
            copyFailed[i] = true;
            failures << QObject::tr("Can not copy file: ") + files[i].source + QObject::tr(" to ")
                    + root;
        }
    }
    // An executable already there (compared, not written) serves the
    // folder's libraries only when its own search path leads to the folder;
    // otherwise they carry their own, as when there is none.
    if (executable >= 0 && files[executable].compareOnly) {
        ElfDynamic there;
        if (!readElfDynamic(files[executable].target, there) || !there.hasRpath
            || there.hasRunpath || !startsWithOrigin(there.rpath))
            executable = -1;
    }
    QVector<FixUpItem> items;
    for (int i = 0; i < files.size(); ++i) {
        const StagedFile &f = files[i];
        // A copy that failed has nothing to fix up.
        items.append(copyFailed[i] ? FixUpItem{QString(), f.target, false, false, nullptr, true}
                                   : FixUpItem{f.temporary, f.target, false, f.executable,
                                               f.dynamic.get(), f.dynamicKnown});
    }

    // The executable in the folder itself, when it is a program, is changed
    // through a copy beside it that replaces it when complete; as it stands,
    // it still serves the libraries without a search path of their own.
    // A link stays a link: the file it names is changed when it lies in the
    // folder too (the loader's $ORIGIN is the folder of that file), else
    // nothing is.
    QString ownFile = ownExecutable;
    const QFileInfo ownInfo(ownExecutable);
    if (!ownExecutable.isEmpty() && ownInfo.isSymLink()) {
        const QString named = ownInfo.canonicalFilePath();
        const QString folder = QFileInfo(ownInfo.absolutePath()).canonicalFilePath();
        if (!named.isEmpty() && QFileInfo(named).absolutePath() == folder) {
            ownFile = named;
        } else {
            notes << QObject::tr("Not changed: ") + ownExecutable + QObject::tr(" is a link to ")
                         + (named.isEmpty() ? ownInfo.symLinkTarget() : named)
                         + QObject::tr(", outside its folder");
            ownFile.clear();
        }
    }
    ElfDynamic ownDynamic;
    const QString ownProgram = !ownFile.isEmpty() && readElfDynamic(ownFile, ownDynamic)
        ? ownFile
        : QString();
    StagedFile own;
    int ownIndex = -1;
    if (!ownProgram.isEmpty()) {
        const bool ready = ownDynamic.hasRpath && !ownDynamic.hasRunpath
                           && startsWithOrigin(ownDynamic.rpath);
        if (ready) {
            ownIndex = items.size();
            items.append(FixUpItem{ownProgram, ownProgram});
        } else if (staging::copyBeside(ownProgram, own)) {
            ownIndex = items.size();
            items.append(FixUpItem{own.temporary, ownProgram});
        } else {
            failures << QObject::tr("Can not set the library search path of ") + ownProgram;
        }
    }

    failures += fixUpItems(root, items, ownIndex >= 0 ? ownIndex : executable, ownIndex >= 0,
                           libBelow);
    fixUpLocally(root, files, items, ownIndex >= 0 ? -1 : executable, failures, libBelow);
    for (int i = 0; i < files.size(); ++i)
        items[i].failed = items[i].failed || copyFailed[i];

    for (int i = 0; i < files.size(); ++i) {
        if (files[i].compareOnly) {
            files[i].sameAsThere =
                !items[i].failed && sameFileContent(files[i].temporary, files[i].target);
            discardStaged(files[i]);
        } else if (items[i].failed) {
            discardStaged(files[i]);
        } else if (files[i].replaces) {
            // The same bytes again (a source touched, not changed): the
            // file there stays.
            files[i].sameAsThere = staging::sameAsThere(files[i]);
            if (files[i].sameAsThere)
                discardStaged(files[i]);
            else if (!placeReplacing(files[i]))
                failures << (files[i].linkBelow.isEmpty()
                                 ? QObject::tr("Can not copy file: ") + files[i].source
                                       + QObject::tr(" to ") + root
                                       + placeFailureReason(files[i].target)
                                 : linkBelowLine(files[i].source, root, files[i].linkBelow));
            else if (files[i].keepTime)
                keepSourceTime(files[i]);
        } else if (!staging::place(files[i], false) && !files[i].foundThere) {
            failures << (files[i].linkBelow.isEmpty()
                             ? QObject::tr("Can not copy file: ") + files[i].source
                                   + QObject::tr(" to ") + root
                                   + placeFailureReason(files[i].target)
                             : linkBelowLine(files[i].source, root, files[i].linkBelow));
        } else if (files[i].keepTime && files[i].placed) {
            keepSourceTime(files[i]);
        }
    }
    bool ownChanged = false;
    if (ownIndex >= 0 && !own.temporary.isEmpty()) {
        if (items[ownIndex].failed)
            discardStaged(own);
        else if (staging::place(own, true))
            ownChanged = true;
        else
            failures << QObject::tr("Can not set the library search path of ") + ownProgram;
    }

    QString confFolder;
    QString confRoot; // the executable's own folder is a root of its own
    int confLevels = 0;
    if (executable >= 0 && files[executable].placed) {
        confFolder = files[executable].folder;
        confRoot = root;
        confLevels = qMax(0, levelsBelow(root, files[executable].target));
    } else if (!ownProgram.isEmpty()) {
        confFolder = confRoot = QFileInfo(ownProgram).absolutePath();
    }
    bool confWritten = false;
    if (!confFolder.isEmpty()
        && !writeQtConf(confRoot, confFolder, confWritten, confLevels, pluginsBelow, libBelow))
        failures << QObject::tr("Can not write ") + confFolder + QStringLiteral("/qt.conf");
    // Each helper program gets a qt.conf of its own folder, naming the root.
    for (const StagedFile &f : files) {
        if (!f.executable || !f.placed || f.folder == confFolder)
            continue;
        bool written = false;
        if (!writeQtConf(root, f.folder, written, qMax(0, levelsBelow(root, f.target)),
                         pluginsBelow, libBelow))
            failures << QObject::tr("Can not write ") + f.folder + QStringLiteral("/qt.conf");
    }
    if (ownChanged || (!ownProgram.isEmpty() && confWritten)) {
        notes << QObject::tr("Made ") + ownProgram
                     + QObject::tr(" start from its own folder: ")
                     + (ownChanged ? QObject::tr("$ORIGIN first in its library search path")
                                   : QString())
                     + (ownChanged && confWritten ? QObject::tr(", ") : QString())
                     + (confWritten ? QObject::tr("qt.conf written beside it") : QString());
    }
    return failures;
}
