// The rules vantrell-deploy applies to what a run loaded and read, by path:
// which files keep their place below the bin folder, and which data read
// elsewhere is named.

#include "binsubfolders.h"
#include "dataread.h"
#include "interpretercheck.h"
#include "nativestring.h"
#include "verify.h"
#include "webenginefiles.h"

#include <QtTest>

class TestRunRules : public QObject
{
    Q_OBJECT
private slots:
    void binSubfolder_data();
    void binSubfolder();
    void dataRead();
    void webEnginePartsMissing();
    void checkExpectsWhatTheRunUsed();
    void listCarriesWhatTheRunRead_data();
    void listCarriesWhatTheRunRead();
    void scriptRuns_data();
    void scriptRuns();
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
    QTest::newRow("two levels below the bin folder")
        << lib + "/gstreamer1.0/gstreamer-1.0/libgstx.so" << lib << distribution
        << "gstreamer1.0/gstreamer-1.0/libgstx.so";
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
                                 "read 1 file below " + root + "/game; not deployed"}));
}

// QtWebEngineCore deployed while Qt's folders lack its helper and
// resources, or are not known: each missing part is a failure of its own,
// not a note; the locales found still go.
void TestRunRules::webEnginePartsMissing()
{
    QTemporaryDir tmp;
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(root + "/qt/libexec"));
    QVERIFY(QDir().mkpath(root + "/qt/translations/qtwebengine_locales"));
    QFile locale(root + "/qt/translations/qtwebengine_locales/de.pak");
    QVERIFY(locale.open(QIODevice::WriteOnly) && locale.write("pak") == 3);
    locale.close();
#ifdef Q_OS_WIN
    const QString core = root + "/qt/bin/Qt5WebEngineCore.dll";
#else
    const QString core = root + "/qt/lib/libQt5WebEngineCore.so.5";
#endif
    const QVector<ClassifiedModule> modules{{core, Bin, true}};
    QtPaths qt;
    qt.prefix = qt.data = root + "/qt";
    qt.translations = root + "/qt/translations";
    qt.libraryExecutables = root + "/qt/libexec";
    qt.from = "QtCore";

    QVector<ExtraFile> extra;
    QStringList missing;
    const QStringList lines = addWebEngineFiles(modules, qt, root + "/qt/lib", extra, missing);
    QCOMPARE(missing.size(), 2);
    QVERIFY(missing.at(0).startsWith("Qt WebEngine's helper was not found in "));
    QVERIFY(missing.at(1).startsWith("Qt WebEngine's resources were not found in "));
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines.at(0).startsWith("Qt WebEngine locales: 1 files"));
    QCOMPARE(extra.size(), 1);

    // Not checked: nothing is asked for.
    missing.clear();
    extra.clear();
    QVERIFY(addWebEngineFiles({{core, Bin, false}}, qt, root + "/qt/lib", extra, missing).isEmpty());
    QVERIFY(missing.isEmpty());

    // Qt's folders not known: nothing of it can be deployed.
    QVERIFY(addWebEngineFiles(modules, QtPaths(), root + "/qt/lib", extra, missing).isEmpty());
    QCOMPARE(missing.size(), 1);
    QVERIFY(missing.at(0).startsWith("Qt's folders are not known"));
    QVERIFY(extra.isEmpty());
}

// The check of a deployed folder expects what the deployment's run loaded
// and read; what was deployed whole without the run using it (Qt
// WebEngine's helper when no page was shown, its locales) is not expected.
void TestRunRules::checkExpectsWhatTheRunUsed()
{
    VerifyRequest request;
    request.expectedModules.insert("/dest/libexec/QtWebEngineProcess", "/qt/libexec/QtWebEngineProcess");
    request.expectedModules.insert("/dest/libQt5WebEngineCore.so.5", "/qt/lib/libQt5WebEngineCore.so.5");
    request.expectedFiles.insert("/dest/translations/qtwebengine_locales/de.pak",
                                 "/qt/translations/qtwebengine_locales/de.pak");
    request.expectedFiles.insert("/dest/resources/qtwebengine_resources.pak",
                                 "/qt/resources/qtwebengine_resources.pak");
    WatchedRun run;
    run.modules.push_back(toNative("/qt/lib/libQt5WebEngineCore.so.5"));
    run.openedFiles.push_back(toNative("/qt/resources/qtwebengine_resources.pak"));
    keepWhatTheRunUsed(request, run);
    QCOMPARE(request.expectedModules.keys(), QStringList{"/dest/libQt5WebEngineCore.so.5"});
    QCOMPARE(request.expectedFiles.keys(), QStringList{"/dest/resources/qtwebengine_resources.pak"});

    // A run that showed a page started the helper: then it is expected.
    request.expectedModules.insert("/dest/libexec/QtWebEngineProcess", "/qt/libexec/QtWebEngineProcess");
    run.modules.push_back(toNative("/qt/libexec/QtWebEngineProcess"));
    keepWhatTheRunUsed(request, run);
    QCOMPARE(request.expectedModules.size(), 2);
}

void TestRunRules::listCarriesWhatTheRunRead_data()
{
    QTest::addColumn<QByteArray>("read");      // the list's "read" and "readBeside", as JSON; empty: none
    QTest::addColumn<QStringList>("files");    // the expected files, below the checked folder
    QTest::addColumn<QStringList>("beside");   // the files beside plugins, below it
    QTest::addColumn<QStringList>("hidden");   // sources the check hides besides the modules'
    QTest::newRow("as the deployment wrote them")
        << QByteArray() << QStringList{"kf5/kio/file.so", "translations/app_de.qm"}
        << QStringList{"fw/plugins/plugins.dat"}
        << QStringList{"/qt/plugins/kf5/kio/file.so", "/qt/translations/app_de.qm"};
    QTest::newRow("a list without them, an older one")
        << QByteArray("{}") << QStringList() << QStringList() << QStringList();
    QTest::newRow("places that lead out of the folder")
        << QByteArray("{\"read\": [{\"target\": \"../x.so\", \"source\": \"/qt/x.so\"},"
                      " {\"target\": \"/etc/passwd\", \"source\": \"/qt/y.so\"},"
                      " {\"target\": \"a/../../z.so\", \"source\": \"/qt/z.so\"},"
                      " {\"target\": \"ok.qm\", \"source\": \"\"}],"
                      " \"readBeside\": [{\"target\": \"..\", \"source\": \"/qt/w\"}]}")
        << QStringList() << QStringList() << QStringList();
}

// What a deployment's run read goes into its list, and a check with that
// list (--verify-only --expect) expects it as --verify after the deployment
// does: at the same places below the folder the list is checked against.
void TestRunRules::listCarriesWhatTheRunRead()
{
    QFETCH(QByteArray, read);
    QFETCH(QStringList, files);
    QFETCH(QStringList, beside);
    QFETCH(QStringList, hidden);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QJsonObject list{{"modules", QJsonArray()}};
    if (read.isEmpty()) {
        VerifyRequest deployment;
        deployment.folder = "/dest";
        deployment.expectedFiles.insert("/dest/kf5/kio/file.so", "/qt/plugins/kf5/kio/file.so");
        deployment.expectedFiles.insert("/dest/translations/app_de.qm", "/qt/translations/app_de.qm");
        deployment.filesBeside.insert("/dest/fw/plugins/plugins.dat", "/sys/fw/plugins/plugins.dat");
        addReadToList(list, deployment);
    } else {
        const QJsonObject given = QJsonDocument::fromJson(read).object();
        for (auto it = given.begin(); it != given.end(); ++it)
            list.insert(it.key(), it.value());
    }
    const QString file = tmp.path() + "/list.json";
    {
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(list).toJson());
    }
    VerifyRequest check;
    check.folder = tmp.path() + "/moved";
    QString reason;
    QVERIFY2(addExpectedFromList(file, check, reason), qPrintable(reason));
    QStringList expected = check.expectedFiles.keys(), besideExpected = check.filesBeside.keys();
    expected.sort();
    besideExpected.sort();
    for (QString &each : files)
        each = check.folder + '/' + each;
    for (QString &each : beside)
        each = check.folder + '/' + each;
    QCOMPARE(expected, files);
    QCOMPARE(besideExpected, beside);
    QStringList sources = check.deployedSources;
    sources.sort();
    QCOMPARE(sources, hidden);
}

void TestRunRules::scriptRuns_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("arguments"); // @ for a file starting "#!"
    QTest::addColumn<bool>("script");
    QTest::newRow("python3") << "/usr/bin/python3" << QStringList{"-u", "@"} << true;
    QTest::newRow("python3.11, no arguments") << "/usr/bin/python3.11" << QStringList() << true;
    QTest::newRow("perl") << "/usr/bin/perl" << QStringList{"tool"} << true;
    QTest::newRow("a player with a film") << "/usr/bin/vlc" << QStringList{"film.mkv"} << false;
    QTest::newRow("a player alone") << "/usr/bin/vlc" << QStringList() << false;
    QTest::newRow("a host given a script") << "/opt/host" << QStringList{"--x", "@"} << true;
    QTest::newRow("a host given a .py") << "/opt/host" << QStringList{"main.py"} << true;
    QTest::newRow("named like python, but longer") << "/usr/bin/pythonista-player"
                                                   << QStringList() << false;
    QTest::newRow("python on Windows") << "C:/Python311/python.exe" << QStringList() << true;
}

// What runs a script: an interpreter, or a program given a script.
void TestRunRules::scriptRuns()
{
    QFETCH(QString, executable);
    QFETCH(QStringList, arguments);
    QFETCH(bool, script);
    QTemporaryDir tmp;
    const QString file = tmp.filePath("start");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n") == 10);
    f.close();
    for (QString &a : arguments)
        if (a == "@")
            a = file;
    QCOMPARE(runsScript(executable, arguments), script);
}

QTEST_MAIN(TestRunRules)
#include "test_run_rules.moc"
