/*
 * Decides for whole sub-folders whether their modules stay in the deployment. The kept files are
 * grouped by top folder, and each group is tested first by the libraries it needs, then by which
 * modules hold the folder's path in their bytes, the costlier test. The findings gather in a
 * SubfolderUse, which subfolderDeployed judges. Sources of rejected folders collect in one set,
 * and kept and modules change only after the last folder is judged.
 */
#include "subfolderhosts.h"

#include "neededlibraries.h"
#include "rootnames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstring>

bool subfolderDeployed(const SubfolderUse &use)
{
    return use.needsDeployed || use.namedByDeployed || !use.namedByOther;
}

bool fileNamesAny(const QString &file, const QList<QByteArray> &texts)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0)
        return false;
    const uchar *bytes = f.map(0, f.size());
    if (!bytes)
        return false;
    // The search is over raw bytes, so the text may be part of a longer one: a library holding
    // /app/bin/spa-0.2/support matches /app/bin/spa-0.2.
    const char *begin = reinterpret_cast<const char *>(bytes);
    const char *end = begin + f.size();
    bool found = false;
    for (const QByteArray &text : texts) {
        // std::search finds an empty text at the very start, so it would match whatever the file
        // holds.
        if (text.isEmpty())
            continue;
        if (std::search(begin, end, text.cbegin(), text.cend()) != end) {
            found = true;
            break;
        }
    }
    f.unmap(const_cast<uchar *>(bytes));
    return found;
}

QStringList takeSubfoldersOfHostsNotDeployed(QVector<ExtraFile> &kept,
                                             QVector<ClassifiedModule> &modules,
                                             const QStringList &executables,
                                             const QString &binFolder)
{
    if (kept.isEmpty())
        return {};
    QHash<QString, QVector<int>> byFolder; // top folder -> the kept files in it
    for (int i = 0; i < kept.size(); ++i)
        byFolder[topFolder(kept[i].target)].append(i);
    // Kept sources stay out of this set: plugins that need one another, or a module of another
    // kept folder, do not count as needing something deployed.
    QSet<QByteArray> deployedNames;
    QSet<QString> keptSources;
    for (const ExtraFile &file : kept)
        keptSources.insert(file.source);
    for (const ClassifiedModule &m : modules)
        if ((m.checked || executables.contains(m.path)) && !keptSources.contains(m.path))
            deployedNames.insert(loaderName(m.path));
    // A library may hold the bin folder's path as given or with its links resolved, so both forms
    // are looked for when they differ.
    QStringList binForms{QDir::cleanPath(QDir(binFolder).absolutePath())};
    const QString resolved = QFileInfo(binFolder).canonicalFilePath();
    if (!resolved.isEmpty() && !binForms.contains(resolved))
        binForms << resolved;

    QStringList taken;
    QSet<QString> dropped;
    for (auto it = byFolder.cbegin(); it != byFolder.cend(); ++it) {
        if (it.key().isEmpty())
            continue;
        SubfolderUse use;
        QStringList sources;
        for (int i : it.value())
            sources << kept[i].source;
        for (const QByteArray &name : neededLibraryNames(sources))
            use.needsDeployed = use.needsDeployed || deployedNames.contains(name);
        // The verdict is already certain here, so no module has to be read.
        if (use.needsDeployed)
            continue;
        QList<QByteArray> paths;
        for (const QString &form : binForms)
            paths << QFile::encodeName(form + QLatin1Char('/') + it.key());
        QString namer;
        for (const ClassifiedModule &m : modules) {
            // A kept module is passed over because a plugin that names its own folder is not the
            // library that loads it.
            if (m.checked || executables.contains(m.path) || keptSources.contains(m.path))
                continue;
            if (fileNamesAny(m.path, paths)) {
                use.namedByOther = true;
                namer = m.path;
                break;
            }
        }
        // With no such namer the folder stays whatever the deployed modules hold, so they are not
        // searched.
        if (!use.namedByOther)
            continue;
        for (const ClassifiedModule &m : modules) {
            if ((m.checked || executables.contains(m.path)) && !keptSources.contains(m.path)
                && fileNamesAny(m.path, paths)) {
                use.namedByDeployed = true;
                break;
            }
        }
        if (subfolderDeployed(use))
            continue;
        taken << it.key() + QStringLiteral(" (loaded by ") + namer + QLatin1Char(')');
        for (const QString &source : sources)
            dropped.insert(source);
    }
    if (dropped.isEmpty())
        return {};
    // Removal waits until here because byFolder holds indexes into kept, which an earlier erase
    // would shift.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [&](const ExtraFile &f) { return dropped.contains(f.source); }),
               kept.end());
    for (ClassifiedModule &m : modules)
        if (dropped.contains(m.path))
            m.checked = false;
    // QHash has no fixed order, so sorting keeps the result the same from run to run.
    taken.sort();
    return taken;
}
