// On Linux: run-paths and qt.conf for the files this copy wrote.

#include "deploy.h"

QStringList fixUpDeployment(const QString &, const QStringList &, const QString &)
{
    return {};
}
