/*
 * Sorts the files a run opened into those that lie below Qt's translations or data folder, each
 * given a place below the deployment root, and the rest. qtDataFilesToDeploy first notes the
 * general folders it takes nothing from, then asks qtDataTarget about each file that is not
 * mapped. An empty target keeps the file in opened, which is both input and result.
 */
#include "qtdatafiles.h"

#include "classification.h"
#include "folderkinds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

bool isElfFile(const QString &path)
{
    QFile file(path);
    // A file that can not be opened or is shorter than four bytes counts as no ELF file. The
    // literal is split because E is a hexadecimal digit and would be read into the \x7f escape.
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\x7f" "ELF";
}

// The path of file below folder (as given or resolved), empty when outside.
QString relativeBelow(const QString &folder, const QString &file)
{
    if (folder.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // The resolved form is empty when the folder does not exist, hence the check before it is
    // used.
    for (const QString &form : {clean, QFileInfo(clean).canonicalFilePath()})
        if (!form.isEmpty() && isInDirectory(form, file))
            return QDir(form).relativeFilePath(file);
    return {};
}

} // namespace

QString qtDataTarget(const QString &file, const QtPaths &paths, const QString &home)
{
    // Qt's data follows the rule of every file read; a general folder of the
    // system or the home is no folder of Qt's own.
    if (isSystemOrUserFile(file, home))
        return {};
    // Translations are tried before data because their folder may lie inside it: with /opt/qt as
    // data and /opt/qt/i18n as translations, /opt/qt/i18n/de.qm becomes translations/de.qm. Data
    // first would give i18n/de.qm, where the deployed Qt does not look.
    QString relative = isQtOwnFolder(paths.translations, home)
        ? relativeBelow(paths.translations, file)
        : QString();
    if (!relative.isEmpty() && !relative.startsWith(QLatin1String("../")))
        return QStringLiteral("translations/") + relative;
    if (!isQtOwnFolder(paths.data, home))
        return {};
    relative = relativeBelow(paths.data, file);
    if (!relative.isEmpty() && !relative.startsWith(QLatin1String("../")))
        return relative;
    return {};
}

QVector<ExtraFile> qtDataFilesToDeploy(QStringList &opened, const QSet<QString> &mapped,
                                       const QtPaths &paths, const QString &home,
                                       QStringList &notes)
{
    QVector<ExtraFile> files;
    if (!paths.isKnown())
        return files;
    QStringList rest;
    QStringList refused;
    for (const QString &folder : {paths.translations, paths.data}) {
        // When both paths are the same folder, refused keeps it to a single line, worded as
        // translations.
        if (isGeneralFolder(folder, home) && !refused.contains(folder)
            && std::any_of(opened.cbegin(), opened.cend(), [&](const QString &file) {
                   return !relativeBelow(folder, file).isEmpty();
               })) {
            refused << folder;
            notes << QStringLiteral("Qt's ")
                    + (folder == paths.translations ? QStringLiteral("translations")
                                                    : QStringLiteral("data"))
                    + QStringLiteral(" folder ") + QDir::toNativeSeparators(folder)
                    + QStringLiteral(" is a general folder of the system or the home: nothing "
                                     "deployed from it");
        }
    }
    for (const QString &file : opened) {
        const QString target = mapped.contains(file) ? QString() : qtDataTarget(file, paths, home);
        if (target.isEmpty()) {
            rest << file;
            continue;
        }
        // A directory or ELF file that has a target ends up in neither list.
        if (QFileInfo(file).isFile() && !isElfFile(file))
            files.append({file, target, false});
    }
    opened = rest;
    return files;
}
