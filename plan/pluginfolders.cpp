#include "pluginfolders.h"

#include "binsubfolders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

bool isModuleName(const QString &path)
{
    static const QRegularExpression library(QStringLiteral("\\.so(\\.[0-9]+)*$"));
    return library.match(QFileInfo(path).fileName()).hasMatch();
}

bool isElf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\x7f" "ELF";
}

} // namespace

QVector<WholePluginFolder> wholePluginFolders(const QStringList &openedFiles,
                                              const QStringList &modules,
                                              const QString &binFolder,
                                              const QStringList &qtFolders)
{
    const QSet<QString> moduleSet(modules.cbegin(), modules.cend());
    // The modules' places below the bin folder, found once.
    QStringList moduleTargets = binSubfolderTargets(modules, binFolder, qtFolders);
    moduleTargets.removeAll(QString());
    QVector<WholePluginFolder> folders;
    if (moduleTargets.isEmpty())
        return folders;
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
        const QString folderTarget = target.section(QLatin1Char('/'), 0, -2);
        const QString prefix = folderTarget + QLatin1Char('/');
        const bool holdsModule =
            std::any_of(moduleTargets.cbegin(), moduleTargets.cend(),
                        [&](const QString &m) { return m.startsWith(prefix); });
        if (!holdsModule)
            continue;
        bool known = false;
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
    for (const WholePluginFolder &folder : folders) {
        const auto holder = std::find_if(folders.cbegin(), folders.cend(),
                                         [&](const WholePluginFolder &other) {
                                             return folder.target.startsWith(other.target
                                                                             + QLatin1Char('/'));
                                         });
        if (holder == folders.cend())
            outer.append(folder);
    }
    for (WholePluginFolder &folder : outer)
        for (const WholePluginFolder &inner : folders)
            if (inner.target.startsWith(folder.target + QLatin1Char('/')))
                folder.indexes += inner.indexes;
    return outer;
}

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
    QStringList names;
    for (const QString &index : folder.indexes)
        names << QDir(folder.folder).relativeFilePath(index);
    return QStringLiteral("plugin folder %1 deployed whole to %2: %3 files, with its index %4 "
                          "(each file keeps its time)")
        .arg(folder.folder, folder.target, QString::number(files),
             names.join(QStringLiteral(", ")));
}
