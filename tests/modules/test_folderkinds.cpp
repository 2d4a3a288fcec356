// Which folders are Qt's, the system's and the user's.

#include "folderkinds.h"

#include <QtTest>

// Checks which paths count as system or user files and which folders are too general to be Qt's
// own. The table works on path strings with a made-up home folder, while the last slot creates a
// real file, because there the permissions decide. The two answers are independent: /usr is
// general but not a system file, /etc is both, and an installed Qt is neither.
class TestFolderKinds : public QObject
{
    Q_OBJECT
private slots:
    void folders_data();
    void folders();
    void fileTheUserAloneReads();
};

void TestFolderKinds::folders_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("systemOrUserFile"); // as a file read
    QTest::addColumn<bool>("general");          // as Qt's data or translations folder
    const QString home = "/home/user";
    QTest::newRow("root") << "/" << false << true;
    QTest::newRow("/usr") << "/usr" << false << true;
    QTest::newRow("/usr/share") << "/usr/share" << false << true;
    QTest::newRow("/usr/local") << "/usr/local" << false << true;
    QTest::newRow("/opt") << "/opt" << false << true;
    QTest::newRow("/etc") << "/etc" << true << true;
    QTest::newRow("a file of /etc") << "/etc/hostname" << true << true;
    QTest::newRow("the loader's cache") << "/etc/ld.so.cache" << true << true;
    QTest::newRow("fonts") << "/usr/share/fonts/truetype/a.ttf" << true << true;
    // Being general is not passed down from /usr/share, which is general itself; below /etc it is,
    // as /etc/hostname shows.
    QTest::newRow("the distribution's Qt data") << "/usr/share/qt5" << false << false;
    QTest::newRow("its translations") << "/usr/share/qt5/translations/qt_de.qm" << false << false;
    QTest::newRow("an installed Qt") << "/opt/Qt/5.15.2/gcc_64" << false << false;
    QTest::newRow("a Qt in the home") << home + "/Qt/5.15.2/gcc_64/translations" << false << false;
    QTest::newRow("home") << home << false << true;
    QTest::newRow("/home") << "/home" << false << true;
    QTest::newRow("~/.local") << home + "/.local" << false << true;
    // One level makes the difference: ~/.local is only general, while ~/.local/share and what lies
    // in it are also the user's files.
    QTest::newRow("~/.local/share") << home + "/.local/share" << true << true;
    QTest::newRow("a key ring") << home + "/.local/share/keyrings/login.keyring" << true << true;
    QTest::newRow("settings") << home + "/.config/app/app.conf" << true << true;
    QTest::newRow("caches") << home + "/.cache/qt" << true << true;
    QTest::newRow("keys") << home + "/.ssh/id_ed25519" << true << true;
    QTest::newRow("a build folder in the home") << home + "/src/app/build" << false << false;
}

void TestFolderKinds::folders()
{
    QFETCH(QString, path);
    QFETCH(bool, systemOrUserFile);
    QFETCH(bool, general);
    // Must stay the same as the home in folders_data, since the rows contain that path in full.
    const QString home = "/home/user";
    QCOMPARE(isSystemOrUserFile(path, home), systemOrUserFile);
    QCOMPARE(isGeneralFolder(path, home), general);
    // Holds for every row: a folder is Qt's own exactly when it is not general.
    QCOMPARE(isQtOwnFolder(path, home), !general);
}

// A file the user alone may read is the user's, wherever it lies.
void TestFolderKinds::fileTheUserAloneReads()
{
    QTemporaryDir dir;
    // Neither the folder name nor the place marks this file as the user's, and the home passed
    // below does not contain it, so only the permissions can change the answer.
    const QString file = dir.filePath("translations/key");
    QVERIFY(QDir().mkpath(dir.filePath("translations")));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("k") == 1);
    f.close();
    // Readable by the group as well (0640), so the file is not private. Taking that one bit away
    // (0600) turns the answer round for the same path.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(!isSystemOrUserFile(file, dir.path() + "/home"));
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(isSystemOrUserFile(file, dir.path() + "/home"));
    // The private file does not affect its folder, which stays usable as a translations folder.
    QVERIFY(!isGeneralFolder(dir.filePath("translations"), dir.path() + "/home"));
}

QTEST_GUILESS_MAIN(TestFolderKinds)
#include "test_folderkinds.moc"
