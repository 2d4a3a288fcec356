#include "binsubfolders.h"

#include "classification.h"
#include "neededlibraries.h"

#include <QDir>
#include <QFileInfo>

#include <optional>

namespace {

QStringList forms(const QString &folder)
{
    if (folder.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    const QString resolved = QFileInfo(clean).canonicalFilePath();
    return resolved.isEmpty() || resolved == clean ? QStringList{clean} : QStringList{clean, resolved};
}

} // namespace

namespace {

// The bin folder's forms and those of the Qt folders that matter, resolved
// once for all the files asked about.
struct SubfolderRule
{
    SubfolderRule(const QString &binFolder, const QStringList &qtFolders) : bin(forms(binFolder))
    {
        for (const QString &qt : qtFolders) {
            // A Qt folder holding the bin folder (the installer's prefix)
            // tells nothing about the sub-folders of the bin folder.
            const QStringList qtForms = forms(qt);
            bool holdsBin = false;
            for (const QString &form : qtForms)
                for (const QString &b : bin)
                    holdsBin = holdsBin || form == b || isInDirectory(form, b);
            if (!holdsBin)
                qtOwn += qtForms;
        }
    }

    QString target(const QString &file) const
    {
        for (const QString &form : qtOwn)
            if (isInDirectory(form, file))
                return {};
        for (const QString &form : bin) {
            if (!isInDirectory(form, file))
                continue;
            const QString relative = QDir(form).relativeFilePath(file);
            if (relative.contains(QLatin1Char('/')) && !relative.startsWith(QLatin1String("../")))
                return relative;
        }
        return {};
    }

    QStringList bin;
    QStringList qtOwn;
};

} // namespace

QString binSubfolderTarget(const QString &file, const QString &binFolder,
                           const QStringList &qtFolders)
{
    return SubfolderRule(binFolder, qtFolders).target(file);
}

QStringList binSubfolderTargets(const QStringList &files, const QString &binFolder,
                                const QStringList &qtFolders)
{
    const SubfolderRule rule(binFolder, qtFolders);
    QStringList targets;
    targets.reserve(files.size());
    for (const QString &file : files)
        targets << rule.target(file);
    return targets;
}

QVector<ExtraFile> takeBinSubfolderModules(QVector<ClassifiedModule> &modules,
                                           const QString &binFolder, const QStringList &qtFolders)
{
    QVector<ExtraFile> files;
    QVector<ClassifiedModule> rest;
    rest.reserve(modules.size());
    // A library another module needs is found through the search paths
    // (its run-path, rewritten for the folder), so it goes flat as any.
    QStringList all;
    for (const ClassifiedModule &m : modules)
        all << m.path;
    std::optional<QSet<QByteArray>> needed; // read once, when first asked
    const SubfolderRule rule(binFolder, qtFolders);
    for (const ClassifiedModule &m : modules) {
        QString target =
            m.checked && m.group != Qml && m.group != Plugins ? rule.target(m.path) : QString();
        if (!target.isEmpty() && !needed)
            needed = neededLibraryNames(all);
        if (!target.isEmpty() && needed->contains(loaderName(m.path)))
            target.clear();
        if (target.isEmpty())
            rest.append(m);
        else
            files.append({m.path, target, false});
    }
    modules = rest;
    return files;
}
