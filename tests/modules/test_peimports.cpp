// The import table of Windows programs and DLLs, read from their bytes: the
// DLL names the loader loads with them, and nothing out of bytes that are
// cut short or no PE file.

#include "peimports.h"

#include <QtTest>

class TestPeImports : public QObject
{
    Q_OBJECT
private slots:
    void imports_data();
    void imports();
};

void TestPeImports::imports_data()
{
    QTest::addColumn<QString>("file"); // in the fuzzer's corpus
    QTest::addColumn<int>("cutAt");    // bytes kept, -1: all
    QTest::addColumn<bool>("pe");
    QTest::addColumn<QList<QByteArray>>("names");

    const QList<QByteArray> both{"KERNEL32.dll", "USER32.dll"};
    QTest::newRow("a program importing two DLLs") << "imports.exe" << -1 << true << both;
    QTest::newRow("a DLL importing none") << "noimports.dll" << -1 << true << QList<QByteArray>();
    QTest::newRow("a DOS header only") << "header-only" << -1 << false << QList<QByteArray>();
    QTest::newRow("cut before its sections") << "imports.exe" << 400 << true << QList<QByteArray>();
    QTest::newRow("cut within its import table") << "imports.exe" << 1200 << true << QList<QByteArray>();
    QTest::newRow("cut before the PE header") << "imports.exe" << 100 << false << QList<QByteArray>();
    QTest::newRow("no PE file") << "../elf/plain.so" << -1 << false << QList<QByteArray>();
}

void TestPeImports::imports()
{
    QFETCH(QString, file);
    QFETCH(int, cutAt);
    QFETCH(bool, pe);
    QFETCH(QList<QByteArray>, names);
    QFile f(QStringLiteral(PE_CORPUS) + '/' + file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    if (cutAt >= 0)
        bytes.truncate(cutAt);
    PeImports imports;
    QCOMPARE(parsePeImports(reinterpret_cast<const unsigned char *>(bytes.constData()),
                            std::size_t(bytes.size()), imports),
             pe);
    QCOMPARE(imports.imports, names);
    if (cutAt < 0) {
        PeImports read;
        QCOMPARE(readPeImports(f.fileName(), read), pe);
        QCOMPARE(read.imports, names);
    }
}

QTEST_MAIN(TestPeImports)
#include "test_peimports.moc"
