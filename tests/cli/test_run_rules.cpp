// The rules vantrell-deploy applies to what a run loaded and read, by path:
// which files keep their place below the bin folder, and which data read
// elsewhere is named.

#include "binsubfolders.h"
#include "dataread.h"

#include <QtTest>

class TestRunRules : public QObject
{
    Q_OBJECT
private slots:
    void binSubfolder_data();
    void binSubfolder();
    void dataRead();
};

void TestRunRules::binSubfolder_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QStringList>("qtFolders");
    QTest::addColumn<QString>("target");
    const QString lib = "/usr/lib/x86_64-linux-gnu";
    const QStringList distribution{lib + "/qt5/plugins", lib + "/qt5/qml", lib + "/qt5",
                                   lib + "/qt5/libexec", "/usr/share/qt5"};
    QTest::newRow("GStreamer's plugin")
        << lib + "/gstreamer-1.0/libgstcoreelements.so" << lib << distribution
        << "gstreamer-1.0/libgstcoreelements.so";
    QTest::newRow("GStreamer's scanner")
        << lib + "/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner" << lib << distribution
        << "gstreamer1.0/gstreamer-1.0/gst-plugin-scanner";
    QTest::newRow("a library of the bin folder itself") << lib + "/libQt5Core.so.5" << lib
                                                        << distribution << "";
    QTest::newRow("Qt's own plugin") << lib + "/qt5/plugins/platforms/libqxcb.so" << lib
                                     << distribution << "";
    QTest::newRow("Qt's own helper") << lib + "/qt5/libexec/QtWebEngineProcess" << lib
                                     << distribution << "";
    QTest::newRow("outside the bin folder") << "/opt/x/lib/sub/libx.so" << lib << distribution << "";
    // The installer's prefix holds its lib folder: it says nothing about
    // lib's sub-folders.
    QTest::newRow("installer's Qt, a framework below lib")
        << "/opt/Qt/5.15.2/gcc_64/lib/frame/libplugin.so" << "/opt/Qt/5.15.2/gcc_64/lib"
        << QStringList{"/opt/Qt/5.15.2/gcc_64/plugins", "/opt/Qt/5.15.2/gcc_64"}
        << "frame/libplugin.so";
}

void TestRunRules::binSubfolder()
{
    QFETCH(QString, file);
    QFETCH(QString, bin);
    QFETCH(QStringList, qtFolders);
    QFETCH(QString, target);
    QCOMPARE(binSubfolderTarget(file, bin, qtFolders), target);
}

// Files read in the test's own folders: those below Qt's folders, the
// destination, the user's caches and the modules are not named; the rest
// are, per folder, with their number.
void TestRunRules::dataRead()
{
    QTemporaryDir tmp;
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    const QStringList names{"game/levels/a.dat", "game/levels/b.dat", "game/c.dat",
                            "qt/share/translations/x.qm", "deploy/old.txt", "home/.cache/f",
                            "game/libmod.so"};
    QStringList opened;
    for (const QString &name : names) {
        QVERIFY(QDir().mkpath(QFileInfo(root + '/' + name).path()));
        QFile f(root + '/' + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data");
        opened << root + '/' + name;
    }
    QtPaths qt;
    qt.prefix = "/usr";
    qt.data = root + "/qt/share";
    qt.translations = root + "/qt/share/translations";
    qt.from = "QtCore";
    const QVector<DataFolderRead> reads = dataReadElsewhere(
        opened, {root + "/game/libmod.so"}, qt, {root + "/deploy"}, root + "/home");
    QStringList lines;
    for (const DataFolderRead &read : reads)
        lines << dataReadLine(read);
    QCOMPARE(lines, QStringList({"read 2 files below " + root + "/game/levels; not deployed",
                                 "read 1 files below " + root + "/game; not deployed"}));
}

QTEST_MAIN(TestRunRules)
#include "test_run_rules.moc"
