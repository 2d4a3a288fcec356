/*
 * Turns the Qt paths into a JSON object and merges further top-level keys into a list that is
 * already serialized.
 */
#include "listdetails.h"

#include <QDir>
#include <QJsonDocument>

QJsonObject qtPathsToJson(const QtPaths &paths)
{
    const auto shown = [](const QString &path) { return QDir::toNativeSeparators(path); };
    // Only the folders go through shown; from is passed on unchanged.
    return QJsonObject{{QStringLiteral("prefix"), shown(paths.prefix)},
                       {QStringLiteral("data"), shown(paths.data)},
                       {QStringLiteral("translations"), shown(paths.translations)},
                       {QStringLiteral("libraryExecutables"), shown(paths.libraryExecutables)},
                       {QStringLiteral("qmlImports"), shown(paths.qmlImports)},
                       {QStringLiteral("plugins"), shown(paths.plugins)},
                       {QStringLiteral("from"), paths.from}};
}

QByteArray withListDetails(const QByteArray &listJson, const QJsonObject &more)
{
    // Text that is not a JSON object parses to an empty one, so the result would then hold just
    // the keys of more.
    QJsonObject root = QJsonDocument::fromJson(listJson).object();
    for (auto it = more.begin(); it != more.end(); ++it)
        if (!root.contains(it.key()))
            root.insert(it.key(), it.value());
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}
