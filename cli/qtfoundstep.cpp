// The Qt installation a run used, when the command line does not name it:
// the one whose QtCore the program loaded, else the qmake's on PATH.

#include "deploysteps.h"
#include "exitcodes.h"
#include "nativestring.h"
#include "qtfound.h"
#include "qtpaths.h"

// With both folders on the command line this returns at once, prints nothing and leaves
// state.folders as it was. An empty result lets the deployment go on; a value is the exit status.
StepResult findQt(DeployState &state)
{
    const DeployOptions &options = state.options;
    if (!options.bin.isEmpty() && !options.plugins.isEmpty())
        return std::nullopt;
    QStringList modules;
    modules.reserve(int(state.watched.modules.size()));
    for (const NativeString &m : state.watched.modules)
        modules << fromNative(m);
    const QtInstallFolders fromQtCore = qtOfQtCore(findQtCore(modules, options.bin));
    // PATH's qmake is asked only when the loaded QtCore leads to no known installation, so the Qt
    // the program really used wins.
    const QtInstallFolders fromQmake =
        fromQtCore.isKnown() ? QtInstallFolders() : qtOfQmake(qmakeOnPath());
    const QtChoice choice = chooseQtFolders(options.bin, options.plugins, fromQtCore, fromQmake);
    if (!choice.found) {
        failureLine(choice.line);
        return ExitBadInput;
    }
    printLine(stdout, choice.line);
    state.folders = QtFolders::fromFields(choice.bin, choice.plugins,
                                          state.environment.value(QStringLiteral("HOME")));
    return std::nullopt;
}

// No run has been watched here, so the place for a loaded QtCore stays empty. The choice goes back
// into options, where verifyOnly reads it; on failure options is unchanged.
bool qtFoldersForCheck(DeployOptions &options)
{
    if (!options.bin.isEmpty() && !options.plugins.isEmpty())
        return true;
    const QtChoice choice =
        chooseQtFolders(options.bin, options.plugins, QtInstallFolders(), qtOfQmake(qmakeOnPath()));
    if (!choice.found) {
        failureLine(choice.line);
        return false;
    }
    printLine(stdout, choice.line);
    options.bin = choice.bin;
    options.plugins = choice.plugins;
    return true;
}
