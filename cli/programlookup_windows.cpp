// A bare name on Windows: the current folder first, then PATH, as the
// command prompt looks it up.

#include "programlookup.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QStringList>

QString findProgram(const QString &name)
{
    QStringList candidates{name};
    const QStringList extensions = QProcessEnvironment::systemEnvironment()
                                       .value(QStringLiteral("PATHEXT"), QStringLiteral(".EXE;.COM"))
                                       .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &extension : extensions)
        candidates << name + extension.toLower();
    for (const QString &candidate : candidates) {
        const QFileInfo here(QDir::current(), candidate);
        if (here.isFile() && here.isExecutable())
            return QDir::cleanPath(here.absoluteFilePath());
    }
    return QStandardPaths::findExecutable(name);
}
