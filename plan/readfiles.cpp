/*
 * Gives each file a run opened a place below the deployment root, taken from the first
 * installation folder that holds it: QML, plugins, the folder around them, then bin. Mapped
 * modules, ELF files and anything that is not a regular file are passed over.
 */
#include "readfiles.h"

#include "classification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

bool isElf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\x7f" "ELF";
}

// The path of file relative to a folder (one of its forms: as typed or with
// its links resolved), empty when it does not lie below it.
QString below(const QStringList &forms, const QString &file)
{
    for (const QString &form : forms)
        if (isInDirectory(form, file))
            return QDir(form).relativeFilePath(file);
    return {};
}

} // namespace

QVector<ExtraFile> readFilesToDeploy(const QStringList &openedFiles, const QSet<QString> &modules,
                                     const QtFolders &folders, const QString &systemRoot)
{
    const QString systemFolder = QFileInfo(systemRoot).canonicalFilePath();
    // A path that does not exist resolves to an empty string, so without the first test two
    // missing folders would compare as equal.
    const bool binIsSystem =
        !systemFolder.isEmpty() && QFileInfo(folders.bin).canonicalFilePath() == systemFolder;
    QVector<ExtraFile> files;
    for (const QString &file : openedFiles) {
        if (modules.contains(file))
            continue;
        QString target;
        QString relative;
        if (!(relative = below(folders.qmlForms, file)).isEmpty())
            target = QStringLiteral("qml/") + relative;
        else if (!(relative = below(folders.pluginsForms, file)).isEmpty())
            target = relative;
        else if (!(relative = below(folders.rootForms, file)).isEmpty())
            target = relative;
        else if (!binIsSystem && !(relative = below(folders.binForms, file)).isEmpty())
            target = relative;
        if (target.isEmpty() || target.startsWith(QLatin1String("../")) || !QFileInfo(file).isFile()
            || isElf(file))
            continue;
        files.append({file, target, false});
    }
    return files;
}
