// Which group a module falls into, and which names are checked in advance.

#include "classification.h"
#include "qtfolders.h"

#include <QtTest>

// Checks the functions that sort a module by its path and name, with tables of plain strings; no
// files are created for them. Each slot ending in _data fills a table, and Qt Test then runs the
// slot of the matching name once per row, which fetches its columns and compares the answer with
// the expected one. Where platforms differ, the expectation is a constant chosen by Q_OS_WIN or
// the rows are compiled for one side only.
class TestClassification : public QObject
{
    Q_OBJECT
private slots:
    void inDirectory_data();
    void inDirectory();
    void nameTests_data();
    void nameTests();
    void qmlFolder_data();
    void qmlFolder();
#ifdef Q_OS_WIN
    void windowsGroups_data();
    void windowsGroups();
#endif
};

void TestClassification::inDirectory_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");

    const QString core = "/opt/Qt/lib/libQt5Core.so.5";
#ifdef Q_OS_WIN
    const bool resolved = true; // Windows resolves ".." and doubled separators in every path
#else
    const bool resolved = false; // Linux modules are named by their real paths already
#endif
    QTest::newRow("plain") << "/opt/Qt/lib" << core << true;
    QTest::newRow("trailing separator") << "/opt/Qt/lib/" << core << true;
    // Matches only where paths are cleaned first: "/opt/Qt/lib//" as written is no prefix of
    // "/opt/Qt/lib/libQt5Core.so.5".
    QTest::newRow("doubled trailing separator") << "/opt/Qt/lib//" << core << resolved;
    QTest::newRow("deeper") << "/opt/Qt" << core << true;
    // "/opt/Qt/lib" is also the start of "/opt/Qt/lib2", so comparing leading characters is not
    // enough: the match has to end at a separator.
    QTest::newRow("prefix of another folder") << "/opt/Qt/lib" << "/opt/Qt/lib2/libQt5Core.so.5" << false;
#ifdef Q_OS_WIN
    const bool caseIgnored = true; // Windows file names ignore letter case
#else
    const bool caseIgnored = false;
#endif
    QTest::newRow("letter case") << "/opt/qt/lib" << core << caseIgnored;
    // An empty string is a prefix of every path, so an unset folder needs its own answer, or it
    // would claim every module.
    QTest::newRow("empty directory") << "" << core << false;
    QTest::newRow("relative directory") << "opt/Qt/lib" << core << false;
    // Inside is meant strictly: a folder does not contain itself.
    QTest::newRow("the folder itself") << "/opt/Qt/lib" << "/opt/Qt/lib" << false;
    // The opposite of the doubled separator: cleaned, the path becomes "/opt/Qt/x.so" and leaves
    // the folder; taken literally, it still begins with "/opt/Qt/lib/".
    QTest::newRow("dot-dot not resolved") << "/opt/Qt/lib" << "/opt/Qt/lib/../x.so" << !resolved;
    // The root already ends in a separator. Adding another before comparing would look for "//"
    // and match nothing.
    QTest::newRow("root") << "/" << core << true;
#ifdef Q_OS_WIN
    QTest::newRow("slashes") << "C:/Qt/bin" << "C:\\Qt\\bin\\Qt5Core.dll" << true;
    // As Windows users type the folders, and as the loader reports modules.
    QTest::newRow("drive letter case") << "c:\\Qt\\bin" << "C:\\Qt\\bin\\Qt5Core.dll" << true;
    QTest::newRow("folder case") << "C:\\QT\\BIN" << "C:\\Qt\\bin\\Qt5Core.dll" << true;
    QTest::newRow("module case") << "z:\\qt\\bin" << "Z:\\Qt\\Bin\\QT5CORE.DLL" << true;
    QTest::newRow("mixed separators") << "c:/Qt\\bin/" << "C:\\Qt/bin\\Qt5Core.dll" << true;
    QTest::newRow("trailing backslash") << "C:\\Qt\\bin\\" << "c:\\qt\\bin\\Qt5Core.dll" << true;
    QTest::newRow("system root") << "C:\\WINDOWS" << "C:\\Windows\\System32\\kernel32.dll" << true;
    // Ignoring case must not loosen the folder boundary: "BIN" equals "bin", but not the start of
    // "bin2".
    QTest::newRow("prefix of another folder, other case") << "C:\\Qt\\BIN"
                                                          << "C:\\Qt\\bin2\\Qt5Core.dll" << false;
    QTest::newRow("other drive") << "D:\\Qt\\bin" << "C:\\Qt\\bin\\Qt5Core.dll" << false;
#endif
}

void TestClassification::inDirectory()
{
    // QFETCH finds a column by name and type at run time, so a change here has to be made in
    // addColumn as well.
    QFETCH(QString, directory);
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QCOMPARE(isInDirectory(directory, path), inside);
}

void TestClassification::nameTests_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("runtime");
    QTest::addColumn<bool>("mysql");

    // Both flags are given in every row, so a name that one test accepts is also shown to be
    // refused by the other.
    QTest::newRow("MSVCR100") << "/windows/system32/MSVCR100.dll" << true << false;
    QTest::newRow("MSVCP140") << "/x/MSVCP140.dll" << true << false;
    // The runtime names are compared with their letter case; the row with the suffix in capitals
    // below holds the same for ".DLL".
    QTest::newRow("runtime lower case") << "/x/msvcr100.dll" << false << false;
    QTest::newRow("runtime without digits") << "/x/MSVCR.dll" << false << false;
    QTest::newRow("runtime debug") << "/x/MSVCR100d.dll" << false << false;
    QTest::newRow("unescaped dot") << "/x/MSVCP140xdll" << true << false;
    QTest::newRow("runtime upper suffix") << "/x/MSVCR100.DLL" << false << false;
    QTest::newRow("libmysql") << "/x/libmysql.dll" << false << true;
    QTest::newRow("qsqlmysql") << "/x/plugins/sqldrivers/qsqlmysql.dll" << false << true;
    QTest::newRow("mysql with digits") << "/x/mysql5.dll" << false << true;
    // Digits may follow "mysql", as in mysql5.dll, but a letter such as this "d" may not.
    QTest::newRow("qsqlmysqld") << "/x/qsqlmysqld.dll" << false << false;
    QTest::newRow("LIBMYSQL") << "/x/LIBMYSQL.DLL" << false << false;
    // Only the file name counts; a folder called mysql.dll above it does not.
    QTest::newRow("folder named mysql") << "/mysql.dll/libfoo.so" << false << false;
    QTest::newRow("Qt core") << "/opt/Qt/lib/libQt5Core.so.5" << false << false;
#ifndef Q_OS_WIN
    QTest::newRow("libmariadb") << "/usr/lib/x86_64-linux-gnu/libmariadb.so.3" << false << true;
    QTest::newRow("libmysqlclient full version") << "/usr/lib/libmysqlclient.so.21.2.37" << false << true;
    // Here a version after ".so" is required: libmysqlclient.so.21.2.37 counts, the bare
    // libmysqlclient.so does not.
    QTest::newRow("libmysqlclient unversioned") << "/usr/lib/libmysqlclient.so" << false << false;
    QTest::newRow("libmariadb other case") << "/usr/lib/LibMariaDB.so.3" << false << false;
#endif
}

void TestClassification::nameTests()
{
    QFETCH(QString, path);
    QFETCH(bool, runtime);
    QFETCH(bool, mysql);
    QCOMPARE(isCompilerRuntime(path), runtime);
    QCOMPARE(isMysqlLibrary(path), mysql);
}

void TestClassification::qmlFolder_data()
{
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("qml");
    QTest::newRow("installer") << "/opt/Qt/5.15.2/gcc_64/plugins" << "/opt/Qt/5.15.2/gcc_64/qml";
    QTest::newRow("distribution") << "/usr/lib/x86_64-linux-gnu/qt5/plugins" << "/usr/lib/x86_64-linux-gnu/qt5/qml";
    // The trailing slash must not count as an empty last part, or the answer would be
    // ".../plugins/qml" instead of the folder beside it.
    QTest::newRow("Qt 6") << "/usr/lib/x86_64-linux-gnu/qt6/plugins/" << "/usr/lib/x86_64-linux-gnu/qt6/qml";
#ifdef Q_OS_WIN
    // The result uses forward slashes even when the field was typed with backslashes.
    QTest::newRow("Windows separators") << "C:\\Qt\\5.15.2\\mingw81_64\\plugins" << "C:/Qt/5.15.2/mingw81_64/qml";
#endif
    QTest::newRow("empty") << "" << "";
    // A field of blanks is treated as empty and gives no folder, not a relative or root one.
    QTest::newRow("blanks") << "  " << "";
}

void TestClassification::qmlFolder()
{
    QFETCH(QString, plugins);
    QFETCH(QString, qml);
    QCOMPARE(qmlFolderFor(plugins), qml);
}

#ifdef Q_OS_WIN
void TestClassification::windowsGroups_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("bin");
    // The group travels as int, which spares the enum a metatype registration for the column.
    QTest::addColumn<int>("group");
    QTest::newRow("bin") << "C:\\Qt\\bin\\Qt5Quick.dll" << "C:\\Qt\\bin" << int(Bin);
    QTest::newRow("plugins") << "C:\\Qt\\plugins\\platforms\\qwindows.dll" << "C:\\Qt\\bin" << int(Plugins);
    QTest::newRow("qml") << "C:\\Qt\\qml\\QtQuick.2\\qtquick2plugin.dll" << "C:\\Qt\\bin" << int(Qml);
    QTest::newRow("qml, slashes") << "C:/Qt/qml/QtQuick/Controls.2/qtquickcontrols2plugin.dll" << "C:\\Qt\\bin" << int(Qml);
    // Both C:\Qt and C:\Qt\qml contain this module; the deeper folder decides, so it is Qml and
    // not Bin.
    QTest::newRow("qml under bin") << "C:\\Qt\\qml\\QtQuick.2\\qtquick2plugin.dll" << "C:\\Qt" << int(Qml);
    QTest::newRow("other") << "C:\\App\\qml\\QtQuick.2\\qtquick2plugin.dll" << "C:\\Qt\\bin" << int(Other);
}

void TestClassification::windowsGroups()
{
    QFETCH(QString, path);
    QFETCH(QString, bin);
    QFETCH(int, group);
    // The plugins field is the same for every row, so the QML folder is C:\Qt\qml throughout and
    // only the module and the bin field vary.
    QCOMPARE(int(classifyModule(path, QtFolders::fromFields(bin, "C:\\Qt\\plugins"), "C:\\Windows")),
             group);
}
#endif

// No application object is created, so the functions tested here must work without one.
QTEST_APPLESS_MAIN(TestClassification)
#include "test_classification.moc"
