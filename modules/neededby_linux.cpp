// Linux: the names a module asks the loader for are its DT_NEEDED entries;
// the loader finds a loaded module by its soname, and by its file name.

#include "elfdynamic.h"
#include "neededby.h"

#include <QFile>
#include <QFileInfo>

bool moduleLoaderNames(const QString &path, QList<QByteArray> &needed, QList<QByteArray> &answersTo)
{
    ElfDynamic d;
    if (!readElfDynamic(path, d))
        return false;
    needed = d.needed;
    const QByteArray fileName = QFile::encodeName(QFileInfo(path).fileName());
    if (d.hasSoname && !d.sonameBytes.isEmpty())
        answersTo << d.sonameBytes;
    // The loader finds a file by the name asked for as well, whatever
    // soname it carries (libsndio.so.7.0, soname libsndio.so.7).
    if (!d.hasSoname || d.sonameBytes != fileName)
        answersTo << fileName;
    return true;
}
