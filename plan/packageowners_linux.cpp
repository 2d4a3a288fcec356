// The packages owning files on Linux: Debian's dpkg, asked once for them all.

#include "licenses.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>

QHash<QString, QStringList> packageOwners(const QStringList &files)
{
    const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
    if (dpkg.isEmpty() || files.isEmpty())
        return {};
    QStringList names;
    QSet<QString> seen;
    for (const QString &file : files)
        for (const QString &name : dpkgNames(file))
            if (!seen.contains(name)) {
                seen.insert(name);
                names << name;
            }
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    // Files of no package make dpkg exit 1; the lines of the others still
    // come.
    process.start(dpkg, QStringList{QStringLiteral("-S"), QStringLiteral("--")} + names);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return dpkgOwners(process.readAllStandardOutput());
}

QString packageDocRoot()
{
    return QStringLiteral("/usr/share/doc");
}
