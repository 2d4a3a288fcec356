// Qt's configured folders on Windows: QtCore is Qt5Core.dll (or
// Qt 6's, debug builds with a "d") in the bin folder, which also holds the
// helpers.

#include "qtpaths.h"

#include <QRegularExpression>

namespace qtpaths_os {

bool isQtCoreName(const QString &fileName, int *major)
{
    static const QRegularExpression name(QStringLiteral("^Qt([56])Cored?\\.dll$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = name.match(fileName);
    if (match.hasMatch() && major)
        *major = match.captured(1).toInt();
    return match.hasMatch();
}

QStringList qtCoreNames()
{
    return {QStringLiteral("Qt5Core.dll"), QStringLiteral("Qt6Core.dll"),
            QStringLiteral("Qt5Cored.dll"), QStringLiteral("Qt6Cored.dll")};
}

QString defaultLibraryExecutables()
{
    return QStringLiteral("bin");
}

bool qtCoreLiesInBinaries()
{
    return true;
}

QStringList qmakeNames()
{
    return {QStringLiteral("qtpaths.exe"), QStringLiteral("qmake.exe")};
}

QStringList qmakeOnPathNames()
{
    return {QStringLiteral("qmake.exe"), QStringLiteral("qmake6.exe")};
}

QString qmakeBinKey()
{
    return QStringLiteral("QT_INSTALL_BINS");
}

} // namespace qtpaths_os
