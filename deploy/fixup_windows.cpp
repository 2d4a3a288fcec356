// On Windows the loader looks beside the executable first: a copied folder
// runs as it stands.

#include "deploy.h"

QStringList fixUpDeployment(const QString &, const QStringList &, const QString &)
{
    return {};
}
