// The packages owning files on Linux: Debian's dpkg, asked once for them all.

#include "licenses.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>

struct PackageOwnersQuery::Running
{
    QProcess process;
};

PackageOwnersQuery::PackageOwnersQuery() = default;

PackageOwnersQuery::~PackageOwnersQuery()
{
    // Reached with dpkg still running when the caller never asked for the owners; the wait after
    // the kill lets it end before its QProcess is destroyed.
    if (m_running && m_running->process.state() != QProcess::NotRunning) {
        m_running->process.kill();
        m_running->process.waitForFinished();
    }
}

void PackageOwnersQuery::start(const QStringList &files)
{
    const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
    // m_running stays null here, and owners then answers with an empty hash without waiting.
    if (dpkg.isEmpty() || files.isEmpty())
        return;
    QStringList names;
    QSet<QString> seen;
    for (const QString &file : files)
        for (const QString &name : dpkgNames(file))
            if (!seen.contains(name)) {
                // Files may share a name: /usr/lib/a.so can also bring /lib/a.so, which may be in
                // the list itself.
                seen.insert(name);
                names << name;
            }
    m_running = std::make_unique<Running>();
    m_running->process.setStandardErrorFile(QProcess::nullDevice());
    // Files of no package make dpkg exit 1; the lines of the others still
    // come.
    m_running->process.start(dpkg, QStringList{QStringLiteral("-S"), QStringLiteral("--")} + names);
}

QHash<QString, QStringList> PackageOwnersQuery::owners()
{
    if (!m_running)
        return {};
    QProcess &process = m_running->process;
    // After 60 seconds dpkg is killed and what it printed so far is dropped, so the caller gets no
    // owners rather than a part of them.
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
