/*
 * Plans which licence files go along with the deployed sources. The output of a dpkg search
 * becomes a map from path to packages, which planLicenses asks under each name dpkgNames gives a
 * source. Licences of a Qt with a Licenses folder of its own are added once, after those of the
 * packages.
 */
#include "licenses.h"

#include "classification.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

QString licensesFolderName()
{
    return QStringLiteral("licenses");
}

// "libfoo:amd64, bar: /usr/lib/x" gives /usr/lib/x the owners libfoo and bar. The architecture's
// colon is no separator, as no blank and slash follow it.
QHash<QString, QStringList> dpkgOwners(const QByteArray &output)
{
    QHash<QString, QStringList> owners;
    for (const QByteArray &raw : output.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw);
        if (line.startsWith(QLatin1String("diversion ")))
            continue;
        const int separator = line.indexOf(QLatin1String(": /"));
        if (separator <= 0)
            continue;
        const QString path = line.mid(separator + 2);
        QStringList packages;
        for (QString package : line.left(separator).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            package = package.trimmed();
            const int colon = package.indexOf(QLatin1Char(':'));
            if (colon >= 0)
                package.truncate(colon);
            // A name with a blank in it is message text, not a package.
            if (!package.isEmpty() && !package.contains(QLatin1Char(' ')))
                packages << package;
        }
        if (!packages.isEmpty())
            owners[path] += packages;
    }
    return owners;
}

// With a merged /usr, a package may list /lib/x.so for what lies at /usr/lib/x.so, so the path is
// also tried without its first four characters.
QStringList dpkgNames(const QString &path)
{
    QStringList names{path};
    for (const char *merged : {"/usr/lib/", "/usr/lib64/", "/usr/bin/", "/usr/sbin/"}) {
        const QString prefix = QLatin1String(merged);
        if (path.startsWith(prefix))
            names << path.mid(4);
    }
    return names;
}

QString installerLicensesFolder(const QString &qtPrefix)
{
    if (qtPrefix.isEmpty())
        return QString();
    QDir folder(qtPrefix);
    // Looks in the prefix and up to two folders above it: from /opt/Qt/VERSION/KIT,
    // /opt/Qt/Licenses is still found.
    for (int up = 0; up <= 2; ++up) {
        const QString licenses = folder.filePath(QStringLiteral("Licenses"));
        if (QFileInfo(licenses).isDir())
            return QDir::cleanPath(licenses);
        if (!folder.cdUp())
            break;
    }
    return QString();
}

LicensePlan planLicenses(const QStringList &sources, const QHash<QString, QStringList> &owners,
                         const QString &docRoot, const QString &qtPrefix,
                         const QString &qtLicenses)
{
    LicensePlan plan;
    QSet<QString> packages;
    bool fromInstallerQt = false;
    const QString folder = licensesFolderName();
    for (const QString &source : sources) {
        if (!qtLicenses.isEmpty() && isInDirectory(qtPrefix, source))
            fromInstallerQt = true;
        // Skips only the package lookup: the Qt check above must still see every source.
        if (docRoot.isEmpty())
            continue;
        for (const QString &name : dpkgNames(source)) {
            for (const QString &package : owners.value(name)) {
                if (packages.contains(package))
                    continue;
                packages.insert(package);
                const QString copyright =
                    QDir(docRoot).filePath(package + QStringLiteral("/copyright"));
                if (!QFileInfo(copyright).isFile())
                    continue;
                plan.files.append(
                    {copyright, folder + QLatin1Char('/') + package + QStringLiteral("/copyright")});
                ++plan.packages;
            }
        }
    }
    if (fromInstallerQt) {
        const QFileInfoList entries =
            QDir(qtLicenses).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo &entry : entries)
            plan.files.append({entry.absoluteFilePath(),
                               folder + QStringLiteral("/Qt/") + entry.fileName()});
        // Qt counts as one package however many licence files it brings.
        if (!entries.isEmpty())
            ++plan.packages;
    }
    return plan;
}
