#pragma once

// Beside the plugins a run loaded, those Qt loads on demand for the Qt
// modules a folder holds (plan/pluginfamilies.h): the platforms of other
// desktops, input methods, themes, printing.

#include "classifiedmodule.h"
#include "pluginfamilies.h"
#include "qtfolders.h"

#include <QStringList>
#include <QVector>

struct PluginsByModule
{
    // The plugins added (Plugins, checked) and the libraries of the
    // installation they need that the list did not hold (Bin, checked).
    QVector<ClassifiedModule> added;
    QStringList lines; // one per family added, with its count; one per plugin left out
};

// For every checked Qt module library of modules, the plugins of its
// families in the installation's plugins folder that modules do not hold
// yet. A plugin is taken only when every library it needs, directly or
// through libraries of the installation, is in the list, in the installation
// or provided by the system (which brings its own: never deployed, nor the
// graphics driver); otherwise it is left out with its line.
PluginsByModule pluginsByModule(const QVector<ClassifiedModule> &modules, const QtFolders &folders,
                                const QString &systemRoot,
                                PluginSystem system = thisPluginSystem());
