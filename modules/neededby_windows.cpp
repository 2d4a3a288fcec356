// Windows: the names a module asks the loader for are its import table's
// DLL names; the loader finds a loaded DLL by its file name, letter case
// ignored.

#include "neededby.h"
#include "peimports.h"

#include <QFileInfo>

bool moduleLoaderNames(const QString &path, QList<QByteArray> &needed, QList<QByteArray> &answersTo)
{
    PeImports imports;
    if (!readPeImports(path, imports))
        return false;
    for (const QByteArray &name : imports.imports)
        needed << name.toLower();
    answersTo << QFileInfo(path).fileName().toUtf8().toLower();
    return true;
}
