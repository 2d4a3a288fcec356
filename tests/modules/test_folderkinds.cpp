// Which folders are Qt's, the system's and the user's.

#include "folderkinds.h"
#include "qtfolders.h"

#include <QtTest>

// Checks how paths are sorted into Qt's, the system's and the user's, first for single paths, then
// for files read below a Qt folder, then for the installation root QtFolders derives from a
// plugins folder. Most tests are tables of paths with a made-up home passed as an argument, so the
// home of whoever runs them plays no part. One test writes a real file, because there the
// permissions decide. Each data method fills the table for the test of the same name.
class TestFolderKinds : public QObject
{
    Q_OBJECT
private slots:
    void folders_data();
    void folders();
    void fileTheUserAloneReads();
    void fileBelowAQtFolder_data();
    void fileBelowAQtFolder();
    void installationRoot_data();
    void installationRoot();
};

void TestFolderKinds::folders_data()
{
    // Each path is judged twice: as a file that was read, and as a folder offered as Qt's. Three
    // results occur: neither the system's nor the user's yet too general to be Qt's (/usr), both
    // (/etc), and neither (/usr/share/qt5).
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
    // Below /usr/share like the fonts, yet not the system's: the folder's own name makes the
    // difference.
    QTest::newRow("the distribution's Qt data") << "/usr/share/qt5" << false << false;
    QTest::newRow("its translations") << "/usr/share/qt5/translations/qt_de.qm" << false << false;
    QTest::newRow("an installed Qt") << "/opt/Qt/5.15.2/gcc_64" << false << false;
    QTest::newRow("a Qt in the home") << home + "/Qt/5.15.2/gcc_64/translations" << false << false;
    QTest::newRow("home") << home << false << true;
    QTest::newRow("/home") << "/home" << false << true;
    // The line runs between these two: ~/.local is only too general, while ~/.local/share and what
    // lies in it is the user's.
    QTest::newRow("~/.local") << home + "/.local" << false << true;
    QTest::newRow("~/.local/share") << home + "/.local/share" << true << true;
    QTest::newRow("a key ring") << home + "/.local/share/keyrings/login.keyring" << true << true;
    QTest::newRow("settings") << home + "/.config/app/app.conf" << true << true;
    QTest::newRow("caches") << home + "/.cache/qt" << true << true;
    QTest::newRow("keys") << home + "/.ssh/id_ed25519" << true << true;
    // Lying in the home is not enough to make a folder the user's; an ordinary folder there may
    // still be Qt's.
    QTest::newRow("a build folder in the home") << home + "/src/app/build" << false << false;
}

void TestFolderKinds::folders()
{
    QFETCH(QString, path);
    QFETCH(bool, systemOrUserFile);
    QFETCH(bool, general);
    const QString home = "/home/user";
    QCOMPARE(isSystemOrUserFile(path, home), systemOrUserFile);
    QCOMPARE(isGeneralFolder(path, home), general);
    // No column of its own: a folder is Qt's own exactly when it is not general.
    QCOMPARE(isQtOwnFolder(path, home), !general);
}

// A file the user alone may read is the user's, wherever it lies.
void TestFolderKinds::fileTheUserAloneReads()
{
    QTemporaryDir dir;
    const QString file = dir.filePath("translations/key");
    QVERIFY(QDir().mkpath(dir.filePath("translations")));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("k") == 1);
    f.close();
    // Mode 0640: one more reader than the owner is enough for the file not to count as the user's.
    // The home passed below is a sibling of translations, so the path gives no reason either.
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    QVERIFY(!isSystemOrUserFile(file, dir.path() + "/home"));
    QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(isSystemOrUserFile(file, dir.path() + "/home"));
    // Naming the Qt folder the file lies in does not lift the rule: the permissions win over the
    // place.
    QVERIFY(isSystemOrUserFile(file, dir.path() + "/home", dir.filePath("translations")));
    // The private file marks only itself; its folder is still no general one.
    QVERIFY(!isGeneralFolder(dir.filePath("translations"), dir.path() + "/home"));
}

void TestFolderKinds::fileBelowAQtFolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("qtFolder"); // the folder of Qt's it was read below
    QTest::addColumn<bool>("systemOrUserFile");
    const QString home = "/home/user";
    const QString lib = "/usr/lib/x86_64-linux-gnu";
    QTest::newRow("the distribution's QML file")
        << lib + "/qt5/qml/My/Module/qmldir" << lib + "/qt5/qml" << false;
    // The same path as the row above with the opposite result: only the Qt folder it was read
    // below frees a file in the system's library folder.
    QTest::newRow("the same, not read below a Qt folder")
        << lib + "/qt5/qml/My/Module/qmldir" << "" << true;
    QTest::newRow("a file of the library folder beside the Qt folder")
        << lib + "/my/data.conf" << lib + "/qt5/qml" << true;
    // A general folder frees nothing even when it is named as Qt's; otherwise all of /usr/lib
    // would pass as Qt's files.
    QTest::newRow("the system's folder itself named Qt's")
        << "/usr/lib/data.conf" << "/usr/lib" << true;
    QTest::newRow("a key ring below a Qt prefix ~/.local")
        << home + "/.local/share/keyrings/login.keyring" << home + "/.local" << true;
    // The file is not below the named folder at all; sharing the parent ~/.local does not count.
    QTest::newRow("a key ring below the bin folder ~/.local/lib")
        << home + "/.local/share/keyrings/login.keyring" << home + "/.local/lib" << true;
    // The reverse of the key ring: the Qt folder lies deeper than ~/.local/share, so its files are
    // Qt's although the folder around it is the user's.
    QTest::newRow("a Qt below ~/.local/share")
        << home + "/.local/share/qt5/plugins/x.json" << home + "/.local/share/qt5/plugins" << false;
    QTest::newRow("settings beside that Qt")
        << home + "/.config/app/app.conf" << home + "/.local/share/qt5/plugins" << true;
    QTest::newRow("an installed Qt's file")
        << "/opt/Qt/5.15.2/gcc_64/qml/My/qmldir" << "/opt/Qt/5.15.2/gcc_64/qml" << false;
    QTest::newRow("a Qt in the home") << home + "/Qt/5.15.2/gcc_64/resources/a.pak"
                                      << home + "/Qt/5.15.2/gcc_64" << false;
}

// A folder of Qt's inside one of the system's or the user's folders holds
// Qt's files; nothing else inside that folder is Qt's.
void TestFolderKinds::fileBelowAQtFolder()
{
    QFETCH(QString, file);
    QFETCH(QString, qtFolder);
    QFETCH(bool, systemOrUserFile);
    QCOMPARE(isSystemOrUserFile(file, "/home/user", qtFolder), systemOrUserFile);
}

void TestFolderKinds::installationRoot_data()
{
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("root"); // empty: none
    const QString home = "/home/user";
    QTest::newRow("an installed Qt") << "/opt/Qt/5.15.2/gcc_64/plugins" << "/opt/Qt/5.15.2/gcc_64";
    QTest::newRow("a Qt in the home") << home + "/Qt/5.15.2/gcc_64/plugins"
                                      << home + "/Qt/5.15.2/gcc_64";
    QTest::newRow("prefix ~/.local") << home + "/.local/plugins" << "";
    QTest::newRow("prefix home") << home + "/plugins" << "";
    QTest::newRow("prefix /usr") << "/usr/plugins" << "";
    QTest::newRow("prefix /usr/local") << "/usr/local/plugins" << "";
    QTest::newRow("prefix /opt") << "/opt/plugins" << "";
    // The parent here is the qt5 folder and not a bare prefix, but it gives no root either.
    QTest::newRow("the distribution's Qt") << "/usr/lib/x86_64-linux-gnu/qt5/plugins" << "";
}

// The plugins folder's parent is Qt's installation, unless it is a general
// folder of the system or the home: no file below it is Qt's for that.
void TestFolderKinds::installationRoot()
{
    QFETCH(QString, plugins);
    QFETCH(QString, root);
    const QtFolders folders = QtFolders::fromFields(QString(), plugins, "/home/user");
    QCOMPARE(folders.root, root);
    // rootForms must be empty exactly when root is, so that no leftover form can match a file.
    QCOMPARE(folders.rootForms.isEmpty(), root.isEmpty());
    // Tries a file beside the plugins folder: /opt/Qt/5.15.2/gcc_64/etc/app.conf is held, while
    // /usr/etc/app.conf, from /usr/plugins, is not.
    QCOMPARE(folders.holds(QFileInfo(plugins).path() + "/etc/app.conf"), !root.isEmpty());
}

QTEST_GUILESS_MAIN(TestFolderKinds)
#include "test_folderkinds.moc"
