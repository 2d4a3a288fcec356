// The last deployment into the destination, as its list says: what it
// placed, for the deployment to replace, and a program run from the folder
// it made, whose run is taken as a run from the sources it deployed.

#include "deploysteps.h"
#include "nativestring.h"
#include "pathcompare.h"
#include "planlist.h"
#include "previousdeployment.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

namespace {

// paths with each file of sources taken for its source, in the form the
// watch gives paths (another process of the run may have loaded the source
// itself), each path once.
void takeSources(std::vector<NativeString> &paths, const QHash<QString, QString> &sources)
{
    std::vector<NativeString> taken;
    QSet<QString> seen;
    for (const NativeString &path : paths) {
        const QString own = fromNative(path);
        const auto source = sources.constFind(own);
        const QString file =
            source == sources.constEnd() ? own : QDir::toNativeSeparators(*source);
        if (!seen.contains(comparablePath(file))) {
            seen.insert(comparablePath(file));
            taken.push_back(file == own ? path : toNative(file));
        }
    }
    paths = taken;
}

// The modules only the run on another desktop loaded, each taken for its
// source as the watched run's are: those the watched run loaded too (as
// their sources now) are its own.
void takeOtherDesktopSources(QStringList &modules, const std::vector<NativeString> &watched,
                             const QHash<QString, QString> &sources)
{
    QSet<QString> seen;
    for (const NativeString &m : watched)
        seen.insert(comparablePath(fromNative(m)));
    QStringList taken;
    for (const QString &module : modules) {
        const QString file = QDir::toNativeSeparators(sources.value(module, module));
        if (!seen.contains(comparablePath(file))) {
            seen.insert(comparablePath(file));
            taken << file;
        }
    }
    modules = taken;
}

} // namespace

StepResult takePreviousDeployment(DeployState &state)
{
    const DeployOptions &options = state.options;
    const QString beside = listBesideRoot(state.root);
    state.listBeside = options.listFile.isEmpty() && !options.dryRun && !beside.isEmpty();
    state.listFile = options.listFile.isEmpty() ? (state.listBeside ? beside : QString())
                                                : options.listFile;
    if (!options.listFile.isEmpty())
        state.placedBefore = placedFromList(options.listFile, state.root);
    if (state.placedBefore.isEmpty() && !beside.isEmpty())
        state.placedBefore = placedFromList(beside, state.root);
    if (state.placedBefore.isEmpty())
        return std::nullopt;

    WatchedRun &watched = state.watched;
    QStringList paths;
    for (const NativeString &m : watched.modules)
        paths << fromNative(m);
    for (const NativeString &f : watched.openedFiles)
        paths << fromNative(f);
    paths += state.otherDesktopModules;
    // The programs of the run stay as they ran: a deployed program started
    // from the folder is the run's, as it was started.
    for (const WatchedRun::Image &image : watched.images)
        paths.removeAll(fromNative(image.executable));
    const QHash<QString, QString> sources = sourcesOfPlaced(paths, state.root, state.placedBefore);
    const bool ownFolder =
        QDir(state.root) == QDir(QFileInfo(state.started).absolutePath());
    state.fromPreviousDeployment = !sources.isEmpty() || ownFolder;
    if (sources.isEmpty())
        return std::nullopt;
    takeSources(watched.modules, sources);
    takeSources(watched.openedFiles, sources);
    for (WatchedRun::Image &image : watched.images)
        takeSources(image.modules, sources);
    takeOtherDesktopSources(state.otherDesktopModules, watched.modules, sources);
    printLine(stdout, QStringLiteral("the program ran from the folder of the last deployment into ")
                          + shown(state.root) + QStringLiteral(": ")
                          + QString::number(sources.size())
                          + QStringLiteral(" files there taken for the sources it deployed them from"));
    return std::nullopt;
}
