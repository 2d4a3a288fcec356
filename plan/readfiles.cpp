/*
 * Picks the plain files a run read from the Qt installation and gives each its place below the
 * destination. Each opened file is matched against the QML, plugins, root and bin folders in turn;
 * what is left after dropping modules, system or user files and ELF files is returned.
 */
#include "readfiles.h"

#include "classification.h"
#include "folderkinds.h"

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
// its links resolved), empty when it does not lie below it; form is set to
// the form it lies below.
QString below(const QStringList &forms, const QString &file, QString &form)
{
    for (const QString &f : forms)
        if (isInDirectory(f, file)) {
            form = f;
            return QDir(f).relativeFilePath(file);
        }
    return {};
}

} // namespace

QVector<ExtraFile> readFilesToDeploy(const QStringList &openedFiles, const QSet<QString> &modules,
                                     const QtFolders &folders, const QString &systemRoot,
                                     const QString &home)
{
    const QString systemFolder = QFileInfo(systemRoot).canonicalFilePath();
    // Two paths that do not exist both have an empty canonical path and would compare equal, hence
    // the test for empty.
    const bool binIsSystem =
        !systemFolder.isEmpty() && QFileInfo(folders.bin).canonicalFilePath() == systemFolder;
    QVector<ExtraFile> files;
    for (const QString &file : openedFiles) {
        if (modules.contains(file))
            continue;
        QString target;
        QString relative;
        QString folder;
        // The narrower folders come first: with the root /qt, /qt/plugins/styles/a.txt must become
        // styles/a.txt, not plugins/styles/a.txt. Each match also sets folder, which
        // isSystemOrUserFile needs below.
        if (!(relative = below(folders.qmlForms, file, folder)).isEmpty())
            target = QStringLiteral("qml/") + relative;
        else if (!(relative = below(folders.pluginsForms, file, folder)).isEmpty())
            target = relative;
        else if (!(relative = below(folders.rootForms, file, folder)).isEmpty())
            target = relative;
        else if (!binIsSystem && !(relative = below(folders.binForms, file, folder)).isEmpty())
            target = relative;
        // isElf comes last because it has to open the file.
        if (target.isEmpty() || target.startsWith(QLatin1String("../")) || !QFileInfo(file).isFile()
            || isSystemOrUserFile(file, home, folder) || isElf(file))
            continue;
        files.append({file, target, false});
    }
    return files;
}
