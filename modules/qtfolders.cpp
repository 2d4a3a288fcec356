/*
 * Turns the bin and plugins texts into the folders that paths are later compared with. fromFields
 * cleans both texts, derives the QML folder and the root from plugins, then expands each folder
 * into its forms. holds looks only at those form lists, so a folder changed afterwards needs its
 * list rebuilt too. takeConfigured fills the four configured paths in a separate step.
 */
#include "qtfolders.h"

#include "classification.h"
#include "folderkinds.h"
#include "qtpaths.h"

#include <QDir>
#include <QFileInfo>

QString absoluteFolder(const QString &field)
{
    if (field.trimmed().isEmpty())
        return QString();
    return QDir::cleanPath(QDir(QDir::fromNativeSeparators(field)).absolutePath());
}

QStringList folderForms(const QString &absoluteFolder)
{
    if (absoluteFolder.isEmpty())
        return {};
    QStringList forms{absoluteFolder};
    const QFileInfo info(absoluteFolder);
    // Empty for a folder that does not exist, which then keeps only its typed form.
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty() && QFileInfo(resolved).isDir() && !forms.contains(resolved))
        forms << resolved;
    return forms;
}

int depthBelow(const QStringList &forms, const QString &path)
{
    // Also the best length so far: with /opt/qt (7) and /opt/qt/plugins (15), /opt/qt/plugins/a.so
    // gives 15 in either order.
    int depth = 0;
    for (const QString &form : forms)
        if (form.size() > depth && isInDirectory(form, path))
            depth = form.size();
    return depth;
}

QtFolders QtFolders::fromFields(const QString &binField, const QString &pluginsField,
                               const QString &home)
{
    QtFolders folders;
    folders.bin = absoluteFolder(binField);
    folders.plugins = absoluteFolder(pluginsField);
    folders.qml = qmlFolderFor(folders.plugins);
    // The plugins folder's parent is the installation, unless it is a folder
    // that holds far more than one Qt (~/.local, /usr, the distribution's
    // library folders): then only the bin, plugins and QML folders are Qt's.
    if (!folders.plugins.isEmpty()) {
        // Gives the parent only because the cleaned path has no trailing slash: /opt/qt/plugins
        // gives /opt/qt.
        const QString parent = QFileInfo(folders.plugins).absolutePath();
        if (!isGeneralFolder(parent, home))
            folders.root = parent;
    }
    folders.binForms = folderForms(folders.bin);
    folders.pluginsForms = folderForms(folders.plugins);
    folders.qmlForms = folderForms(folders.qml);
    folders.rootForms = folderForms(folders.root);
    return folders;
}

bool QtFolders::holds(const QString &path) const
{
    for (const QStringList *forms : {&rootForms, &binForms, &pluginsForms, &qmlForms})
        if (depthBelow(*forms, path) > 0)
            return true;
    return false;
}

void QtFolders::takeConfigured(const QtPaths &paths)
{
    prefix = paths.prefix;
    data = paths.data;
    translations = paths.translations;
    libexec = paths.libraryExecutables;
}

QtPaths QtFolders::configured() const
{
    // from stays empty, so isKnown() is false on the result even when its paths are filled.
    QtPaths paths;
    paths.prefix = prefix;
    paths.data = data;
    paths.translations = translations;
    paths.libraryExecutables = libexec;
    paths.qmlImports = qml;
    paths.plugins = plugins;
    return paths;
}
