// Windows has no package manager that owns a program's files: only an
// installer Qt's Licenses folder goes into a folder.

#include "licenses.h"

QHash<QString, QStringList> packageOwners(const QStringList &)
{
    return {};
}

QString packageDocRoot()
{
    return QString();
}
