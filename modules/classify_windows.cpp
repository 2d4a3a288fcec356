// The groups on Windows: the first folder that holds the module wins, in the
// order QML folder, bin, plugins, system root. The QML folder comes first:
// it never holds Qt's libraries or plugins, and it lies inside the bin field
// when that names the Qt folder itself.

#include "classification.h"
#include "qtfolders.h"

ModuleGroup classifyModule(const QString &path, const QtFolders &folders,
                           const QString &systemRoot)
{
    if (isInDirectory(folders.qml, path))
        return Qml;
    if (isInDirectory(folders.bin, path))
        return Bin;
    if (isInDirectory(folders.plugins, path))
        return Plugins;
    if (isInDirectory(systemRoot, path))
        return System;
    return Other;
}

bool isCheckedByDefault(const QString &path)
{
    return isCompilerRuntime(path) || isMysqlLibrary(path);
}
