// The plan: the watched modules sorted as the window's Update sorts them,
// and the deployment made of them (plan/plan.h).

#include "deploysteps.h"
#include "executables.h"
#include "glibcneeded.h"
#include "nativestring.h"
#include "otherprograms.h"
#include "othersonly.h"
#include "plan.h"
#include "planlist.h"
#include "exitcodes.h"
#include "output.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

StepResult planDeployment(DeployState &state)
{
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
    // What the run on Wayland loaded besides is sorted with the rest (what
    // it needs is checked by the same rules), then kept apart: deployed, not
    // listed.
    const QSet<QString> otherDesktop(state.otherDesktopModules.cbegin(),
                                     state.otherDesktopModules.cend());
    const QVector<ClassifiedModule> sorted =
        classifyModules(withoutPrograms(input.mapped + state.otherDesktopModules,
                                        input.programs.others),
                        state.folders, state.systemRoot, options.checkGroups,
                        input.programs.deployed);
    for (const ClassifiedModule &m : sorted)
        (otherDesktop.contains(m.path) ? input.otherDesktopModules : input.modules) << m;
    // What only programs that are not deployed mapped is not checked.
    QVector<ProgramModules> images;
    for (const WatchedRun::Image &image : watched.images) {
        ProgramModules program{fromNative(image.executable), {}};
        for (const NativeString &m : image.modules)
            program.modules << fromNative(m);
        images.append(program);
    }
    const QSet<QString> othersOnly = modulesOfOthersOnly(images, input.programs.deployed);
    for (ClassifiedModule &m : input.modules)
        if (othersOnly.contains(m.path))
            m.checked = false;
    input.openedFilesKnown = watched.openedFilesRecorded;
    for (const NativeString &file : watched.openedFiles)
        input.openedFiles << fromNative(file);
    for (const NativeString &folder : watched.listedFolders)
        input.listedFolders << fromNative(folder);
    for (const WatchedRun::OpenedLink &link : watched.openedLinks)
        input.openedLinks.append({QFileInfo(fromNative(link.name)).fileName(), fromNative(link.file)});
    input.sayReadsUnknown = true;
    input.folders = state.folders;
    input.systemRoot = state.systemRoot;
    input.root = state.root;
    input.home = state.environment.value(QStringLiteral("HOME"));
    input.translations = options.translations;
    input.fromPreviousDeployment = state.fromPreviousDeployment;
    input.pluginsByModule = options.pluginsByModule;
    input.layout = options.layout;

    input.otherDesktopRun = state.otherDesktopRun;
    state.plan = makePlan(input);
    const DeploymentPlan &plan = state.plan;
    // A prefix into the program's own folder, or its own prefix, would
    // deploy the program over itself.
    if (plan.layout == FolderLayout::Prefix) {
        const QString exeFolder = QFileInfo(plan.executable).absolutePath();
        if (QDir(state.root) == QDir(exeFolder)
            || QDir(QDir(state.root).filePath(plan.binBelow)) == QDir(exeFolder)) {
            failureLine(QStringLiteral("--layout prefix needs a destination other than the "
                                       "program's own folder and its prefix: ")
                        + shown(state.root));
            return int(ExitBadInput);
        }
    }
    state.executableArguments = input.programs.executables.applicationArguments;
    for (const QString &line : plan.notes)
        printLine(stdout, line);
    for (const QString &line : plan.failures)
        failureLine(line);
    state.partsMissing = !plan.failures.isEmpty();
    state.readsKnown = input.openedFilesKnown;
    for (const PlannedFile &file : plannedFiles(plan, state.root))
        state.sources << file.source;
    state.glibc = newestGlibcNeeded(state.sources);
    if (options.licenses && !options.dryRun)
        state.packages.start(state.sources);
    return std::nullopt;
}
