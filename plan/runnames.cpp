/*
 * Filters the opened names through one set of names in use, which starts as the root's own names
 * and grows with each name accepted.
 */
#include "runnames.h"

#include <QSet>

QVector<ExtraFile> namesOpenedAtRun(const QVector<OpenedByName> &opened,
                                    const QHash<QString, QString> &rootNames)
{
    QSet<QString> taken;
    for (const QString &name : rootNames)
        taken.insert(name);
    QVector<ExtraFile> files;
    for (const OpenedByName &o : opened) {
        // With a slash, or as "." or "..", a name could not be a file directly in the root.
        if (o.name.isEmpty() || o.name.contains(QLatin1Char('/')) || o.name == QLatin1String(".")
            || o.name == QLatin1String("..") || taken.contains(o.name)
            || !rootNames.contains(o.file))
            continue;
        taken.insert(o.name);
        files.append({o.file, o.name, false});
    }
    return files;
}
