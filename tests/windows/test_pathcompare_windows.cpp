// Windows: a module is in the Qt folders however Windows lets a path name
// them: a "\\?\" prefix, a trailing dot, a ".." part, an 8.3 short name. The
// folders are made in the test's own temporary folder, so that the short
// names exist.

#include "classification.h"
#include "qtfolders.h"

#include <QtTest>

#include <windows.h>

namespace {

// Sends a module path and a bin folder field, one of them often in an unusual spelling, through
// QtFolders::fromFields and classifyModule, and compares the group that comes out. QtTest runs
// initTestCase first; it creates the folders under m_qt, which must exist before shortName can ask
// Windows for their 8.3 form. The _data method then fills the rows, and the test method runs once
// for each.
QString shortName(const QString &path)
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetShortPathNameW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                                      buffer, MAX_PATH);
    // On success n is the length without the null; for a buffer too small it is the size needed,
    // so a large n also gives an empty string.
    return n > 0 && n < MAX_PATH ? QString::fromWCharArray(buffer, int(n)) : QString();
}

} // namespace

class TestPathCompareWindows : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void qtModuleIsInItsGroup_data();
    void qtModuleIsInItsGroup();

private:
    // Deletes the folder and its contents when the test object goes.
    QTemporaryDir m_tmp;
    QString m_qt; // <tmp>\Vantrell Qt Folder, long name, Windows separators
};

void TestPathCompareWindows::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_qt = QDir::toNativeSeparators(QDir(m_tmp.path()).absoluteFilePath(QStringLiteral("Vantrell Qt Folder")));
    QVERIFY(QDir().mkpath(m_qt + QStringLiteral("\\bin")));
    QVERIFY(QDir().mkpath(m_qt + QStringLiteral("\\plugins\\platforms")));
    QFile dll(m_qt + QStringLiteral("\\bin\\Qt5Core.dll"));
    QVERIFY(dll.open(QIODevice::WriteOnly));
}

void TestPathCompareWindows::qtModuleIsInItsGroup_data()
{
    const QString shortQt = shortName(m_qt);
    // Without a real short name the 8.3 rows would only repeat the plain one.
    QVERIFY2(!shortQt.isEmpty() && shortQt.compare(m_qt, Qt::CaseInsensitive) != 0, qPrintable(shortQt));
    const QString bin = m_qt + QStringLiteral("\\bin");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("binField");
    QTest::addColumn<int>("group");
    QTest::newRow("plain") << bin + "\\Qt5Core.dll" << bin << int(Bin);
    QTest::newRow("\\\\?\\ prefix on the module") << "\\\\?\\" + bin + "\\Qt5Core.dll" << bin << int(Bin);
    QTest::newRow("\\\\?\\ prefix on the field") << bin + "\\Qt5Core.dll" << "\\\\?\\" + bin << int(Bin);
    QTest::newRow("trailing dot of the folder") << m_qt + "\\bin.\\Qt5Core.dll" << bin << int(Bin);
    QTest::newRow("trailing dots and spaces of the field") << bin + "\\Qt5Core.dll" << bin + ". ." << int(Bin);
    QTest::newRow("'..' part") << m_qt + "\\bin\\..\\bin\\Qt5Core.dll" << bin << int(Bin);
    QTest::newRow("8.3 short name in the module") << shortQt + "\\bin\\Qt5Core.dll" << bin << int(Bin);
    QTest::newRow("8.3 short name in the field") << bin + "\\Qt5Core.dll" << shortQt + "\\bin" << int(Bin);
    // This DLL is never created, only its folder: the short part must be resolved though the file
    // is missing.
    QTest::newRow("short plugins folder") << shortQt + "\\plugins\\platforms\\qwindows.dll" << bin
                                          << int(Plugins);
    // "binx" begins with "bin", so a prefix comparison that ignores the separator would wrongly
    // give Bin.
    QTest::newRow("another folder stays Other") << m_qt + "\\binx\\Qt5Core.dll" << bin << int(Other);
}

void TestPathCompareWindows::qtModuleIsInItsGroup()
{
    QFETCH(QString, path);
    QFETCH(QString, binField);
    QFETCH(int, group);
    QCOMPARE(int(classifyModule(path, QtFolders::fromFields(binField, m_qt + QStringLiteral("\\plugins")),
                                  QStringLiteral("C:\\Windows"))),
             group);
}

QTEST_GUILESS_MAIN(TestPathCompareWindows)
#include "test_pathcompare_windows.moc"
