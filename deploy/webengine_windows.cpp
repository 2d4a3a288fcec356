// Qt WebEngine on Windows: Qt keeps its helper in bin (its library
// executables folder there), beside the DLLs; deployed beside the program,
// where Qt WebEngine looks for it too.

#include "webengine.h"

#include <QRegularExpression>
#include <QStringList>

namespace webengine_os {

bool isWebEngineCoreName(const QString &fileName)
{
    static const QRegularExpression name(QStringLiteral("^Qt[56]WebEngineCored?\\.dll$"),
                                         QRegularExpression::CaseInsensitiveOption);
    return name.match(fileName).hasMatch();
}

QString helperName()
{
    return QStringLiteral("QtWebEngineProcess.exe");
}

QStringList helperFolders(const QString &libraryExecutables, const QString &binFolder)
{
    return {libraryExecutables, binFolder};
}

QString helperTarget()
{
    return QStringLiteral("QtWebEngineProcess.exe");
}

} // namespace webengine_os
