/*
 * Gathers the distinct versions needed by all files, then picks the newest once.
 */
#include "glibcneeded.h"

#include "elfdynamic.h"

#include <QSet>

QString newestGlibcNeeded(const QStringList &files)
{
    QList<QByteArray> versions;
    QSet<QByteArray> seen;
    for (const QString &file : files) {
        ElfDynamic dynamic;
        // A file that can not be read as ELF adds nothing and stops nothing.
        if (!readElfDynamic(file, dynamic))
            continue;
        for (const QByteArray &version : dynamic.versionsNeeded)
            if (!seen.contains(version)) {
                seen.insert(version);
                versions << version;
            }
    }
    return newestGlibcVersion(versions);
}
