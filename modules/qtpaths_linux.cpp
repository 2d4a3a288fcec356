// Qt's configured folders on Linux: QtCore is libQt5Core.so* (or
// Qt 6's) in the library folder; helpers live in libexec/.

#include "qtpaths.h"

#include <QRegularExpression>

namespace qtpaths_os {

bool isQtCoreName(const QString &fileName, int *major)
{
    static const QRegularExpression name(QStringLiteral("^libQt([56])Core\\.so(\\.\\d+)*$"));
    const QRegularExpressionMatch match = name.match(fileName);
    if (match.hasMatch() && major)
        *major = match.captured(1).toInt();
    return match.hasMatch();
}

QStringList qtCoreNames()
{
    return {QStringLiteral("libQt5Core.so.5"), QStringLiteral("libQt6Core.so.6")};
}

QString defaultLibraryExecutables()
{
    return QStringLiteral("libexec");
}

bool qtCoreLiesInBinaries()
{
    return false;
}

QStringList qmakeNames()
{
    return {QStringLiteral("qtpaths"), QStringLiteral("qmake"), QStringLiteral("qtpaths6"),
            QStringLiteral("qmake6")};
}

QStringList qmakeOnPathNames()
{
    return {QStringLiteral("qmake"), QStringLiteral("qmake6")};
}

QString qmakeBinKey()
{
    return QStringLiteral("QT_INSTALL_LIBS");
}

} // namespace qtpaths_os
