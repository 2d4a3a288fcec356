/*
 * Compares the folders entered for Qt with the paths of the modules a program loaded, and words a
 * line for each mismatch. It first settles on one QtCore, checks it against the bin folder, then
 * uses that same QtCore to find the configured plugins folder and checks the modules against both
 * plugins folders.
 */
#include "loadedqt.h"

#include "qtfolders.h"
#include "qtpaths.h"

#include <QDir>
#include <QFileInfo>

QStringList qtFieldsNotLoadedLines(const QStringList &modules, const QtFolders &folders,
                                   const QString &applicationFolder)
{
    QStringList lines;
    QString qtCore;
    for (const QString &module : modules) {
        if (!qtpaths_os::isQtCoreName(QFileInfo(module).fileName()))
            continue;
        // The first QtCore is taken unless one below the bin folder turns up, so with several
        // loaded, the bin folder is reported only when none came from it.
        if (qtCore.isEmpty() || depthBelow(folders.binForms, module) > 0)
            qtCore = module;
    }
    if (qtCore.isEmpty())
        return lines;
    if (!folders.bin.isEmpty() && depthBelow(folders.binForms, qtCore) == 0)
        lines << QStringLiteral("the program loaded QtCore from ")
                     + QDir::toNativeSeparators(QFileInfo(qtCore).absolutePath())
                     + QStringLiteral(", not from the bin folder ")
                     + QDir::toNativeSeparators(folders.bin);

    const QString configured =
        QDir::cleanPath(configuredQtPaths(qtCore, applicationFolder, folders.bin).plugins);
    // An empty or "." path names no usable folder to compare with.
    if (folders.plugins.isEmpty() || configured.isEmpty() || configured == QLatin1String("."))
        return lines;
    const QStringList configuredForms = folderForms(configured);
    bool fromConfigured = false;
    for (const QString &module : modules) {
        // One module from the field's folder settles it, even if others came from the configured
        // one; a line about the bin folder is still returned.
        if (depthBelow(folders.pluginsForms, module) > 0)
            return lines; // plugins came from the field's folder
        fromConfigured = fromConfigured || depthBelow(configuredForms, module) > 0;
    }
    // Plugins from neither folder give no line, as there is no configured folder to name as their
    // source.
    if (fromConfigured)
        lines << QStringLiteral("the program loaded its Qt plugins from ")
                     + QDir::toNativeSeparators(configured)
                     + QStringLiteral(", not from the plugins folder ")
                     + QDir::toNativeSeparators(folders.plugins);
    return lines;
}
