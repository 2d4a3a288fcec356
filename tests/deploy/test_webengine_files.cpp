// Which files deploy Qt WebEngine whole, by the system's rules: the helper
// (Linux: Qt's libexec, into libexec/; Windows: Qt's bin, beside the
// program), the resources and every locale.

#include "webengine.h"

#include <QtTest>

// Checks the two entry points of webengine.h: the test on a library's path, and the listing of
// what to copy. The first runs on a table of path strings. The second runs on a small fake Qt tree
// in a temporary folder, whose result is flattened to one line of text per file so that sources,
// targets, flags and order are compared at once.
class TestWebEngineFiles : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void files();
};

void TestWebEngineFiles::names_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("webEngineCore");
#ifdef Q_OS_WIN
    QTest::newRow("Qt 5") << "C:/Qt/5.15.2/msvc2019_64/bin/Qt5WebEngineCore.dll" << true;
    QTest::newRow("debug, other case") << "C:/Qt/bin/qt6webenginecored.dll" << true;
    QTest::newRow("widgets") << "C:/Qt/bin/Qt5WebEngineWidgets.dll" << false;
#else
    QTest::newRow("distribution") << "/usr/lib/x86_64-linux-gnu/libQt5WebEngineCore.so.5.15.13" << true;
    QTest::newRow("Qt 6") << "/opt/Qt/6.5.0/gcc_64/lib/libQt6WebEngineCore.so.6" << true;
    // Shares the start "libQt5WebEngine" with the core library, so matching that much of the name
    // is not enough.
    QTest::newRow("widgets") << "/usr/lib/x86_64-linux-gnu/libQt5WebEngineWidgets.so.5" << false;
#endif
}

void TestWebEngineFiles::names()
{
    QFETCH(QString, path);
    QFETCH(bool, webEngineCore);
    QCOMPARE(isWebEngineCore(path), webEngineCore);
}

void TestWebEngineFiles::files()
{
    QTemporaryDir tmp;
    // Links in the temporary path are resolved first, so that relativeFilePath below compares
    // paths of one form.
    const QString qt = QFileInfo(tmp.path()).canonicalFilePath() + "/qt";
#ifdef Q_OS_WIN
    const QString helper = "bin/QtWebEngineProcess.exe";
    const QString libexec = qt + "/bin";
    const QString helperTarget = "QtWebEngineProcess.exe";
#else
    const QString helper = "libexec/QtWebEngineProcess";
    const QString libexec = qt + "/libexec";
    const QString helperTarget = "libexec/QtWebEngineProcess";
#endif
    // other.txt and qt_de.qm are decoys: they lie beside wanted files and must not be listed.
    for (const QString &file : {helper, QString("resources/qtwebengine_resources.pak"),
                                QString("resources/icudtl.dat"), QString("resources/other.txt"),
                                QString("translations/qtwebengine_locales/de.pak"),
                                QString("translations/qtwebengine_locales/fr.pak"),
                                QString("translations/qt_de.qm")}) {
        QVERIFY(QDir().mkpath(QFileInfo(qt + '/' + file).path()));
        QFile f(qt + '/' + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Four bytes each, for the size sum below; f is closed at the end of each pass, so the
        // bytes are written before the listing.
        f.write("1234");
    }
    const WebEngineSet set = webEngineFiles(libexec, qt + "/bin", qt, qt + "/translations");
    QStringList got;
    for (const WebEngineFile &file : set.files)
        got << QDir(qt).relativeFilePath(file.source) + " -> " + file.target
                + (file.executable ? " (executable)" : "");
    // The order counts: icudtl.dat comes first although it was created second. Only the helper is
    // marked executable, though no file here was given that permission.
    QCOMPARE(got, QStringList({helper + " -> " + helperTarget + " (executable)",
                               "resources/icudtl.dat -> resources/icudtl.dat",
                               "resources/qtwebengine_resources.pak -> resources/qtwebengine_resources.pak",
                               "translations/qtwebengine_locales/de.pak -> translations/qtwebengine_locales/de.pak",
                               "translations/qtwebengine_locales/fr.pak -> translations/qtwebengine_locales/fr.pak"}));
    QVERIFY(set.helperFound && set.resourcesFound);
    QCOMPARE(set.localeFiles, 2);
    // Two locales of 4 bytes; the other files do not count.
    QCOMPARE(set.localeBytes, qint64(8));
    // 8 bytes round to 0.0 MB; the text after "in " is left unchecked.
    QVERIFY(webEngineLocalesLine(set).startsWith("Qt WebEngine locales: 2 files, 0.0 MB, in "));
}

QTEST_MAIN(TestWebEngineFiles)
#include "test_webengine_files.moc"
