#include "neededlibraries.h"

#include <QFileInfo>

// Windows finds a DLL's imports by name in the program's folder and on PATH
// only: a DLL in a sub-folder is loaded by its full path, so none counts.
QSet<QByteArray> neededLibraryNames(const QStringList &)
{
    return {};
}

QByteArray loaderName(const QString &module)
{
    return QFileInfo(module).fileName().toUtf8();
}
