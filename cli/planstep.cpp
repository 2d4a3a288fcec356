// The plan: the watched modules sorted as the window's Update sorts them,
// the deployment made of them (plan/plan.h), and the list.

#include "deploysteps.h"
#include "executables.h"
#include "nativestring.h"
#include "otherprograms.h"
#include "pathcompare.h"
#include "plan.h"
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

// The list of the last deployment into the root, and a program run from the
// folder it made: what it loaded and read there stands for the sources the
// list recorded, so that the run is planned as a run from the source Qt.
void takePreviousDeployment(DeployState &state)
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
        return;

    WatchedRun &watched = state.watched;
    QStringList paths;
    for (const NativeString &m : watched.modules)
        paths << fromNative(m);
    for (const NativeString &f : watched.openedFiles)
        paths << fromNative(f);
    // The programs of the run stay as they ran: a deployed program started
    // from the folder is the run's, as it was started.
    for (const WatchedRun::Image &image : watched.images)
        paths.removeAll(fromNative(image.executable));
    const QHash<QString, QString> sources = sourcesOfPlaced(paths, state.root, state.placedBefore);
    const bool ownFolder =
        QDir(state.root) == QDir(QFileInfo(state.started).absolutePath());
    state.fromPreviousDeployment = !sources.isEmpty() || ownFolder;
    if (sources.isEmpty())
        return;
    takeSources(watched.modules, sources);
    takeSources(watched.openedFiles, sources);
    for (WatchedRun::Image &image : watched.images)
        takeSources(image.modules, sources);
    printLine(stdout, QStringLiteral("the program ran from the folder of the last deployment into ")
                          + shown(state.root) + QStringLiteral(": ")
                          + QString::number(sources.size())
                          + QStringLiteral(" files there taken for the sources it deployed them from"));
}

} // namespace

StepResult planDeployment(DeployState &state)
{
    takePreviousDeployment(state);
    const DeployOptions &options = state.options;
    const WatchedRun &watched = state.watched;
    PlanInput input;
    input.mapped.reserve(int(watched.modules.size()));
    for (const NativeString &m : watched.modules)
        input.mapped << fromNative(m);
    state.systemRoot = systemRootFor(state.environment);

    // The executables of the run (a started script is no application), then
    // the modules sorted from what they need.
    const bool script = !options.pid && isScript(state.started);
    input.programs =
        planPrograms(watched.images, state.started, script, state.folders, state.systemRoot);
    input.modules = classifyModules(withoutPrograms(input.mapped, input.programs.others),
                                    state.folders, state.systemRoot, options.checkGroups,
                                    input.programs.deployed);
    input.openedFilesKnown = watched.openedFilesRecorded;
    for (const NativeString &file : watched.openedFiles)
        input.openedFiles << fromNative(file);
    input.sayReadsUnknown = true;
    input.folders = state.folders;
    input.systemRoot = state.systemRoot;
    input.root = state.root;
    input.home = state.environment.value(QStringLiteral("HOME"));
    input.translations = options.translations;
    input.fromPreviousDeployment = state.fromPreviousDeployment;

    state.plan = makePlan(input);
    const DeploymentPlan &plan = state.plan;
    state.executableArguments = input.programs.executables.applicationArguments;
    for (const QString &line : plan.notes)
        printLine(stdout, line);
    for (const QString &line : plan.failures)
        failureLine(line);
    state.partsMissing = !plan.failures.isEmpty();
    state.readsKnown = input.openedFilesKnown;
    return std::nullopt;
}
