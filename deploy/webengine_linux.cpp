// Qt WebEngine on Linux: its helper lives in Qt's library executables folder
// and is deployed into libexec/, where the deployed Qt (qt.conf "Prefix = .")
// looks for it.

#include "webengine.h"

#include <QRegularExpression>
#include <QStringList>

namespace webengine_os {

bool isWebEngineCoreName(const QString &fileName)
{
    static const QRegularExpression name(QStringLiteral("^libQt[56]WebEngineCore\\.so(\\.\\d+)*$"));
    return name.match(fileName).hasMatch();
}

QString helperName()
{
    return QStringLiteral("QtWebEngineProcess");
}

QStringList helperFolders(const QString &libraryExecutables, const QString &)
{
    return {libraryExecutables};
}

QString helperTarget()
{
    return QStringLiteral("libexec/QtWebEngineProcess");
}

} // namespace webengine_os
