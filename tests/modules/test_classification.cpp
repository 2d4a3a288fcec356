// Which group a module falls into, and which names are checked in advance.

#include "classification.h"

#include <QtTest>

class TestClassification : public QObject
{
    Q_OBJECT
private slots:
    void inDirectory_data();
    void inDirectory();
    void nameTests_data();
    void nameTests();
};

void TestClassification::inDirectory_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");

    const QString core = "/opt/Qt/lib/libQt5Core.so.5";
    QTest::newRow("plain") << "/opt/Qt/lib" << core << true;
    QTest::newRow("trailing separator") << "/opt/Qt/lib/" << core << true;
    QTest::newRow("doubled trailing separator") << "/opt/Qt/lib//" << core << false;
    QTest::newRow("deeper") << "/opt/Qt" << core << true;
    QTest::newRow("prefix of another folder") << "/opt/Qt/lib" << "/opt/Qt/lib2/libQt5Core.so.5" << false;
#ifdef Q_OS_WIN
    const bool caseIgnored = true; // Windows file names ignore letter case
#else
    const bool caseIgnored = false;
#endif
    QTest::newRow("letter case") << "/opt/qt/lib" << core << caseIgnored;
    QTest::newRow("empty directory") << "" << core << false;
    QTest::newRow("relative directory") << "opt/Qt/lib" << core << false;
    QTest::newRow("the folder itself") << "/opt/Qt/lib" << "/opt/Qt/lib" << false;
    QTest::newRow("dot-dot not resolved") << "/opt/Qt/lib" << "/opt/Qt/lib/../x.so" << true;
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
    QTest::newRow("prefix of another folder, other case") << "C:\\Qt\\BIN"
                                                          << "C:\\Qt\\bin2\\Qt5Core.dll" << false;
    QTest::newRow("other drive") << "D:\\Qt\\bin" << "C:\\Qt\\bin\\Qt5Core.dll" << false;
#endif
}

void TestClassification::inDirectory()
{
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

    QTest::newRow("MSVCR100") << "/windows/system32/MSVCR100.dll" << true << false;
    QTest::newRow("MSVCP140") << "/x/MSVCP140.dll" << true << false;
    QTest::newRow("runtime lower case") << "/x/msvcr100.dll" << false << false;
    QTest::newRow("runtime without digits") << "/x/MSVCR.dll" << false << false;
    QTest::newRow("runtime debug") << "/x/MSVCR100d.dll" << false << false;
    QTest::newRow("unescaped dot") << "/x/MSVCP140xdll" << true << false;
    QTest::newRow("runtime upper suffix") << "/x/MSVCR100.DLL" << false << false;
    QTest::newRow("libmysql") << "/x/libmysql.dll" << false << true;
    QTest::newRow("qsqlmysql") << "/x/plugins/sqldrivers/qsqlmysql.dll" << false << true;
    QTest::newRow("mysql with digits") << "/x/mysql5.dll" << false << true;
    QTest::newRow("qsqlmysqld") << "/x/qsqlmysqld.dll" << false << false;
    QTest::newRow("LIBMYSQL") << "/x/LIBMYSQL.DLL" << false << false;
    QTest::newRow("folder named mysql") << "/mysql.dll/libfoo.so" << false << false;
    QTest::newRow("Qt core") << "/opt/Qt/lib/libQt5Core.so.5" << false << false;
#ifndef Q_OS_WIN
    QTest::newRow("libmariadb") << "/usr/lib/x86_64-linux-gnu/libmariadb.so.3" << false << true;
    QTest::newRow("libmysqlclient full version") << "/usr/lib/libmysqlclient.so.21.2.37" << false << true;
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

QTEST_APPLESS_MAIN(TestClassification)
#include "test_classification.moc"
