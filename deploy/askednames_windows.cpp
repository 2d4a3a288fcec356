// On Windows a library is deployed under its own file name, the name it is
// asked for by.

#include "askednames.h"

QVector<AskedName> otherAskedNames(const QStringList &, const QVector<FolderLibrary> &)
{
    return {};
}
