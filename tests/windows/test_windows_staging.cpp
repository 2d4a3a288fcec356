// The copy pipeline on Windows: a file gets its name only when its copy is
// complete (a copy ended half way leaves no DLL under the final name for a
// later run to count as there), and never over a file that is there.

#include "deploy.h"
#include "deploybatch.h"

#include <QtTest>

#include <windows.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                  | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestWindowsStaging : public QObject
{
    Q_OBJECT
private slots:
    void namedOnlyWhenComplete();
    void neverOverwrites();
    void staleTemporaries();
};

// Until the batch finishes, the copy lies under a temporary name; a batch
// that never finishes (its run ended) leaves nothing; one that does leaves
// the complete file and no temporary.
void TestWindowsStaging::namedOnlyWhenComplete()
{
    QTemporaryDir tmp;
    const QByteArray bytes(3 * 1024 * 1024 + 5, 'q');
    const QString source = tmp.filePath("qt/Qt5Fake.dll");
    QVERIFY(writeFile(source, bytes));
    const QString root = tmp.filePath("out");
    QVERIFY(QDir().mkpath(root));

    {
        DeployBatch batch(root, tmp.filePath("app/app.exe"));
        QCOMPARE(batch.addModule(source, QString()), DeployBatch::Added::Staged);
        QVERIFY(!QFileInfo::exists(root + "/Qt5Fake.dll"));
        // Ended here: no finish.
    }
    QCOMPARE(entries(root), QStringList());

    DeployBatch batch(root, tmp.filePath("app/app.exe"));
    QCOMPARE(batch.addModule(source, QString()), DeployBatch::Added::Staged);
    batch.finish();
    QCOMPARE(batch.failures(), QStringList());
    QCOMPARE(batch.placed(), 1);
    QCOMPARE(entries(root), QStringList{"Qt5Fake.dll"});
    QVERIFY(readFile(root + "/Qt5Fake.dll") == bytes);
}

// A file under the target's name stays as it is, in any letter case; the
// plain copy refuses it too.
void TestWindowsStaging::neverOverwrites()
{
    QTemporaryDir tmp;
    const QString source = tmp.filePath("qt/Qt5Fake.dll");
    QVERIFY(writeFile(source, "new"));
    const QString root = tmp.filePath("out");
    QVERIFY(writeFile(root + "/QT5FAKE.DLL", "old"));

    DeployBatch batch(root, tmp.filePath("app/app.exe"));
    QCOMPARE(batch.addModule(source, QString()), DeployBatch::Added::AlreadyThere);
    batch.finish();
    QVERIFY(!copyFile(source, root + "/qt5fake.dll"));
    QCOMPARE(entries(root), QStringList{"QT5FAKE.DLL"});
    QCOMPARE(readFile(root + "/QT5FAKE.DLL"), QByteArray("old"));

    QVERIFY(copyFile(source, root + "/Other.dll"));
    QCOMPARE(readFile(root + "/Other.dll"), QByteArray("new"));
    QCOMPARE(entries(root), (QStringList{"Other.dll", "QT5FAKE.DLL"}));
}

// Temporaries of a run that is gone are removed by the next deployment into
// their folder; this process's, and other files, stay.
void TestWindowsStaging::staleTemporaries()
{
    QTemporaryDir tmp;
    const QString root = tmp.filePath("out");
    FILETIME created, exited, kernel, user;
    QVERIFY(GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user));
    const QString start =
        QString::number((quint64(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    const QString self = QString::number(GetCurrentProcessId());
    const QStringList stale = {".vantrell-" + self + "-" + start + "1-a.tmp"}; // another start
    const QStringList kept = {".vantrell-" + self + "-" + start + "-b.tmp", ".vantrell-notes.tmp",
                              "other.tmp"};
    for (const QString &name : stale + kept)
        QVERIFY(writeFile(root + '/' + name, "part of a copy"));
    QVERIFY(writeFile(tmp.filePath("qt/Qt5Fake.dll"), "new"));

    DeployBatch batch(root, tmp.filePath("app/app.exe"));
    QCOMPARE(batch.addModule(tmp.filePath("qt/Qt5Fake.dll"), QString()), DeployBatch::Added::Staged);
    batch.finish();
    QStringList expected = kept + QStringList{"Qt5Fake.dll"};
    expected.sort();
    QCOMPARE(entries(root), expected);
}

QTEST_GUILESS_MAIN(TestWindowsStaging)
#include "test_windows_staging.moc"
