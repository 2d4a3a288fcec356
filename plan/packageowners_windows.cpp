// Windows has no package manager that owns a program's files: only an
// installer Qt's Licenses folder goes into a folder.

#include "licenses.h"

struct PackageOwnersQuery::Running
{
};

PackageOwnersQuery::PackageOwnersQuery() = default;
PackageOwnersQuery::~PackageOwnersQuery() = default;

void PackageOwnersQuery::start(const QStringList &) {}

QHash<QString, QStringList> PackageOwnersQuery::owners()
{
    return {};
}

QString packageDocRoot()
{
    return QString();
}
