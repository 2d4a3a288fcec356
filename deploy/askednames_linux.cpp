// A library is deployed under its soname, but a file may ask for it by
// another name that the loader finds on the source side: the real file's
// name or a link beside it (libopenal.so.1 asks for libsndio.so.7.0, whose
// soname is libsndio.so.7). The loader looks for a file of the name asked
// for, so the folder holds the library under that name too.

#include "askednames.h"
#include "elfdynamic.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

QVector<AskedName> otherAskedNames(const QStringList &sources,
                                   const QVector<FolderLibrary> &libraries)
{
    QSet<QByteArray> there;
    QStringList real; // each library's source, resolved
    for (const FolderLibrary &library : libraries) {
        there.insert(library.name);
        real << QFileInfo(library.source).canonicalFilePath();
    }
    QVector<AskedName> asked;
    QSet<QByteArray> seen;
    for (const QString &source : sources) {
        ElfDynamic dynamic;
        if (!readElfDynamic(source, dynamic))
            continue;
        for (const QByteArray &name : dynamic.needed) {
            if (there.contains(name) || seen.contains(name) || name.contains('/') || name == "."
                || name == "..")
                continue;
            seen.insert(name);
            const QString fileName = QFile::decodeName(name);
            for (int i = 0; i < libraries.size(); ++i) {
                const QFileInfo source(libraries[i].source);
                const QFileInfo beside(source.absolutePath() + QLatin1Char('/') + fileName);
                if (source.fileName() == fileName
                    || (!real[i].isEmpty() && beside.exists()
                        && beside.canonicalFilePath() == real[i])) {
                    asked.append(AskedName{libraries[i].source, name});
                    break;
                }
            }
        }
    }
    return asked;
}
