/*
 * Lists the Qt WebEngine files to deploy, each as a source path and a target relative to the
 * destination root; nothing is copied here. The helper, the resources and the locales are gathered
 * independently, and a part that is not found adds no files and leaves its flag or count at the
 * default. The webengine_os functions supply what differs by system.
 */
#include "webengine.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

bool isWebEngineCore(const QString &modulePath)
{
    return webengine_os::isWebEngineCoreName(QFileInfo(modulePath).fileName());
}

WebEngineSet webEngineFiles(const QString &libraryExecutables, const QString &binFolder,
                            const QString &data, const QString &translations)
{
    WebEngineSet set;
    for (const QString &folder : webengine_os::helperFolders(libraryExecutables, binFolder)) {
        const QFileInfo helper(QDir(folder).filePath(webengine_os::helperName()));
        // An empty folder name would make QDir mean the working directory, so a helper found there
        // is not taken.
        if (!folder.isEmpty() && helper.isFile()) {
            set.files.append({helper.absoluteFilePath(), webengine_os::helperTarget(), true});
            set.helperFound = true;
            break;
        }
    }
    if (!data.isEmpty()) {
        const QDir resources(QDir(data).filePath(QStringLiteral("resources")));
        const QStringList names = resources.entryList(
            {QStringLiteral("qtwebengine_*.pak"), QStringLiteral("icudtl.dat")}, QDir::Files,
            QDir::Name);
        for (const QString &name : names)
            set.files.append({resources.filePath(name), QStringLiteral("resources/") + name, false});
        // One match is enough, whichever of the patterns it fits.
        set.resourcesFound = !names.isEmpty();
    }
    if (!translations.isEmpty()) {
        const QString locales = QDir(translations).filePath(QStringLiteral("qtwebengine_locales"));
        QDirIterator it(locales, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        // QDirIterator promises no order; sorting keeps the list the same from run to run.
        files.sort();
        for (const QString &file : files) {
            // Subfolders are kept: a/de.pak below the locales folder goes to
            // translations/qtwebengine_locales/a/de.pak.
            set.files.append({file,
                              QStringLiteral("translations/qtwebengine_locales/")
                                  + QDir(locales).relativeFilePath(file),
                              false});
            ++set.localeFiles;
            set.localeBytes += QFileInfo(file).size();
        }
    }
    return set;
}

QStringList webEngineFilesNeeded()
{
    return {webengine_os::helperTarget(), QStringLiteral("resources/qtwebengine_resources.pak")};
}

QString webEngineLocalesLine(const WebEngineSet &set)
{
    // Units of 1024 * 1024 bytes: 5767168 bytes are shown as 5.5 MB.
    const double megabytes = double(set.localeBytes) / (1024.0 * 1024.0);
    return QStringLiteral("Qt WebEngine locales: ") + QString::number(set.localeFiles)
        + QStringLiteral(" files, ") + QString::number(megabytes, 'f', 1)
        + QStringLiteral(" MB, in ")
        + QDir::toNativeSeparators(QStringLiteral("translations/qtwebengine_locales"));
}
