// The plan: the watched modules sorted as the window's Update sorts them,
// the deployment made of them (plan/plan.h), and the list.

#include "deploysteps.h"
#include "executables.h"
#include "listdetails.h"
#include "nativestring.h"
#include "otherprograms.h"
#include "plan.h"

#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

// Fills the state for the later steps and returns no status even when the plan or the list fails:
// partsMissing and listFailed carry that on, and reportRun turns either into ExitCopyFailed.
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
    // Programs are sorted before modules: withoutPrograms needs the others to take them out of the
    // mapped files, and classifyModules needs the deployed ones.
    input.programs =
        planPrograms(watched.images, state.started, script, state.folders, state.systemRoot);
    input.modules = classifyModules(withoutPrograms(input.mapped, input.programs.others),
                                    state.folders, state.systemRoot, options.checkGroups,
                                    input.programs.deployed);
    // Tells a run that opened no files from one whose files were not recorded; the list gets a
    // dataRead entry only when they were recorded.
    input.openedFilesKnown = watched.openedFilesRecorded;
    for (const NativeString &file : watched.openedFiles)
        input.openedFiles << fromNative(file);
    input.sayReadsUnknown = true;
    input.folders = state.folders;
    input.systemRoot = state.systemRoot;
    input.root = state.root;
    input.home = state.environment.value(QStringLiteral("HOME"));
    input.translations = options.translations;

    const DeploymentPlan plan = makePlan(input);
    state.executable = plan.executable;
    // From here on the state holds the plan's folders, no longer those the sorting above used.
    state.folders = plan.folders;
    state.modules = plan.modules;
    state.modulesToCopy = plan.modulesToCopy;
    state.extra = plan.extra;
    for (const QString &line : plan.notes)
        printLine(stdout, line);
    for (const QString &line : plan.failures)
        failureLine(line);
    state.partsMissing = !plan.failures.isEmpty();

    if (!options.listFile.isEmpty()) {
        QJsonObject listDetails{{QStringLiteral("qtPaths"), qtPathsToJson(plan.qtPaths)}};
        if (input.openedFilesKnown)
            listDetails.insert(QStringLiteral("dataRead"), dataReadToJson(plan.dataRead));
        // Each deployed module's place below the root, as the plan put it.
        QHash<QString, QString> targets;
        // Keyed by source path; planned files of other kinds get no entry.
        for (const PlannedFile &file : plannedFiles(plan, state.root))
            if (file.kind == FileKind::Module || file.kind == FileKind::Executable
                || file.kind == FileKind::Helper)
                targets.insert(file.source, file.target);
        // QSaveFile replaces the old list only in commit(), so a failed open, write or commit
        // leaves an earlier list whole. The failure is kept in the state and does not end the
        // step.
        QSaveFile list(options.listFile);
        if (!list.open(QIODevice::WriteOnly)
            || list.write(withListDetails(
                              modulesToJson(state.modules, state.executable, state.root, targets),
                              listDetails))
                   < 0
            || !list.commit()) {
            failureLine(QStringLiteral("can not write the list to ") + shown(options.listFile));
            state.listFailed = true;
        }
    }
    return std::nullopt;
}
