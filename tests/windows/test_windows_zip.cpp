// Vantrell for Windows as downloaded: the folder of vantrell-windows-x86_64.zip,
// unpacked into a fresh Wine prefix (named by VANTRELL_ZIP_FOLDER), started
// from its own folder with no Qt on its PATH and nothing stored but the Qt
// folders and the destination, as a double-click starts it. Its window,
// driven by the mouse and the keyboard, deploys the tests' Qt program; the
// program runs in its own folder on its own Qt, Vantrell on the DLLs of its
// folder, and the deployed folder then runs alone.

#include "testutil.h"
#include "windowsdrive.h"

class TestWindowsZip : public QObject
{
    Q_OBJECT
private slots:
    void deploysThroughItsWindow();
};

void TestWindowsZip::deploysThroughItsWindow()
{
    const QString folder = QDir::toNativeSeparators(qEnvironmentVariable("VANTRELL_ZIP_FOLDER"));
    QVERIFY2(QFile::exists(folder + "\\vantrell.exe"), qPrintable(folder));
    QVERIFY(QFile::exists(folder + "\\vantrell-deploy.exe"));
    const QString qtBin = QDir::toNativeSeparators(QT_BIN_DIR);
    const QString qtPlugins = QDir::toNativeSeparators(QT_PLUGINS_DIR);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath());
    const QString baseName = "zipped-" + QString::number(QCoreApplication::applicationPid());
    ReleaseBuild build;
    makeReleaseBuild(root, baseName, "e2e_app.exe", build);
    writeDeploySettings(folder);
    {
        QSettings settings(folder + "\\settings.ini", QSettings::IniFormat);
        settings.setValue("Paths/bin", qtBin);
        settings.setValue("Paths/plugins", qtPlugins);
    }

    VantrellExe vantrell(baseName + ".exe");
    if (!QTest::currentTestFailed())
        startVantrell(vantrell, folder + "\\vantrell.exe", folder, QStringList(), root + "\\layout",
                      environmentWithoutQt(qtBin));
    if (QTest::currentTestFailed())
        return;
    // Its Qt is the one of its folder.
    for (const QString &module : modulesOf(vantrell.process.processId()))
        if (isQtModule(module, qtBin, qtPlugins))
            QVERIFY2(module.startsWith(folder + '\\', Qt::CaseInsensitive), qPrintable(module));

    QVERIFY(!vantrell.points.name.isNull());
    click(vantrell.window, vantrell.points.name);
    typeText(build.target);
    // Update starts the program (nothing found by its name); once it has
    // loaded its plugin, Update again, then Copy: the window takes the
    // clicks in turn.
    click(vantrell.window, vantrell.points.update);
    ProcessId pid = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        (pid = findProcessId(toNative(baseName + ".exe"))) != 0
            && modulesOf(pid).contains(qtPlugins + "\\imageformats\\qgif.dll", Qt::CaseInsensitive),
        30000);
    // Started in its own folder, on its own Qt: not on Vantrell's DLLs,
    // which the loader would take from a current folder first.
    const QStringList loaded = modulesOf(pid);
    QVERIFY2(loaded.contains(qtBin + "\\Qt5Core.dll", Qt::CaseInsensitive), qPrintable(loaded.join('\n')));
    for (const QString &module : loaded)
        QVERIFY2(!module.startsWith(folder + '\\', Qt::CaseInsensitive), qPrintable(module));
    click(vantrell.window, vantrell.points.update);
    click(vantrell.window, vantrell.points.copy);
    for (const char *name : {"Qt5Core.dll", "Qt5Widgets.dll", "libwinpthread-1.dll",
                             "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(build.deploy + '\\' + name), name, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(build.deploy + '\\' + baseName + ".exe"), 10000);

    // Closing the window ends the program it started.
    PostMessageW(vantrell.window, WM_CLOSE, 0, 0);
    QVERIFY(vantrell.process.waitForFinished(30000));
    QTRY_COMPARE_WITH_TIMEOUT(findProcessId(toNative(baseName + ".exe")), ProcessId(0), 10000);
    QSettings saved(folder + "\\settings.ini", QSettings::IniFormat);
    QCOMPARE(saved.value("Paths/name").toString(), build.target);

    checkDeployedRunsAlone(build.deploy, baseName + ".exe", qtBin, qtPlugins);
}

QTEST_MAIN(TestWindowsZip)
#include "test_windows_zip.moc"
