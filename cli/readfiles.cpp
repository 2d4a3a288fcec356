/*
 * Picks from the files a run opened those that lie in Qt's folders and gives each a relative
 * target. below() tests one folder at a time and the first match decides the target; known
 * modules, ELF files and paths that are no regular file are left out.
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

// The path of file relative to folder (as typed or with its links
// resolved), empty when it does not lie below it.
QString below(const QString &folder, const QString &file)
{
    if (folder.isEmpty())
        return {};
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // A file may be reported under a link or under the folder it points to, so both forms of the
    // folder are tried.
    for (const QString &form : {clean, QFileInfo(clean).canonicalFilePath()})
        if (!form.isEmpty() && isInDirectory(form, file))
            return QDir(form).relativeFilePath(file);
    return {};
}

} // namespace

QVector<ExtraFile> readFilesToDeploy(const QStringList &openedFiles, const QSet<QString> &modules,
                                     const QString &binFolder, const QString &pluginsFolder,
                                     const QString &systemRoot)
{
    const QString qml = qmlFolderFor(pluginsFolder);
    const QString prefix = pluginsFolder.isEmpty()
        ? QString()
        : QFileInfo(QDir::cleanPath(QDir(pluginsFolder).absolutePath())).absolutePath();
    const QString systemFolder = QFileInfo(systemRoot).canonicalFilePath();
    // When bin is the system folder itself, lying below it does not mark a file as Qt's, so that
    // test is dropped.
    const bool binIsSystem =
        !systemFolder.isEmpty() && QFileInfo(binFolder).canonicalFilePath() == systemFolder;
    QVector<ExtraFile> files;
    for (const QString &file : openedFiles) {
        if (modules.contains(file))
            continue;
        QString target;
        QString relative;
        // The order matters where folders nest. With plugins in /qt/plugins the prefix is /qt, and
        // /qt/plugins/a/b.json becomes a/b.json; tested against the prefix first, it would become
        // plugins/a/b.json.
        if (!(relative = below(qml, file)).isEmpty())
            target = QStringLiteral("qml/") + relative;
        else if (!(relative = below(pluginsFolder, file)).isEmpty())
            target = relative;
        else if (!(relative = below(prefix, file)).isEmpty())
            target = relative;
        else if (!binIsSystem && !(relative = below(binFolder, file)).isEmpty())
            target = relative;
        if (target.isEmpty() || target.startsWith(QLatin1String("../")) || !QFileInfo(file).isFile()
            || isElf(file))
            continue;
        files.append({file, target, false});
    }
    return files;
}
