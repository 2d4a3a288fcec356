// The plan: the watched modules sorted as the window's Update sorts them,
// the executables of the run and the files it read from Qt, and the list.

#include "deploysteps.h"
#include "executables.h"
#include "nativestring.h"
#include "readfiles.h"

#include <QSaveFile>
#include <QSet>
#include <QStringList>

StepResult planDeployment(DeployState &state)
{
    const DeployOptions &options = state.options;
    const WatchedRun &watched = state.watched;
    QStringList paths;
    paths.reserve(int(watched.modules.size()));
    for (const NativeString &m : watched.modules)
        paths << fromNative(m);
    state.systemRoot = systemRootFor(state.environment);

    // The executables of the run: a started script is no application.
    const bool script = !options.pid && isScript(state.started);
    const RunExecutables executables =
        runExecutables(watched.images, state.started, script, state.folders, state.systemRoot);
    if (script && executables.application != state.started)
        printLine(stdout, state.started + QStringLiteral(" is a script: deployed ")
                              + executables.application + QStringLiteral(" as the executable"));
    state.executable = executables.application;
    // What they need is what the sorting starts from.
    QStringList deployedExecutables{executables.application};
    for (const ExtraFile &helper : executables.helpers)
        deployedExecutables << helper.source;
    state.modules = classifyModules(paths, state.folders, state.systemRoot, options.checkGroups,
                                    deployedExecutables);

    state.extra = executables.helpers;
    if (watched.openedFilesRecorded) {
        QStringList opened;
        for (const NativeString &file : watched.openedFiles)
            opened << fromNative(file);
        QSet<QString> mapped(paths.cbegin(), paths.cend());
        mapped.insert(state.started);
        for (const ExtraFile &helper : executables.helpers)
            mapped.insert(helper.source);
        state.extra += readFilesToDeploy(opened, mapped, state.folders, state.systemRoot);
    } else {
        printLine(stdout, QStringLiteral("only mapped files were read: files the program opened "
                                         "are not known and not deployed"));
    }

    if (!options.listFile.isEmpty()) {
        QSaveFile list(options.listFile);
        if (!list.open(QIODevice::WriteOnly)
            || list.write(modulesToJson(state.modules, state.executable, state.root)) < 0
            || !list.commit()) {
            failureLine(QStringLiteral("can not write the list to ") + shown(options.listFile));
            state.listFailed = true;
        }
    }
    return std::nullopt;
}
