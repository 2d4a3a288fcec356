/*
 * Lists the executables of a run and takes other lists away from them, or them from a list of
 * modules. Paths are compared as exact strings, so both sides must use the same form.
 */
#include "otherprograms.h"

#include "nativestring.h"

#include <QFileInfo>
#include <QSet>

QStringList runProgramFiles(const std::vector<WatchedRun::Image> &images)
{
    QStringList files;
    for (const WatchedRun::Image &image : images) {
        const QString path = fromNative(image.executable);
        // A program run three times is listed once, at the place of its first run.
        if (!path.isEmpty() && !files.contains(path))
            files << path;
    }
    return files;
}

QStringList programsNotDeployed(const std::vector<WatchedRun::Image> &images,
                                const RunExecutables &executables, bool script,
                                const QStringList &placedElsewhere)
{
    // The application goes in as given and resolved, since an image may have either. If it can't
    // be resolved, the empty string added matches nothing, as runProgramFiles drops empty paths.
    QSet<QString> deployed{executables.application,
                           QFileInfo(executables.application).canonicalFilePath()};
    for (const ExtraFile &helper : executables.helpers)
        deployed.insert(helper.source);
    for (const QString &path : placedElsewhere)
        deployed.insert(path);
    if (script && !images.empty())
        deployed.insert(fromNative(images.front().executable));
    QStringList programs;
    for (const QString &path : runProgramFiles(images))
        if (!deployed.contains(path))
            programs << path;
    return programs;
}

QStringList withoutPrograms(const QStringList &modules, const QStringList &programs)
{
    const QSet<QString> skip(programs.cbegin(), programs.cend());
    QStringList rest;
    rest.reserve(modules.size());
    for (const QString &module : modules)
        if (!skip.contains(module))
            rest << module;
    return rest;
}
