/*
 * Collects the files of one deployment, stages each beside its target and has them fixed up and
 * named together at the end. The add methods work out folder and name, claim the target in
 * sourceByTarget_ and hand over to stage, which lists, stages, replaces or compares. Records
 * gather in files_, which only grows, so executableIndex_ stays valid as an index into it. finish
 * must come after the last add: it adds the names files ask for, runs finishStaged and sorts the
 * outcomes. The counts and placedFiles read those outcomes and mean something only afterwards.
 */
#include "deploybatch.h"

#include "deploy.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One target file, whatever the bytes of its name.
QString targetKey(const QString &folder, const QByteArray &name)
{
    // The name goes in as hex of its bytes, because two names that are not valid text could decode
    // to the same string and then pass for one target. "a.so" becomes "612e736f".
    return QDir::cleanPath(QDir(folder).absolutePath()) + QLatin1Char('/')
        + QString::fromLatin1(name.toHex());
}

} // namespace

DeployBatch::DeployBatch(const QString &destinationRoot, const QString &executable, Mode mode)
    : root_(destinationRoot), executable_(executable),
      ownFolder_(QDir(destinationRoot) == QDir(executableFolder(executable))),
      plan_(mode == Mode::Plan)
{
}

QString DeployBatch::binFolder() const
{
    return binBelow_.isEmpty() ? root_ : QDir(root_).filePath(binBelow_);
}

QString DeployBatch::libFolder() const
{
    return libBelow_.isEmpty() ? root_ : QDir(root_).filePath(libBelow_);
}

DeployBatch::~DeployBatch()
{
    // Runs over every record whether or not finish was called, so a batch given up halfway needs
    // no clean-up call of its own.
    for (StagedFile &f : files_)
        discardStaged(f);
}

DeployBatch::Added DeployBatch::addExecutable()
{
    if (ownFolder_)
        return Added::AlreadyThere;
    const QByteArray name = QFile::encodeName(QFileInfo(executable_).fileName());
    const QString folder = binFolder();
    // The target is claimed before staging, so a module added later under the same name meets the
    // executable in sourceByTarget_ and does not compete for the file.
    sourceByTarget_.insert(targetKey(folder, name), executable_);
    noteTarget(executable_, folder, name);
    const Added added = stage(executable_, folder, name, false);
    noteAdded(executable_, folder, name, added);
    if (added == Added::Staged && !plan_) {
        // Staged outside a plan means that stage has just appended the record, so the last one is
        // the executable's. A plan appends nothing to files_.
        executableIndex_ = files_.size() - 1;
        // Started early only for the search path of the flat layout.
        if (libBelow_.isEmpty())
            startStagedExecutable(files_[executableIndex_]);
    }
    return added;
}

DeployBatch::Added DeployBatch::addModule(const QString &modulePath, const QString &pluginsFolder)
{
    const QString ownName = QFileInfo(modulePath).fileName();
    if (ownName.isEmpty() || ownName == QLatin1String(".") || ownName == QLatin1String(".."))
        return Added::Failed;
    const DeployedName named = deployedName(modulePath);
    const QByteArray &name = named.bytes;
    if (name.isEmpty())
        return Added::Failed;
    // The folder is made as the file is staged, beneath the root.
    QString folder;
    if (pluginsBelow_.isEmpty() || pluginsFolder.isEmpty()) {
        folder = moduleTargetFolder(modulePath, root_, pluginsFolder, false);
        // Getting the root back unchanged is the sign of a module without a plugin sub-folder; it
        // belongs with the libraries, which may have a folder of their own.
        if (folder == root_)
            folder = libFolder();
    } else {
        // A plugin outside the plugins folder still goes with the libraries.
        const QString below = QDir(root_).filePath(pluginsBelow_);
        // With root /out, plugins below "plugins" and libraries below "lib", a module from the
        // platforms folder goes to /out/plugins/platforms, and one from outside the plugins folder
        // to /out/lib.
        folder = moduleTargetFolder(modulePath, below, pluginsFolder, false);
        if (folder == below)
            folder = libFolder();
    }
    if (folder.isEmpty())
        return Added::Failed;

    // Two files under one name: the loader takes one of them by that name,
    // so the first stays the one deployed and the second is named.
    const QString key = targetKey(folder, name);
    const auto first = sourceByTarget_.constFind(key);
    if (first != sourceByTarget_.constEnd()) {
        // The same module added twice is no conflict: it gives no failure line and is not counted
        // again in alreadyThere_.
        if (*first == modulePath)
            return Added::AlreadyThere;
        failures_ << QObject::tr("Not copied: ") + modulePath + QObject::tr(" goes by the name ")
                + QFile::decodeName(name) + QObject::tr(" of ") + *first;
        return Added::SameName;
    }
    sourceByTarget_.insert(key, modulePath);
    noteTarget(modulePath, folder, name);

    const Added added = stage(modulePath, folder, name, false, &named);
    noteAdded(modulePath, folder, name, added);
    return added;
}

DeployBatch::Added DeployBatch::addFile(const QString &source, const QString &targetFolder,
                                       const QString &name_, bool executable, bool keepTime)
{
    const QString ownName = name_.isEmpty() ? QFileInfo(source).fileName() : name_;
    if (ownName.isEmpty())
        return Added::Failed;
    const QByteArray name = QFile::encodeName(ownName);
    const QString key = targetKey(targetFolder, name);
    const auto first = sourceByTarget_.constFind(key);
    // Unlike addModule, a name already taken gives no failure line here. Repeating the same source
    // answers Staged without staging it a second time.
    if (first != sourceByTarget_.constEnd()) // this batch has it, or another file there
        return *first == source ? Added::Staged : Added::AlreadyThere;
    sourceByTarget_.insert(key, source);
    noteTarget(source, targetFolder, name);
    const Added added = stage(source, targetFolder, name, executable);
    // The last record is checked against the source because in a plan stage answers Staged while
    // files_ stays empty.
    if (added == Added::Staged && !files_.isEmpty() && files_.last().source == source)
        files_.last().keepTime = keepTime;
    noteAdded(source, targetFolder, name, added);
    return added;
}

void DeployBatch::noteTarget(const QString &source, const QString &folder, const QByteArray &name)
{
    // Later places of a source are its extra names, and inserting them would overwrite the first,
    // which is the one targetsBelowRoot reports.
    if (!targetBySource_.contains(source))
        targetBySource_.insert(source, QDir(folder).filePath(QFile::decodeName(name)));
}

QHash<QString, QString> DeployBatch::targetsBelowRoot() const
{
    QHash<QString, QString> below;
    const QDir root(root_);
    for (auto it = targetBySource_.cbegin(); it != targetBySource_.cend(); ++it)
        below.insert(it.key(), QDir::cleanPath(root.relativeFilePath(it.value())));
    return below;
}

void DeployBatch::noteAdded(const QString &source, const QString &folder, const QByteArray &name,
                            Added added)
{
    // Only files that are or will be in the destination may ask for further names; a failed or
    // refused one must not bring in copies nobody loads.
    if (added != Added::Staged && added != Added::AlreadyThere)
        return;
    sources_ << source;
    if (QDir::cleanPath(folder) == QDir::cleanPath(libFolder()))
        rootFiles_.append(FolderLibrary{source, name});
}

void DeployBatch::addAskedNames()
{
    // Names already claimed in the library folder are skipped by addFile, so a library whose own
    // name is also asked for is not copied twice.
    for (const AskedName &asked : otherAskedNames(sources_, rootFiles_))
        addFile(asked.source, libFolder(), QFile::decodeName(asked.name));
}

DeployBatch::Added DeployBatch::stage(const QString &source, const QString &folder,
                                      const QByteArray &name, bool executable,
                                      const DeployedName *named)
{
    const QString target = QDir(folder).filePath(QFile::decodeName(name));
    // Tested before the plan branch, so that a dry run reports the same obstacle as a real run.
    // The failure line is written here; for Failed it is left to the caller.
    if (QFileInfo(target).isDir() && !QFileInfo(target).isSymLink()) {
        failures_ << QObject::tr("Can not copy file: ") + QDir::toNativeSeparators(source)
                + QObject::tr(" to ") + QDir::toNativeSeparators(root_)
                + placeFailureReason(target);
        return Added::SameName;
    }
    if (plan_) {
        const QFileInfo there(target);
        // exists follows links and is false for a dangling one, yet the name is taken all the
        // same, hence the second test.
        if (there.exists() || there.isSymLink()) {
            ++alreadyThere_;
            return Added::AlreadyThere;
        }
        planned_ << source + QStringLiteral(" -> ") + there.filePath();
        return Added::Staged;
    }
    // Cleaning happens once per folder, before this batch stages its first file there, so its own
    // temporaries are not yet among those looked at.
    if (!foldersCleaned_.contains(folder)) {
        foldersCleaned_.insert(folder);
        removeStaleTemporaries(root_, folder);
    }
    // The bytes go on copying while the next files are staged; the finish
    // waits for them.
    StagedFile file;
    switch (stageFileInBackground(source, root_, folder, name, file)) {
    case StageResult::Exists:
        // A replacement is considered only when not comparing. When stageReplacement returns
        // false, no earlier deployment placed the file, and it is counted below as simply there.
        if (!compare_) {
            Added replacing = Added::AlreadyThere;
            if (stageReplacement(source, folder, name, executable, named, replacing))
                return replacing;
        }
        ++alreadyThere_;
        // The target program is passed as an executable even though addExecutable stages it
        // without that flag, so its copy to compare is marked as one.
        if (compare_)
            compareWithThere(source, folder, name, executable || source == executable_, named);
        return Added::AlreadyThere;
    case StageResult::Failed:
        return Added::Failed;
    case StageResult::Refused:
        failures_ << linkBelowLine(source, root_, file.linkBelow);
        return Added::Refused;
    case StageResult::Staged:
        break;
    }
    file.executable = executable;
    // dynamicKnown with a null dynamic means that the module was read and has no dynamic section,
    // which differs from not having been read. Without the flag the two would look alike.
    if (named && named->dynamicKnown) {
        file.dynamic = named->dynamic;
        file.dynamicKnown = true;
    }
    files_.append(file);
    return Added::Staged;
}

QString DeployBatch::keyBelowRoot(const QString &folder, const QByteArray &name) const
{
    return placedKey(QDir(root_).relativeFilePath(QDir(folder).filePath(QFile::decodeName(name))));
}

bool DeployBatch::stageReplacement(const QString &source, const QString &folder,
                                   const QByteArray &name, bool executable,
                                   const DeployedName *named, Added &added)
{
    added = Added::AlreadyThere;
    // No record means the file is not ours to replace. With one, the source is checked first: if
    // it is as recorded, nothing is staged and the file there is not even looked at. Only for a
    // changed source does it matter whether the file was altered since it was placed; if so it is
    // kept with a note, otherwise the new source is staged to replace it.
    const auto record = before_.constFind(keyBelowRoot(folder, name));
    if (record == before_.constEnd())
        return false; // not placed by a deployment: the user's
    if (sourceAsRecorded(*record, source)) {
        ++alreadyThere_;
        kept_.append(*record);
        return true;
    }
    const QString there = QDir(folder).filePath(QFile::decodeName(name));
    if (!unchangedSincePlaced(*record, there)) {
        ++alreadyThere_;
        kept_.append(*record); // still differs from what was placed: kept again next time
        notes_ << QObject::tr("Kept ") + QDir::toNativeSeparators(there)
                + QObject::tr(": changed since it was deployed, not replaced by ")
                + QDir::toNativeSeparators(source);
        return true;
    }
    StagedFile file;
    switch (stageFileToReplace(source, root_, folder, name, file)) {
    case StageResult::Exists: // the same bytes: only the source's record is new
        ++alreadyThere_;
        // The record is renewed from the source as it is now, so that the next run finds it as
        // recorded and need not stage it again.
        kept_.append(fromSourceNow(*record, source));
        return true;
    case StageResult::Failed:
        discardStaged(file);
        added = Added::Failed;
        return true; // its line is the caller's
    case StageResult::Refused: // a link put below the root since the file was found there
        failures_ << linkBelowLine(source, root_, file.linkBelow);
        added = Added::Refused;
        return true;
    case StageResult::Staged:
        break;
    }
    file.executable = executable;
    if (named && named->dynamicKnown) {
        file.dynamic = named->dynamic;
        file.dynamicKnown = true;
    }
    files_.append(file);
    added = Added::Staged;
    return true;
}

void DeployBatch::compareWithThere(const QString &source, const QString &folder,
                                   const QByteArray &name, bool executable,
                                   const DeployedName *named)
{
    StagedFile file;
    // Without a staged copy there is nothing for finish to judge, so the verdict falls here, by
    // comparing the source itself with the file there. An equal file keeps its earlier record now,
    // as placedFiles looks only at staged copies.
    if (stageFileToCompare(source, root_, folder, name, file) != StageResult::Staged) {
        // Nothing changes the copy's bytes: the source is what would be there.
        discardStaged(file);
        if (!sameFileContent(source, QDir(folder).filePath(QFile::decodeName(name)))) {
            differing_ << source;
        } else {
            const auto record = before_.constFind(keyBelowRoot(folder, name));
            if (record != before_.constEnd())
                kept_.append(*record);
        }
        return;
    }
    file.executable = executable;
    if (named && named->dynamicKnown) {
        file.dynamic = named->dynamic;
        file.dynamicKnown = true;
    }
    files_.append(file);
    // The copies to compare are fixed up as a first deployment fixed them
    // up, and the libraries' run-paths depend on the executable: the one
    // there is the batch's (finish tells whether it serves them).
    if (source == executable_ && executableIndex_ < 0)
        executableIndex_ = files_.size() - 1;
}

void DeployBatch::finish()
{
    // A second call would add the asked names and count the outcomes again, so it does nothing.
    if (finished_)
        return;
    finished_ = true;
    // Comes before the return for a plan so that planned_ lists these copies too, and before
    // finishStaged so that they are fixed up and named with the rest.
    addAskedNames();
    if (plan_)
        return;
    failures_ += finishStaged(root_, files_, executableIndex_,
                              ownFolder_ ? QFileInfo(executable_).absoluteFilePath() : QString(),
                              notes_, pluginsBelow_, libBelow_);
    for (const StagedFile &f : files_) {
        if (f.compareOnly && !f.sameAsThere)
            differing_ << f.source;
        // A staged replacement can turn out equal to the file there. It then counts as already
        // there, not as replaced, and its record is renewed from the current source.
        if (f.replaces && f.sameAsThere) {
            ++alreadyThere_;
            const auto record = before_.constFind(keyBelowRoot(f.folder, f.name));
            if (record != before_.constEnd())
                kept_.append(fromSourceNow(*record, f.source));
        }
        alreadyThere_ += f.foundThere ? 1 : 0;
        // A record counts as failed only when none of the good outcomes holds: placed, made just
        // to compare, found there meanwhile, or a replacement equal to the file there.
        failedInFinish_ +=
            f.placed || f.compareOnly || f.foundThere || (f.replaces && f.sameAsThere) ? 0 : 1;
    }
}

int DeployBatch::replaced() const
{
    int n = 0;
    // placed leaves replacements out, so the two counts never overlap: of five files that got
    // their names, two of them replacements, placed gives 3 and this gives 2.
    for (const StagedFile &f : files_)
        n += f.placed && f.replaces ? 1 : 0;
    return n;
}

QVector<PlacedFile> DeployBatch::placedFiles() const
{
    // kept_ already holds the records settled while adding and in finish; the loops below add only
    // files placed or found there, and compared copies that matched.
    QVector<PlacedFile> records = kept_;
    const QDir root(root_);
    // A file another deployment placed meanwhile with the bytes this one
    // had for it is as good as placed by this one.
    for (const StagedFile &f : files_)
        if (f.placed || f.foundThere)
            records.append(
                recordPlaced(root_, root.relativeFilePath(f.target), f.source, hashPlaced_));
    // A file the window's Copy found there as it would write it keeps its
    // record, when it had one.
    for (const StagedFile &f : files_) {
        if (!f.compareOnly || !f.sameAsThere)
            continue;
        const auto record = before_.constFind(keyBelowRoot(f.folder, f.name));
        if (record != before_.constEnd())
            records.append(*record);
    }
    return records;
}

bool DeployBatch::hasTarget(const QString &file) const
{
    const QFileInfo target(file);
    // Answers from the targets claimed while adding, not from the disk, so it works in a plan as
    // well. The path is split and encoded as addFile does it, or the keys would not match.
    return sourceByTarget_.contains(
        targetKey(target.path(), QFile::encodeName(target.fileName())));
}

int DeployBatch::placed() const
{
    int n = 0;
    for (const StagedFile &f : files_)
        n += f.placed && !f.replaces ? 1 : 0;
    return n;
}

qint64 DeployBatch::placedBytes() const
{
    qint64 bytes = 0;
    for (const StagedFile &f : files_)
        bytes += f.placed ? QFileInfo(f.target).size() : 0;
    return bytes;
}

bool DeployBatch::executableCopied() const
{
    // The index is -1 when no executable was staged, and it may also belong to a copy made only to
    // compare, so placed has to be checked too.
    return executableIndex_ >= 0 && files_[executableIndex_].placed;
}
