#pragma once

// The modules a running process has loaded, as the platform layer lists
// them: the executable first, then the libraries and plugins.

#include "nativestring.h"

#include <QStringList>

inline QStringList modulesOf(qint64 pid)
{
    ModuleList modules;
    QStringList paths;
    if (listModules(ProcessId(pid), modules))
        for (const NativeString &m : modules)
            paths << fromNative(m);
    return paths;
}
