// The plan: the watched modules sorted as the window's Update sorts them,
// the executables of the run and the files it read from Qt, and the list.

#include "binsubfolders.h"
#include "dataread.h"
#include "deploysteps.h"
#include "executables.h"
#include "listdetails.h"
#include "nativestring.h"
#include "otherprograms.h"
#include "qtdatafiles.h"
#include "qtpaths.h"
#include "readfiles.h"
#include "webenginefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>
#include <QSet>
#include <QStringList>

#include <algorithm>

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
    // The other programs of the run are deployed as executables or not at
    // all, never as modules. The deployed ones are sorted with the rest, so
    // that what they need is checked, then taken out again.
    QStringList otherPrograms = runProgramFiles(watched.images);
    otherPrograms.removeAll(state.started);
    for (const QString &deployed : deployedExecutables)
        otherPrograms.removeAll(deployed);
    state.modules = classifyModules(withoutPrograms(paths, otherPrograms), state.folders,
                                    state.systemRoot, options.checkGroups, deployedExecutables);
    state.modules.erase(std::remove_if(state.modules.begin(), state.modules.end(),
                                       [&](const ClassifiedModule &m) {
                                           return m.path != state.executable
                                               && deployedExecutables.contains(m.path);
                                       }),
                        state.modules.end());

    // Qt's configured folders, as the Qt the program loaded reads them.
    const QtPaths qtPaths = configuredQtPaths(findQtCore(paths, state.folders.bin),
                                              QFileInfo(state.executable).absolutePath(),
                                              state.folders.bin);
    state.folders.prefix = qtPaths.prefix;
    state.folders.data = qtPaths.data;
    state.folders.translations = qtPaths.translations;
    state.folders.libexec = qtPaths.libraryExecutables;
    QJsonObject listDetails{{QStringLiteral("qtPaths"), qtPathsToJson(qtPaths)}};
    // What lies in a sub-folder of the bin folder that is not Qt's own keeps
    // its place below it: a framework finds its plugins and helpers there.
    const QStringList qtFolders{state.folders.plugins,   state.folders.qml,
                                state.folders.root,      qtPaths.plugins,
                                qtPaths.qmlImports,      qtPaths.libraryExecutables,
                                qtPaths.data,            qtPaths.translations};
    state.modulesToCopy = state.modules;
    const QVector<ExtraFile> subfolderModules =
        takeBinSubfolderModules(state.modulesToCopy, state.folders.bin, qtFolders);
    QStringList notDeployed = programsNotDeployed(watched.images, executables, script);
    const QVector<ExtraFile> subfolderPrograms =
        binSubfolderPrograms(notDeployed, state.folders.bin, qtFolders);
    for (const ExtraFile &program : subfolderPrograms)
        notDeployed.removeAll(program.source);
    if (!notDeployed.isEmpty())
        printLine(stdout, QStringLiteral("programs of the run that did not load Qt, not deployed: ")
                              + notDeployed.join(QStringLiteral(", ")));

    state.extra = executables.helpers + subfolderPrograms + subfolderModules;
    if (watched.openedFilesRecorded) {
        QStringList opened;
        for (const NativeString &file : watched.openedFiles)
            opened << fromNative(file);
        QSet<QString> mapped(paths.cbegin(), paths.cend());
        mapped.insert(state.started);
        for (const ExtraFile &helper : executables.helpers)
            mapped.insert(helper.source);
        const QStringList allOpened = opened;
        // Qt's data and translations go where the deployed Qt looks for them.
        state.extra += qtDataFilesToDeploy(opened, mapped, qtPaths);
        state.extra += readFilesToDeploy(opened, mapped, state.folders, state.systemRoot);
        // Data read elsewhere is named, not deployed.
        mapped.insert(QFileInfo(state.executable).absoluteDir().filePath(QStringLiteral("qt.conf")));
        const QVector<DataFolderRead> dataRead = dataReadElsewhere(
            allOpened, mapped, qtPaths,
            {state.folders.bin, state.folders.plugins, state.folders.root, state.folders.qml,
             state.root},
            state.environment.value(QStringLiteral("HOME")));
        for (const DataFolderRead &read : dataRead)
            printLine(stdout, dataReadLine(read));
        listDetails.insert(QStringLiteral("dataRead"), dataReadToJson(dataRead));
    } else {
        printLine(stdout, QStringLiteral("only mapped files were read: files the program opened "
                                         "are not known and not deployed"));
    }

    // Qt WebEngine whole: its helper, resources and locales, read or not.
    QStringList webEngineMissing;
    for (const QString &line : addWebEngineFiles(state.modulesToCopy, qtPaths, state.folders.bin,
                                                 state.extra, webEngineMissing))
        printLine(stdout, line);
    for (const QString &line : webEngineMissing)
        failureLine(line);
    state.partsMissing = !webEngineMissing.isEmpty();

    if (!options.listFile.isEmpty()) {
        QSaveFile list(options.listFile);
        if (!list.open(QIODevice::WriteOnly)
            || list.write(withListDetails(modulesToJson(state.modules, state.executable, state.root),
                                       listDetails))
                   < 0
            || !list.commit()) {
            failureLine(QStringLiteral("can not write the list to ") + shown(options.listFile));
            state.listFailed = true;
        }
    }
    return std::nullopt;
}
