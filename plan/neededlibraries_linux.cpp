/*
 * Collects the library names that modules ask the loader for, and gives the name a module answers
 * to, both as bytes that can be compared directly.
 */
#include "neededlibraries.h"

#include "elfdynamic.h"

#include <QFile>
#include <QFileInfo>

QSet<QByteArray> neededLibraryNames(const QStringList &modules)
{
    QSet<QByteArray> names;
    for (const QString &module : modules) {
        ElfDynamic dynamic;
        // An unreadable module adds no names.
        if (readElfDynamic(module, dynamic))
            for (const QByteArray &name : dynamic.needed)
                names.insert(name);
    }
    return names;
}

QByteArray loaderName(const QString &module)
{
    const QByteArray soname = elfSonameBytes(module);
    return soname.isEmpty() ? QFile::encodeName(QFileInfo(module).fileName()) : soname;
}
