/*
 * Finds the folders of plugins to deploy as a whole, by two rules, and turns each into files to
 * copy. wholePluginFolders starts from files the run opened and works on targets below the bin
 * folder. listedPluginFolders starts from folders the run listed and ties each to the nearest
 * deployed library above it; servedListedFolders then drops those with an unserved need and leaves
 * a line for each. outerPluginFolders merges nested folders, and addWholePluginFolder walks a
 * folder and sorts its files into modules and data. Paths are compared as text, so both sides must
 * be spelled alike.
 */
#include "pluginfolders.h"

#include "binsubfolders.h"
#include "classification.h"
#include "pluginneeds.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Judges by the name alone, without opening the file: "libvlc.so" and "libvlc.so.5.6.1" match,
// "plugins.dat" and "libvlc.so.bak" do not.
bool isModuleName(const QString &path)
{
    static const QRegularExpression library(QStringLiteral("\\.so(\\.[0-9]+)*$"));
    return library.match(QFileInfo(path).fileName()).hasMatch();
}

// Judges by the first four bytes, whatever the file is called. A file that cannot be opened or is
// shorter counts as no ELF file.
bool isElf(const QString &path)
{
    QFile file(path);
    // The literal is in two parts because E is a hex digit: in one piece the escape would run on
    // into it.
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\x7f" "ELF";
}

// A folder as given and resolved, cleaned.
QStringList folderForms(const QString &folder)
{
    // QDir takes an empty path for the current folder, which would then count as one of the
    // caller's folders.
    if (folder.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // Empty when the folder does not exist; then just the cleaned form is returned.
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    return resolved.isEmpty() || resolved == clean ? QStringList{clean} : QStringList{clean, resolved};
}

// The equality test makes the folder itself count, whatever isInDirectory says of two equal paths.
bool sameOrBelow(const QString &folder, const QString &path)
{
    return QDir::cleanPath(folder) == QDir::cleanPath(path) || isInDirectory(folder, path);
}

} // namespace

QVector<WholePluginFolder> listedPluginFolders(const QStringList &listedFolders,
                                               const QVector<DeployedLibrary> &libraries,
                                               const QStringList &checked,
                                               const QStringList &mapped,
                                               const QStringList &qtFolders,
                                               const QStringList &systemFolders)
{
    // Both forms of each folder are kept, since a listed path may be spelled through a link or
    // resolved.
    QStringList qtForms, systemForms;
    for (const QString &folder : qtFolders)
        qtForms += folderForms(folder);
    for (const QString &folder : systemFolders)
        systemForms += folderForms(folder);
    const QSet<QString> mappedSet(mapped.cbegin(), mapped.cend());
    QVector<WholePluginFolder> folders;
    for (const QString &given : listedFolders) {
        const QString listed = QDir::cleanPath(given);
        // The framework: the deployed library nearest above the folder.
        const DeployedLibrary *host = nullptr;
        QString hostFolder;
        for (const DeployedLibrary &library : libraries) {
            const QString folder = QDir::cleanPath(QFileInfo(library.path).absolutePath());
            // The folders that pass all lie above the same path, so the longest is the nearest:
            // for /opt/v/lib/vlc/plugins, /opt/v/lib wins over /opt/v.
            if (isInDirectory(folder, listed) && folder.size() > hostFolder.size()) {
                host = &library;
                hostFolder = folder;
            }
        }
        if (!host)
            continue;
        // A folder of Qt's holding the library's (the installer's prefix
        // above its lib) tells nothing about the folders below that one.
        const bool ofQt = std::any_of(qtForms.cbegin(), qtForms.cend(), [&](const QString &qt) {
            return !sameOrBelow(qt, hostFolder)
                && (sameOrBelow(qt, listed) || isInDirectory(listed, qt));
        });
        // The listed folder comes first here: it is refused when it is or holds a system folder.
        // One that merely lies below a system folder stays a candidate.
        const bool ofSystem =
            std::any_of(systemForms.cbegin(), systemForms.cend(),
                        [&](const QString &system) { return sameOrBelow(listed, system); });
        if (ofQt || ofSystem)
            continue;
        // Tested before the walk below, which may have to read the start of many files.
        const bool holdsChecked =
            std::any_of(checked.cbegin(), checked.cend(),
                        [&](const QString &module) { return isInDirectory(listed, module); });
        if (!holdsChecked)
            continue;
        // One ELF file the run did not map is enough, so the walk stops there. Where each ELF file
        // was mapped the folder is not taken, as there is nothing of it left to bring. The set
        // lookup comes first and saves opening the mapped files.
        bool partly = false;
        QDirIterator it(listed, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (!partly && it.hasNext()) {
            const QString file = it.next();
            partly = !mappedSet.contains(file) && isElf(file);
        }
        if (!partly)
            continue;
        // The folder keeps its position relative to the library. For a library /opt/v/lib/libx.so
        // with target "bin/libx.so", the folder /opt/v/lib/x/plugins goes to "bin/x/plugins". With
        // the target "libx.so" the path is ".", and the folder goes to "x/plugins".
        const QString place = QFileInfo(host->target).path();
        const QString relative = QDir(hostFolder).relativeFilePath(listed);
        // The empty index list marks a folder found by listing; wholePluginFolderLine chooses its
        // wording by it.
        folders.append({listed,
                        place.isEmpty() || place == QLatin1String(".")
                            ? relative
                            : place + QLatin1Char('/') + relative,
                        {}});
    }
    return outerPluginFolders(folders);
}

UnservedNeed firstUnservedNeed(const QVector<UnmappedPluginFile> &files,
                               const QSet<QString> &folderNames,
                               const QSet<QString> &deployedNames,
                               const QSet<QString> &systemNames)
{
    for (const UnmappedPluginFile &file : files) {
        for (const QString &name : file.needed) {
            // The three sets must hold names in the form libraryKey gives. The name is returned as
            // the file spells it, for the message.
            const QString key = libraryKey(name);
            if (!folderNames.contains(key) && !deployedNames.contains(key)
                && !systemNames.contains(key))
                return {file.file, name};
        }
    }
    // An empty name tells the caller that each need is served.
    return {};
}

QVector<WholePluginFolder> servedListedFolders(const QVector<WholePluginFolder> &folders,
                                               const QStringList &mapped,
                                               const QSet<QString> &deployedNames,
                                               const std::function<bool(const QString &)> &baseSystem,
                                               QStringList &lines)
{
    const QSet<QString> mappedSet(mapped.cbegin(), mapped.cend());
    // Shared by the folders, so baseSystem, which may look at the disk, is asked once for each
    // key, while systemNames is filled anew for each folder.
    QHash<QString, bool> ofBaseSystem; // each name told once
    QVector<WholePluginFolder> served;
    for (const WholePluginFolder &folder : folders) {
        QStringList paths;
        QDirIterator it(folder.folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths << it.next();
        // Sorted so that the need reported first does not depend on the order in which the file
        // system lists the files.
        paths.sort();
        const QDir source(folder.folder);
        QSet<QString> folderNames, systemNames;
        QVector<UnmappedPluginFile> unmapped;
        for (const QString &path : paths) {
            if (!isElf(path))
                continue;
            // Mapped files count here too, before they are skipped below: they go with the folder,
            // so they can serve the needs of its other files.
            for (const QString &name : libraryNames(path))
                folderNames.insert(name);
            QStringList needed;
            if (mappedSet.contains(path) || !readLibraryNeeds(path, needed))
                continue;
            for (const QString &name : needed) {
                const QString key = libraryKey(name);
                auto known = ofBaseSystem.find(key);
                if (known == ofBaseSystem.end())
                    known = ofBaseSystem.insert(key, baseSystem(name));
                if (*known)
                    systemNames.insert(key);
            }
            unmapped.append({source.relativeFilePath(path), needed});
        }
        // Asked after the loop, when folderNames is complete: a plugin may need a library whose
        // path sorts after its own.
        const UnservedNeed need = firstUnservedNeed(unmapped, folderNames, deployedNames, systemNames);
        if (need.name.isEmpty())
            served.append(folder);
        else
            lines << notWholePluginFolderLine(folder.folder, need);
    }
    return served;
}

QString notWholePluginFolderLine(const QString &folder, const UnservedNeed &need)
{
    // One arg call with three strings fills the places in a single pass, so a "%2" inside a path
    // is left as it stands.
    return QStringLiteral("plugin folder %1 not deployed whole: %2 needs %3, which the folder "
                          "would not hold")
        .arg(folder, need.file, need.name);
}

QVector<WholePluginFolder> outerPluginFolders(const QVector<WholePluginFolder> &folders)
{
    QVector<WholePluginFolder> outer;
    for (int i = 0; i < folders.size(); ++i) {
        const WholePluginFolder &folder = folders[i];
        bool inner = false;
        // Of two entries for the same folder the earlier stays: without the j < i test each would
        // rule out the other and both would be lost.
        for (int j = 0; j < folders.size() && !inner; ++j)
            inner = j != i
                && (isInDirectory(folders[j].folder, folder.folder)
                    || (folders[j].folder == folder.folder && j < i));
        if (!inner)
            outer.append(folder);
    }
    // Indexes are gathered from the full list, as the dropped inner folders and duplicates are in
    // no other. The contains test keeps the folder's own indexes from being added again.
    for (WholePluginFolder &folder : outer) {
        for (const WholePluginFolder &other : folders) {
            if (other.folder != folder.folder && !isInDirectory(folder.folder, other.folder))
                continue;
            for (const QString &index : other.indexes)
                if (!folder.indexes.contains(index))
                    folder.indexes << index;
        }
    }
    return outer;
}

QVector<WholePluginFolder> wholePluginFolders(const QStringList &openedFiles,
                                              const QStringList &modules,
                                              const QString &binFolder,
                                              const QStringList &qtFolders)
{
    const QSet<QString> moduleSet(modules.cbegin(), modules.cend());
    // The modules' places below the bin folder, found once.
    QStringList moduleTargets = binSubfolderTargets(modules, binFolder, qtFolders);
    // After this the list no longer lines up with modules, which does no harm as it is just
    // searched for prefixes.
    moduleTargets.removeAll(QString());
    QVector<WholePluginFolder> folders;
    if (moduleTargets.isEmpty())
        return folders;
    // Filtered first, so that targets[i] below belongs to candidates[i].
    QStringList candidates;
    for (const QString &file : openedFiles)
        if (!moduleSet.contains(file) && !isModuleName(file))
            candidates << file;
    const QStringList targets = binSubfolderTargets(candidates, binFolder, qtFolders);
    for (int i = 0; i < candidates.size(); ++i) {
        const QString &file = candidates[i];
        const QString &target = targets[i];
        if (target.isEmpty())
            continue;
        // "vlc/plugins/plugins.dat" gives "vlc/plugins". The slash added to the prefix keeps a
        // module in "vlc/plugins2" from counting as one of this folder.
        const QString folderTarget = target.section(QLatin1Char('/'), 0, -2);
        const QString prefix = folderTarget + QLatin1Char('/');
        const bool holdsModule =
            std::any_of(moduleTargets.cbegin(), moduleTargets.cend(),
                        [&](const QString &m) { return m.startsWith(prefix); });
        if (!holdsModule)
            continue;
        bool known = false;
        // Folders are told apart by target. A second index file joins the entry already there, and
        // a file opened twice is noted once.
        for (WholePluginFolder &folder : folders) {
            if (folder.target == folderTarget) {
                if (!folder.indexes.contains(file))
                    folder.indexes << file;
                known = true;
            }
        }
        if (!known)
            folders.append({QFileInfo(file).absolutePath(), folderTarget, {file}});
    }
    // A folder inside another one is deployed with it, its index too.
    QVector<WholePluginFolder> outer;
    // Nesting is judged by targets here, not by source folders. The added slash also keeps a
    // folder from being its own holder.
    for (const WholePluginFolder &folder : folders) {
        const auto holder = std::find_if(folders.cbegin(), folders.cend(),
                                         [&](const WholePluginFolder &other) {
                                             return folder.target.startsWith(other.target
                                                                             + QLatin1Char('/'));
                                         });
        if (holder == folders.cend())
            outer.append(folder);
    }
    // Reads the unchanged first list, so an index found two levels down is added once and not
    // again through the folder between.
    for (WholePluginFolder &folder : outer)
        for (const WholePluginFolder &inner : folders)
            if (inner.target.startsWith(folder.target + QLatin1Char('/')))
                folder.indexes += inner.indexes;
    return outer;
}

// Returns the number of files found, those in placed included, so the line tells the size of the
// whole folder. placed is not updated here: two overlapping folders would add a file twice, so
// nested ones must be merged before.
int addWholePluginFolder(const WholePluginFolder &folder, const QSet<QString> &placed,
                         QVector<ExtraFile> &modules, QVector<ExtraFile> &data)
{
    int count = 0;
    const QDir source(folder.folder);
    QDirIterator it(folder.folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        ++count;
        if (placed.contains(file))
            continue;
        const QString target = folder.target + QLatin1Char('/') + source.relativeFilePath(file);
        const ExtraFile extra{file, target, false, true};
        (isElf(file) ? modules : data).append(extra);
    }
    return count;
}

QString wholePluginFolderLine(const WholePluginFolder &folder, int files)
{
    if (folder.indexes.isEmpty())
        return QStringLiteral("plugin folder %1 deployed whole to %2: %3 files, listed by the run "
                              "(each file keeps its time)")
            .arg(folder.folder, folder.target, QString::number(files));
    QStringList names;
    // Shown relative to the folder, so that an index of an inner folder can be told from one at
    // the top.
    for (const QString &index : folder.indexes)
        names << QDir(folder.folder).relativeFilePath(index);
    return QStringLiteral("plugin folder %1 deployed whole to %2: %3 files, with its index %4 "
                          "(each file keeps its time)")
        .arg(folder.folder, folder.target, QString::number(files),
             names.join(QStringLiteral(", ")));
}
