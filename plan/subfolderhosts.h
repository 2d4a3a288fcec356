#pragma once

// The plugins a framework keeps in a sub-folder of the bin folder go with
// the library that loads them. libpipewire loads SPA's plugins from
// .../spa-0.2/, the folder built into it; the plugins need nothing of it (it
// hands them its functions): when libpipewire is not deployed (a system
// library), neither are they, since in the folder nothing would load them.

#include "classifiedmodule.h"
#include "extrafile.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What is known of one kept sub-folder.
struct SubfolderUse
{
    bool needsDeployed = false; // a module of it needs a deployed library outside it
    bool namedByDeployed = false; // a deployed module names the folder's path
    bool namedByOther = false;  // a module of the run not deployed names it
};

// Whether the folder's modules are deployed: unless they need nothing
// deployed and only a library that is not deployed names their folder.
bool subfolderDeployed(const SubfolderUse &use);

// Whether the file's bytes hold any of the texts (a folder's path as a
// library keeps it). False for a file that can not be read.
bool fileNamesAny(const QString &file, const QList<QByteArray> &texts);

// Takes out of kept (the bin folder's sub-folder modules, targets below the
// root's sub-folder of the same name) the sub-folders whose modules are not
// deployed, by the rule above, given the run's modules with their checks
// (deployed: the checked ones and the executables). modules get those
// unchecked. The folders taken out, each with the library that names it.
QStringList takeSubfoldersOfHostsNotDeployed(QVector<ExtraFile> &kept,
                                             QVector<ClassifiedModule> &modules,
                                             const QStringList &executables,
                                             const QString &binFolder);
