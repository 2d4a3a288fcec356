#include "qmlmodules.h"

#include "deploy.h"
#include "deploybatch.h"
#include "folderentries.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

const QString qmldirName = QStringLiteral("qmldir");

enum CopyResult { Written, WasThere, Failed };

// folder below one of the forms, relative and "/"-separated; "." for the
// QML folder itself; empty outside.
QString relativeTo(const QStringList &forms, const QString &folder)
{
    for (const QString &form : forms) {
        const QString relative = QDir(form).relativeFilePath(folder);
        if (relative == QLatin1String("."))
            return relative;
        if (isPluginSubPathInside(relative))
            return QDir::fromNativeSeparators(relative);
    }
    return QString();
}

bool isModuleFile(const QFileInfo &file)
{
    if (file.fileName() == qmldirName)
        return true;
    static const QStringList kinds{QStringLiteral("qml"), QStringLiteral("js"),
                                   QStringLiteral("mjs"), QStringLiteral("qmltypes")};
    return kinds.contains(file.suffix());
}

// The file names a plugin named in a qmldir may have.
QStringList pluginFileNames(const QString &name)
{
#ifdef Q_OS_WIN
    return {name + QStringLiteral(".dll"), QStringLiteral("lib") + name + QStringLiteral(".dll")};
#else
    return {QStringLiteral("lib") + name + QStringLiteral(".so")};
#endif
}

struct Qmldir
{
    QStringList plugins; // plugin names
    QList<QPair<QString, QString>> modules; // depends and import: module, version
};

Qmldir readQmldir(const QString &path)
{
    Qmldir qmldir;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return qmldir;
    QTextStream in(&file);
    QString line;
    while (in.readLineInto(&line)) {
        // Split without a regular expression, which matches nothing in a
        // line holding a byte that is not UTF-8 (a plugin's name).
        QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.isEmpty() || words.first().startsWith(QLatin1Char('#')))
            continue;
        if (words.first() == QLatin1String("optional"))
            words.removeFirst();
        if (words.size() < 2)
            continue;
        if (words.first() == QLatin1String("plugin"))
            qmldir.plugins << words.at(1);
        else if (words.first() == QLatin1String("depends") || words.first() == QLatin1String("import"))
            qmldir.modules.append({words.at(1), words.value(2)});
    }
    return qmldir;
}

// Where the engine looks for a module of that name and version, in its
// order: the version in full, then its major version, each on every part of
// the name from the last to the first, then the name without a version.
QStringList modulePaths(const QString &uri, const QString &version)
{
    const QStringList parts = uri.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    QStringList versions;
    static const QRegularExpression number(QStringLiteral("^(\\d+)(\\.\\d+)?$"));
    const QRegularExpressionMatch match = number.match(version);
    if (match.hasMatch()) {
        versions << version;
        if (!match.captured(2).isEmpty())
            versions << match.captured(1);
    }
    QStringList paths;
    for (const QString &v : versions)
        for (int last = parts.size() - 1; last >= 0; --last) {
            QString path = parts.mid(0, last + 1).join(QLatin1Char('/')) + QLatin1Char('.') + v;
            if (last + 1 < parts.size())
                path += QLatin1Char('/') + parts.mid(last + 1).join(QLatin1Char('/'));
            paths << path;
        }
    if (!parts.isEmpty())
        paths << parts.join(QLatin1Char('/'));
    return paths;
}

} // namespace

QString qmlTargetFolder(const QString &modulePath, const QtFolders &folders,
                        const QString &destinationRoot)
{
    const QString relative = relativeTo(folders.qmlForms, QFileInfo(modulePath).absolutePath());
    if (relative.isEmpty())
        return QString();
    QString target = QDir::fromNativeSeparators(destinationRoot) + QStringLiteral("/qml");
    if (relative != QLatin1String("."))
        target += QLatin1Char('/') + relative;
    return target;
}

QmlDeployment::QmlDeployment(const QtFolders &folders, const QString &destinationRoot, Mode mode,
                             DeployBatch *batch)
    : folders(folders), root(QDir::fromNativeSeparators(destinationRoot)), mode(mode),
      batch(batch)
{
}

QString QmlDeployment::relativeFolder(const QString &folder) const
{
    return relativeTo(folders.qmlForms, folder);
}

QString QmlDeployment::moduleFolderOf(const QString &file) const
{
    QDir folder = QFileInfo(file).absoluteDir();
    // The QML folder itself is no module's folder.
    while (relativeFolder(folder.absolutePath()) != QLatin1String(".")
           && !relativeFolder(folder.absolutePath()).isEmpty()) {
        if (QFileInfo(folder.filePath(qmldirName)).isFile())
            return folder.absolutePath();
        if (!folder.cdUp())
            break;
    }
    return QString();
}

QString QmlDeployment::moduleFolderFor(const QString &uri, const QString &version) const
{
    for (const QString &form : folders.qmlForms) {
        for (const QString &path : modulePaths(uri, version)) {
            const QString folder = form + QLatin1Char('/') + path;
            if (QFileInfo(folder + QLatin1Char('/') + qmldirName).isFile())
                return folder;
        }
    }
    // Without a version ("auto", or none: the version of the module that
    // names it, or the newest) any major version of the module will do.
    static const QRegularExpression number(QStringLiteral("^\\d"));
    if (number.match(version).hasMatch())
        return QString();
    const QString path = QString(uri).replace(QLatin1Char('.'), QLatin1Char('/'));
    for (const QString &form : folders.qmlForms) {
        const QFileInfo wanted(form + QLatin1Char('/') + path);
        const QDir parent(wanted.absolutePath());
        const QStringList versions =
            parent.entryList({wanted.fileName() + QStringLiteral(".*")}, QDir::Dirs, QDir::Name);
        for (auto it = versions.crbegin(); it != versions.crend(); ++it)
            if (QFileInfo(parent.filePath(*it) + QLatin1Char('/') + qmldirName).isFile())
                return parent.filePath(*it);
    }
    return QString();
}

bool QmlDeployment::leadsOutOfQt(const QFileInfo &entry)
{
    if (!entry.isSymLink())
        return false;
    // Every link on the way resolved: where the copy would read.
    const QString resolved = entry.canonicalFilePath();
    if (!resolved.isEmpty() && folders.holds(resolved))
        return false;
    noteLinkOut(entry.absoluteFilePath());
    return true;
}

void QmlDeployment::noteLinkOut(const QString &path)
{
    const QString line = QDir::toNativeSeparators(path)
        + QStringLiteral(" is a link out of the Qt installation: not deployed");
    if (!notesList.contains(line))
        notesList << line;
}

bool QmlDeployment::copyInto(const QString &source, const QString &targetFolder,
                             QStringList *writtenFiles, const QString &name)
{
    const QString target = targetFolder + QLatin1Char('/')
        + (name.isEmpty() ? QFileInfo(source).fileName() : name);
    if (written.contains(target))
        return true;
    // The batch looks at the target itself; elsewhere a file that is there
    // is never replaced: the module is complete as it stands.
    if (mode == PlanOnly || !batch) {
        const QFileInfo there(target);
        if (there.exists() || there.isSymLink())
            return true;
    }
    if (mode == PlanOnly) {
        planned << source + QStringLiteral(" -> ") + target;
    } else if (batch) {
        const DeployBatch::Added added = batch->addFile(source, targetFolder, name);
        if (added == DeployBatch::Added::Failed || added == DeployBatch::Added::Refused)
            return false;
        if (added != DeployBatch::Added::Staged)
            return true; // there already: never replaced
    } else if (!QDir().mkpath(targetFolder) || !copyFile(source, target)) {
        return false;
    }
    written.insert(target);
    if (writtenFiles)
        *writtenFiles << target;
    return true;
}

bool QmlDeployment::copyFolderFiles(const QString &folder, const QString &targetFolder,
                                    bool moduleFolder, const QStringList &plugins,
                                    QStringList *writtenFiles)
{
    bool ok = true;
    const QFileInfoList entries = folderEntries(folder);
    for (const QFileInfo &file : entries) {
        if (!file.isFile())
            continue;
        if (!isModuleFile(file) && !(moduleFolder && plugins.contains(file.fileName())))
            continue;
        if (leadsOutOfQt(file))
            continue;
        // A link inside the installation: the file it names, under its own name.
        const QString source = file.isSymLink() ? file.canonicalFilePath() : file.absoluteFilePath();
        ok = copyInto(source, targetFolder, writtenFiles, file.fileName()) && ok;
    }
    // Sub-folders that are no module of their own belong to this one. One
    // that is a module of QML files alone goes along whole: the module's own
    // files import it by its folder ("templates/private"), which no qmldir
    // line names; one with a plugin of its own (a style) is left to the run.
    for (const QFileInfo &sub : entries) {
        if (!sub.isDir() || sub.isSymLink())
            continue;
        const QString subQmldir = sub.absoluteFilePath() + QLatin1Char('/') + qmldirName;
        if (QFileInfo(subQmldir).exists()) {
            if (moduleFolder && readQmldir(subQmldir).plugins.isEmpty())
                ok = deployFolder(sub.absoluteFilePath(), writtenFiles) && ok;
            continue;
        }
        ok = copyFolderFiles(sub.absoluteFilePath(), targetFolder + QLatin1Char('/') + sub.fileName(),
                             false, {}, writtenFiles)
             && ok;
    }
    return ok;
}

bool QmlDeployment::deployFolder(const QString &moduleFolder, QStringList *writtenFiles)
{
    const QString folder = QDir::cleanPath(moduleFolder);
    if (foldersDone.contains(folder))
        return true;
    foldersDone.insert(folder);
    const QString relative = relativeFolder(folder);
    if (relative.isEmpty() || relative == QLatin1String("."))
        return false;
    // A module folder that is a link (or lies behind one) out of the Qt
    // installation is not followed.
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty() || !folders.holds(resolved)) {
        noteLinkOut(folder);
        return true;
    }

    const Qmldir qmldir = readQmldir(folder + QLatin1Char('/') + qmldirName);
    QStringList pluginFiles;
    for (const QString &name : qmldir.plugins)
        pluginFiles += pluginFileNames(name);
    bool ok = copyFolderFiles(folder, root + QStringLiteral("/qml/") + relative, true, pluginFiles,
                              writtenFiles);
    // The modules this one needs that lie in the QML folder; the rest
    // (built into Qt, or of the program's own) is not ours to find.
    for (const auto &module : qmldir.modules) {
        const QString needed = moduleFolderFor(module.first, module.second);
        if (!needed.isEmpty())
            ok = deployFolder(needed, writtenFiles) && ok;
    }
    return ok;
}

bool QmlDeployment::deploy(const QString &modulePath, QStringList *writtenFiles)
{
    const QString file = QFileInfo(modulePath).absoluteFilePath();
    const QString target = qmlTargetFolder(file, folders, root);
    if (target.isEmpty() || QFileInfo(file).fileName().isEmpty())
        return false;
    bool ok = true;
    const QString moduleFolder = moduleFolderOf(file);
    if (!moduleFolder.isEmpty())
        ok = deployFolder(moduleFolder, writtenFiles);
    // The listed file itself, wherever the module keeps it.
    const QString own = target + QLatin1Char('/') + QFileInfo(file).fileName();
    if (!written.contains(own)) {
        const QFileInfo there(own);
        if (there.exists() || there.isSymLink())
            return false;
        if (!copyInto(file, target, writtenFiles))
            return false;
    }
    return ok;
}
