#pragma once

// The licences a deployed folder carries: the copyright file of every
// package a deployed file comes from (Debian's /usr/share/doc/PACKAGE/
// copyright), and an installer Qt's Licenses folder.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

// Below the destination root: licenses/PACKAGE/copyright for a package,
// licenses/Qt/NAME for each file of an installer Qt's Licenses folder.
QString licensesFolderName();

struct LicenseFile
{
    QString source;
    QString target; // relative to the destination root
};

struct LicensePlan
{
    QVector<LicenseFile> files;
    int packages = 0; // the packages they are of (an installer Qt counts as one)
};

// The packages of each path in dpkg -S's output ("pkg[:arch][, pkg2]: path"
// lines), their architecture left out. Lines of other kinds (diversions,
// folders) are left out.
QHash<QString, QStringList> dpkgOwners(const QByteArray &output);

// The names dpkg may know a file by: the path itself and, where /bin, /sbin
// and /lib are links into /usr, the same path outside /usr.
QStringList dpkgNames(const QString &path);

// The Licenses folder of an installer Qt: beside its prefix's contents or
// up to two folders above it (Qt/5.15.2/gcc_64 and Qt/Licenses). Empty when
// there is none.
QString installerLicensesFolder(const QString &qtPrefix);

// What goes into the folder for the deployed files' sources: the copyright
// of each package that owns one (owners, by the names dpkgNames gives),
// each once, where docRoot/PACKAGE/copyright exists; and, when a source lies
// below qtPrefix and qtLicenses (installerLicensesFolder) is not empty,
// each file of it. Files of no package (the program itself) bring none.
LicensePlan planLicenses(const QStringList &sources, const QHash<QString, QStringList> &owners,
                         const QString &docRoot, const QString &qtPrefix,
                         const QString &qtLicenses);

// The packages owning files, by the platform's package manager: on Linux
// one dpkg -S call for them all, each under every name of dpkgNames; none
// where there is no dpkg, and on Windows. The call runs while the caller
// goes on (the copy of the folder): start, then owners when they are needed.
class PackageOwnersQuery
{
public:
    PackageOwnersQuery();
    ~PackageOwnersQuery();
    PackageOwnersQuery(const PackageOwnersQuery &) = delete;
    PackageOwnersQuery &operator=(const PackageOwnersQuery &) = delete;

    void start(const QStringList &files);
    // Waits for the answer; empty when there is none.
    QHash<QString, QStringList> owners();

private:
    struct Running;
    std::unique_ptr<Running> m_running;
};

// The folder of the packages' documentation: /usr/share/doc on Linux,
// empty on Windows.
QString packageDocRoot();
