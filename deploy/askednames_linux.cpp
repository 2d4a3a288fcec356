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
#include <QHash>
#include <QSet>
#include <QStringList>

QVector<AskedName> otherAskedNames(const QStringList &sources,
                                   const QVector<FolderLibrary> &libraries)
{
    QSet<QByteArray> there;
    QStringList real;     // each library's source, resolved
    QStringList folders;  // the folder of each library's source
    QStringList names;    // the file name of each library's source
    for (const FolderLibrary &library : libraries) {
        there.insert(library.name);
        const QFileInfo source(library.source);
        real << source.canonicalFilePath();
        folders << source.absolutePath();
        names << source.fileName();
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
            // The file of that name in each folder of the sources, resolved
            // once per folder (empty where there is none): the libraries
            // mostly share one or two folders, and the names asked for are
            // mostly the system's, beside every one of them.
            QHash<QString, QString> besideIn;
            for (int i = 0; i < libraries.size(); ++i) {
                bool answers = names[i] == fileName;
                if (!answers && !real[i].isEmpty()) {
                    auto beside = besideIn.find(folders[i]);
                    if (beside == besideIn.end()) {
                        const QFileInfo file(folders[i] + QLatin1Char('/') + fileName);
                        beside = besideIn.insert(folders[i],
                                                 file.exists() ? file.canonicalFilePath() : QString());
                    }
                    answers = !beside->isEmpty() && *beside == real[i];
                }
                if (answers) {
                    asked.append(AskedName{libraries[i].source, name});
                    break;
                }
            }
        }
    }
    return asked;
}
