/*
 * Traces paths inside an earlier deployment's folder back to the sources recorded for them. Each
 * path is tried below the root as given and below its real form, and what follows the root is the
 * key into the records.
 */
#include "previousdeployment.h"

#include "pathcompare.h"

#include <QDir>
#include <QFileInfo>

QHash<QString, QString> sourcesOfPlaced(const QStringList &paths, const QString &root,
                                        const PlacedFiles &before)
{
    QHash<QString, QString> sources;
    if (before.isEmpty() || root.isEmpty())
        return sources;
    // The kernel names files by their real paths: the root's real form too.
    QStringList roots{QDir::cleanPath(QDir::fromNativeSeparators(root))};
    const QString real = QFileInfo(root).canonicalFilePath();
    if (!real.isEmpty() && !roots.contains(real))
        roots << real;
    for (const QString &path : paths) {
        const QString file = QDir::cleanPath(QDir::fromNativeSeparators(path));
        for (const QString &folder : roots) {
            // The closing slash keeps /opt/app2 from counting as inside /opt/app.
            const QString inside = comparablePath(folder + QLatin1Char('/'));
            if (!comparablePath(file).startsWith(inside))
                continue;
            const auto record = before.constFind(placedKey(file.mid(folder.size() + 1)));
            // The result is keyed by the path as the caller wrote it, not by its cleaned form.
            if (record != before.constEnd() && QFileInfo(record->source).isFile()
                && unchangedSincePlaced(*record, file))
                sources.insert(path, record->source);
            break;
        }
    }
    return sources;
}
