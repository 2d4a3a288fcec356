#include "executables.h"

#include "classification.h"
#include "dynamicloader.h"
#include "nativestring.h"
#include "qtpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QStringList qtPrograms(const std::vector<WatchedRun::Image> &images,
                       const std::function<bool(const QString &qtCore)> &takes)
{
    QStringList programs;
    for (const WatchedRun::Image &image : images) {
        const QString executable = fromNative(image.executable);
        if (isDynamicLoader(executable))
            continue;
        for (std::size_t i = 1; i < image.modules.size(); ++i) {
            const QString module = fromNative(image.modules[i]);
            if (qtpaths_os::isQtCoreName(QFileInfo(module).fileName()) && takes(module)) {
                programs << executable;
                break;
            }
        }
    }
    return programs;
}

bool isScript(const QString &path)
{
    QFile file(path);
    // A file that can't be opened counts as no script.
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

RunExecutables runExecutables(const std::vector<WatchedRun::Image> &images, const QString &started,
                              bool script, const QtFolders &folders, const QString &systemRoot)
{
    RunExecutables result;
    // A script's first image is its interpreter's.
    const QString interpreter =
        script && !images.empty() ? fromNative(images.front().executable) : QString();
    // Every executable that loaded the QtCore of the Qt installation (the
    // bin folder's): other programs a run starts (a tool a start script
    // runs, one a Qt program runs) do not belong to the application.
    QStringList withBin = qtPrograms(images, [&](const QString &qtCore) {
        return classifyModule(qtCore, folders, systemRoot) == Bin;
    });
    withBin.removeAll(interpreter);
    QString firstRunByScript;
    for (const WatchedRun::Image &image : images) {
        const QString path = fromNative(image.executable);
        if (path == interpreter)
            continue;
        if (script && firstRunByScript.isEmpty() && fromNative(image.parent) == interpreter)
            firstRunByScript = path;
    }
    if (!script)
        result.application = started;
    else if (!withBin.isEmpty())
        result.application = withBin.first();
    else if (!firstRunByScript.isEmpty())
        result.application = firstRunByScript;
    else
        result.application = started;

    // A script's program: its arguments as its image ran with them (those
    // the script gave it). A program started directly ran with those it was
    // started with, which the caller knows better than a read of them.
    if (script) {
        for (const WatchedRun::Image &image : images) {
            if (fromNative(image.executable) != result.application)
                continue;
            if (image.arguments) {
                QStringList arguments;
                for (const NativeString &argument : *image.arguments)
                    arguments << fromNative(argument);
                result.applicationArguments = arguments;
            }
            break;
        }
    }

    const QString applicationFile = QFileInfo(result.application).canonicalFilePath();
    for (const QString &path : withBin) {
        if (path == result.application || path == applicationFile)
            continue;
        const QString name = QFileInfo(path).fileName();
        const bool ofQt =
            depthBelow(folders.binForms, path) > 0 || depthBelow(folders.rootForms, path) > 0;
        result.helpers.append({path, ofQt ? QStringLiteral("libexec/") + name : name, true});
    }
    return result;
}
