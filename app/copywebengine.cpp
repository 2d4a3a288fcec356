/*
 * Returns no lines at once unless isWebEngineCore accepts a checked module. Otherwise it resolves
 * Qt's folders, lets webEngineFiles build the set from them, and hands each file to the batch. A
 * file that fails does not stop the loop: it becomes a line in the returned list and the next one
 * is tried.
 */
#include "copywebengine.h"

#include "deploybatch.h"
#include "qtpaths.h"
#include "webengine.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>

QStringList copyWebEngine(DeployBatch &batch, const QStringList &checkedModules,
                          const QStringList &modules, const QString &executable,
                          const QString &binFolder, const QString &root)
{
    bool webEngine = false;
    for (const QString &path : checkedModules)
        webEngine = webEngine || isWebEngineCore(path);
    if (!webEngine)
        return {};
    QStringList lines;
    // Searches modules, not checkedModules, so a QtCore left unchecked can still locate Qt.
    const QtPaths qt = configuredQtPaths(findQtCore(modules, binFolder),
                                         QFileInfo(executable).absolutePath(), binFolder);
    if (!qt.isKnown()) {
        lines << QObject::tr("Qt's folders are not known: Qt WebEngine's helper, resources and "
                             "locales are not copied");
        return lines;
    }
    const WebEngineSet set =
        webEngineFiles(qt.libraryExecutables, binFolder, qt.data, qt.translations);
    for (const WebEngineFile &file : set.files) {
        // The target may hold subfolders: root /out with target a/b.pak gives folder /out/a and
        // name b.pak.
        const QFileInfo target(QDir(root).filePath(file.target));
        const DeployBatch::Added added =
            batch.addFile(file.source, target.absolutePath(), target.fileName(), file.executable);
        // A file already there gets the same line as a failed one.
        if (added == DeployBatch::Added::AlreadyThere || added == DeployBatch::Added::Failed)
            lines << QObject::tr("Can not copy file: ") + QDir::toNativeSeparators(file.source)
                         + QObject::tr(" to ") + QDir::toNativeSeparators(root);
    }
    if (!set.helperFound)
        lines << QObject::tr("Qt WebEngine's helper was not found in ")
                     + QDir::toNativeSeparators(qt.libraryExecutables);
    if (!set.resourcesFound)
        lines << QObject::tr("Qt WebEngine's resources were not found in ")
                     + QDir::toNativeSeparators(qt.data + QStringLiteral("/resources"));
    if (set.localeFiles)
        lines << webEngineLocalesLine(set);
    return lines;
}
