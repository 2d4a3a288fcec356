// The check's request after a deployment, as both the list and --verify
// take it.

#include "deploysteps.h"

#include "verify.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

// The plugins' places when the plan moved them below a folder of their own;
// in the prefix layout the program's and every module's.
void movedPluginTargets(VerifyRequest &request, const DeploymentPlan &plan)
{
    const bool prefix = plan.layout == FolderLayout::Prefix;
    if (plan.pluginsBelow.isEmpty() && !prefix)
        return;
    if (prefix)
        request.program = QDir(QDir(request.folder).filePath(plan.binBelow))
                              .filePath(QFileInfo(plan.executable).fileName());
    QSet<QString> plugins;
    for (const ClassifiedModule &m : plan.modulesToCopy) {
        if (m.checked && (prefix ? m.group != Qml : m.group == Plugins)) {
            request.expectedModules.remove(deployedTarget(m, request.folder, plan.folders));
            plugins.insert(m.path);
        }
    }
    for (const PlannedFile &file : plannedFiles(plan, request.folder))
        if (plugins.contains(file.source))
            request.expectedModules.insert(QDir(request.folder).filePath(file.target), file.source);
}

} // namespace

VerifyRequest deploymentCheckRequest(const DeployState &state)
{
    const DeploymentPlan &plan = state.plan;
    VerifyRequest request = requestAfterDeployment(
        plan.executable, state.options.arguments, state.executableArguments, state.root, plan.folders,
        state.systemRoot, plan.modulesToCopy, plan.extra, state.options.timeoutMs);
    movedPluginTargets(request, plan);
    keepWhatTheRunUsed(request, state.watched);
    request.afterDeployment = true;
    request.deploymentExitKnown = state.watched.exitStatusKnown && !state.watched.timedOut;
    request.deploymentExitCode = state.watched.exitCode;
    request.deploymentExitSignal = state.watched.exitSignal;
    return request;
}
