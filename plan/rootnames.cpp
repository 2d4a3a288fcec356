/*
 * Settles clashes between files at the top of the destination and folders needed there, in two
 * independent ways. rootLayout keeps the flat layout and moves the plugin and kept folders one
 * level down; layoutForRootNames switches to the prefix layout for folders that must stay beside
 * their library. Both compare names through comparablePath.
 */
#include "rootnames.h"

#include "pathcompare.h"

#include <QDir>

namespace {

bool holds(const QStringList &names, const QString &name)
{
    const QString wanted = comparablePath(name);
    for (const QString &n : names)
        if (comparablePath(n) == wanted)
            return true;
    return false;
}

} // namespace

RootLayout rootLayout(const QStringList &rootFiles, const QStringList &pluginFolders,
                      const QStringList &keptFolders)
{
    RootLayout layout;
    // The last test keeps a name given twice, or in two spellings the system takes as equal, from
    // being listed twice.
    for (const QString &name : rootFiles)
        if ((holds(pluginFolders, name) || holds(keptFolders, name)) && !holds(layout.moved, name))
            layout.moved << name;
    if (!layout.moved.isEmpty()) {
        // One clash moves both groups: a program named platforms sends the plugins below plugins/
        // and also the kept folders below lib/, even if none of those clashed.
        layout.pluginsBelow = QStringLiteral("plugins");
        layout.keptBelow = QStringLiteral("lib");
    }
    return layout;
}

QString rootLayoutLine(const RootLayout &layout)
{
    if (layout.moved.isEmpty())
        return {};
    return layout.moved.join(QStringLiteral(", "))
        + (layout.moved.size() == 1 ? QStringLiteral(" is the name") : QStringLiteral(" are names"))
        + QStringLiteral(" of a folder the deployment needs: plugins deployed below ")
        + layout.pluginsBelow + QStringLiteral("/, the bin folder's sub-folders below ")
        + layout.keptBelow + QStringLiteral("/, qt.conf written for it");
}

LayoutChoice layoutForRootNames(LayoutRequest request, bool prefixSupported,
                                const QStringList &rootFiles,
                                const QVector<BesideFolder> &folders)
{
    LayoutChoice choice;
    if (request != LayoutRequest::Chosen || !prefixSupported)
        return choice;
    // Root files are the outer loop, so the first clashing file is named even if a later one
    // matches an earlier folder.
    for (const QString &file : rootFiles) {
        const QString name = comparablePath(file);
        for (const BesideFolder &folder : folders) {
            if (comparablePath(folder.name) != name)
                continue;
            choice.layout = FolderLayout::Prefix;
            choice.line = QStringLiteral("layout prefix chosen: ") + file
                + QStringLiteral(" is named like the folder ") + folder.name
                + (folder.library.isEmpty()
                       ? QStringLiteral(" its framework needs beside its library")
                       : QStringLiteral(" its library ") + folder.library
                           + QStringLiteral(" needs beside it"))
                + QStringLiteral(": deployed as bin/") + file + QStringLiteral(", lib/")
                + folder.name + QStringLiteral("/, plugins/ below the destination "
                                               "(--layout flat: not, and the copy fails)");
            return choice;
        }
    }
    return choice;
}

QString topFolder(const QString &relativePath)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(relativePath));
    const int slash = clean.indexOf(QLatin1Char('/'));
    // "./platforms/a.so" is cleaned first and gives "platforms". A path starting with a slash has
    // it at 0 and gives an empty string, like a bare file name, where it is -1.
    return slash > 0 ? clean.left(slash) : QString();
}
