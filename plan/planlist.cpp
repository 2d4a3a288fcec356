/*
 * Turns a deployment plan into indented JSON, writes that to a file in one step, and reads back
 * the records of placed files. A list is tied to its root by the "destination" it holds, and both
 * reading the placed files and overwriting a list beside the root go through that test first.
 * Paths are written with the system's separators and turned back to forward slashes before they
 * are compared or returned. The functions share no state except the file itself, so each check
 * reads it afresh.
 */
#include "planlist.h"

#include "classification.h"
#include "pathcompare.h"
#include "plan.h"
#include "replacefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QJsonObject qtPathsToJson(const QtPaths &paths)
{
    return QJsonObject{{QStringLiteral("prefix"), shown(paths.prefix)},
                       {QStringLiteral("data"), shown(paths.data)},
                       {QStringLiteral("translations"), shown(paths.translations)},
                       {QStringLiteral("libraryExecutables"), shown(paths.libraryExecutables)},
                       {QStringLiteral("qmlImports"), shown(paths.qmlImports)},
                       {QStringLiteral("plugins"), shown(paths.plugins)},
                       {QStringLiteral("from"), paths.from}};
}

// JSON numbers are doubles here, so sizes and times come back exact up to 2^53 (9007199254740992).
// An empty hash is written as null, which placedFromList reads back as an empty hash.
QJsonObject placedToJson(const PlacedFile &file)
{
    return QJsonObject{{QStringLiteral("target"), shown(file.target)},
                       {QStringLiteral("source"), shown(file.source)},
                       {QStringLiteral("size"), double(file.size)},
                       {QLatin1String(placedHashName), file.hash.isEmpty()
                                                           ? QJsonValue(QJsonValue::Null)
                                                           : QJsonValue(QString::fromLatin1(file.hash))},
                       {QStringLiteral("modified"), double(file.modified)},
                       {QStringLiteral("statusChanged"), double(file.statusChanged)},
                       {QStringLiteral("sourceSize"), double(file.sourceSize)},
                       {QStringLiteral("sourceModified"), double(file.sourceModified)}};
}

// A list names a few hundred modules; a file far larger than any list is
// not read to find out that it is none.
constexpr qint64 kLargestList = 64 * 1024 * 1024;

} // namespace

QByteArray planListJson(const DeploymentPlan &plan, const QString &root, bool readsKnown,
                        const QHash<QString, QString> &placed, const QVector<PlacedFile> &files)
{
    // Each deployed module's place below the root: where the copy put it,
    // or else where the plan puts it.
    bool allPlaced = true;
    // Unchecked modules need no place. A single checked module missing from placed makes the whole
    // map unfit, and the places are then worked out from the plan; with no checked modules placed
    // is used as it is.
    for (const ClassifiedModule &m : plan.modules)
        allPlaced = allPlaced && (!m.checked || placed.contains(m.path));
    QHash<QString, QString> targets = placed;
    if (!allPlaced) {
        // Cleared rather than topped up, so that the targets in "modules" come from one source:
        // all from the copy or all from the plan. Qt's data files are left out, as they are not
        // modules.
        targets.clear();
        for (const PlannedFile &file : plannedFiles(plan, root))
            if (file.kind == FileKind::Module || file.kind == FileKind::Executable
                || file.kind == FileKind::Helper)
                targets.insert(file.source, file.target);
    }
    QJsonArray modules;
    for (const ClassifiedModule &m : plan.modules) {
        // An unchecked module gets null even if the map happens to hold its path.
        const QString target = m.checked ? targets.value(m.path) : QString();
        modules.append(QJsonObject{
            {QStringLiteral("group"), groupName(m.group)},
            {QStringLiteral("path"), shown(m.path)},
            {QStringLiteral("checked"), m.checked},
            {QStringLiteral("target"),
             target.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(shown(target))}});
    }
    QJsonObject list{{QStringLiteral("executable"), shown(plan.executable)},
                     {QStringLiteral("destination"), shown(root)},
                     {QStringLiteral("modules"), modules},
                     {QStringLiteral("qtPaths"), qtPathsToJson(plan.qtPaths)},
                     {QStringLiteral("layout"), layoutName(plan.layout)}};
    // A missing "dataRead" means the reads are not known; an empty one means they are known and
    // nothing was read elsewhere.
    if (readsKnown)
        list.insert(QStringLiteral("dataRead"), dataReadToJson(plan.dataRead));
    if (plan.otherDesktopRun.watched) {
        // Where each module the run on Wayland loaded besides went.
        QHash<QString, QString> places = placed;
        // Unlike the targets above, the copy's places stay and the plan only fills the gaps.
        for (const PlannedFile &file : plannedFiles(plan, root))
            if (!places.contains(file.source))
                places.insert(file.source, file.target);
        QJsonArray waylandModules;
        // A module with no place is left out here, not listed with a null target as in "modules".
        for (const ClassifiedModule &m : plan.otherDesktopModules)
            if (places.contains(m.path))
                waylandModules.append(QJsonObject{{QStringLiteral("path"), shown(m.path)},
                                                  {QStringLiteral("target"), shown(places.value(m.path))}});
        list.insert(QStringLiteral("wayland"),
                    QJsonObject{{QStringLiteral("ready"), plan.otherDesktopRun.ready},
                                {QStringLiteral("ended"), plan.otherDesktopRun.ended},
                                {QStringLiteral("modules"), waylandModules}});
    }
    if (!files.isEmpty()) {
        QJsonArray placedFiles;
        for (const PlacedFile &file : files)
            placedFiles.append(placedToJson(file));
        list.insert(QStringLiteral("placed"), placedFiles);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

// The list is read twice: isListOf checks its size, form and destination, then the file is opened
// again for the records. Any failure gives an empty result, the same as a list that records no
// files.
PlacedFiles placedFromList(const QString &file, const QString &root)
{
    PlacedFiles placed;
    if (!isListOf(file, root))
        return placed;
    QFile list(file);
    if (!list.open(QIODevice::ReadOnly))
        return placed;
    // A missing "placed", or one that is no array, becomes an empty array, so the loop simply does
    // not run.
    const QJsonArray files =
        QJsonDocument::fromJson(list.readAll()).object().value(QStringLiteral("placed")).toArray();
    for (const QJsonValue &value : files) {
        const QJsonObject object = value.toObject();
        PlacedFile record;
        record.target = QDir::fromNativeSeparators(object.value(QStringLiteral("target")).toString());
        record.source = QDir::fromNativeSeparators(object.value(QStringLiteral("source")).toString());
        // A missing size becomes -1, which no real file has, while a missing time becomes 0.
        record.size = qint64(object.value(QStringLiteral("size")).toDouble(-1));
        record.hash = object.value(QLatin1String(placedHashName)).toString().toLatin1();
        record.modified = qint64(object.value(QStringLiteral("modified")).toDouble(0));
        record.statusChanged = qint64(object.value(QStringLiteral("statusChanged")).toDouble(0));
        record.sourceSize = qint64(object.value(QStringLiteral("sourceSize")).toDouble(-1));
        record.sourceModified = qint64(object.value(QStringLiteral("sourceModified")).toDouble(0));
        // Only a place below the root: a list edited to name another file
        // gets nothing replaced outside it.
        const QString target = QDir::cleanPath(record.target);
        // The test needs the cleaned path: "lib/../../x" becomes "../x" and is refused, though its
        // text does not start with "../". A record with neither hash nor modified time is dropped
        // too, as is one without a source.
        if (target.isEmpty() || QDir::isAbsolutePath(target) || target == QLatin1String(".")
            || target == QLatin1String("..")
            || target.startsWith(QLatin1String("../"))
            || (record.hash.isEmpty() && !record.modified) || record.source.isEmpty())
            continue;
        // The key comes from the cleaned target, while record.target keeps the spelling read from
        // the list.
        placed.insert(placedKey(target), record);
    }
    return placed;
}

QString listFilePlace(const QString &file)
{
    // Through a link, to the file it names, as the shell's ">" writes.
    QString place = file;
    // The limit of 40 ends a circle of links, which would otherwise loop for ever. A link to a
    // file that does not exist yet is followed too, so the list is created where the link points.
    for (int links = 0; links < 40 && QFileInfo(place).isSymLink(); ++links)
        place = QFileInfo(place).symLinkTarget();
    return place;
}

bool writeListFile(const QString &file, const QByteArray &json)
{
    const QString place = listFilePlace(file);
    // Written whole beside it, then put in its place in one step; not
    // forced to the disk, as the deployed files are not. The temporary
    // name is short: the list's own may be near the longest a name can be.
    QString temporary;
    {
        // In the same folder as the final file, since a rename in one step works only within one
        // file system.
        QTemporaryFile list(QFileInfo(place).absolutePath() + QStringLiteral("/.vantrell-list-XXXXXX"));
        if (!list.open())
            return false;
        temporary = list.fileName();
        // A full disk can show up as a short write or only at the flush, so both must succeed.
        const bool whole = list.write(json) == json.size() && list.flush();
        // QTemporaryFile creates its file for the owner alone; this lets others read the list.
        list.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                            | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        // Kept only when whole; closed for good as it goes out of scope
        // (Windows renames no file that is open).
        list.setAutoRemove(!whole);
        if (!whole)
            return false;
    }
    if (!replaceFile(temporary, place)) {
        // Automatic removal was switched off above, so a failed replacement has to delete the
        // temporary itself.
        QFile::remove(temporary);
        return false;
    }
    return true;
}

QString listBesideRoot(const QString &root)
{
    const QString folder = QDir::cleanPath(QDir::fromNativeSeparators(root));
    // cleanPath has dropped a trailing slash, so "/opt/app/" gives "/opt/app.json" and not
    // "/opt/app/.json". An empty root has no place either.
    if (folder.isEmpty() || QDir(folder).isRoot())
        return QString();
    return folder + QStringLiteral(".json");
}

namespace {

// The module list at path, when it holds one.
bool readModuleList(const QString &path, QJsonObject &list)
{
    // Checked before opening, so that a folder, a device or a huge file is never read.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kLargestList)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error{};
    list = QJsonDocument::fromJson(file.readAll(), &error).object();
    // Text that does not parse, or whose top level is no object, leaves list empty and fails here.
    return error.error == QJsonParseError::NoError
        && list.value(QStringLiteral("modules")).isArray()
        && list.value(QStringLiteral("destination")).isString();
}

} // namespace

bool isModuleList(const QString &path)
{
    QJsonObject list;
    return readModuleList(path, list);
}

bool isListOf(const QString &path, const QString &root)
{
    QJsonObject list;
    if (!readModuleList(path, list))
        return false;
    const QString destination =
        QDir::cleanPath(QDir::fromNativeSeparators(list.value(QStringLiteral("destination")).toString()));
    return comparablePath(destination)
        == comparablePath(QDir::cleanPath(QDir::fromNativeSeparators(root)));
}

ListWrite writeListBesideRoot(const QByteArray &json, const QString &root, QString &file)
{
    // Set before any return, so the caller can name the file in every outcome.
    file = listBesideRoot(root);
    if (file.isEmpty())
        return ListWrite::NoPlace;
    const QFileInfo there(file);
    // exists() follows links and is false for a broken one, so isSymLink() is asked as well: a
    // broken link counts as a file that is no list, and is kept.
    if ((there.exists() || there.isSymLink()) && !isListOf(file, root))
        return ListWrite::NotAList;
    return writeListFile(file, json) ? ListWrite::Written : ListWrite::Failed;
}
