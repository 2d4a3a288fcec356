// The groups on Windows: the first folder that holds the module wins, in the
// order bin, plugins, system root.

#include "classification.h"

ModuleGroup classifyModule(const QString &path, const QString &binFolder,
                           const QString &pluginsFolder, const QString &systemRoot)
{
    if (isInDirectory(binFolder, path))
        return Bin;
    if (isInDirectory(pluginsFolder, path))
        return Plugins;
    if (isInDirectory(systemRoot, path))
        return System;
    return Other;
}

bool isCheckedByDefault(const QString &path)
{
    return isCompilerRuntime(path) || isMysqlLibrary(path);
}
