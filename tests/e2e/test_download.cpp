// Vantrell's own Linux download: the archive the project's script makes,
// unpacked on a machine with only the base system (a mount namespace whose
// system library folder holds nothing but what vantrell-deploy filed as
// System), starts and opens its window, with its Qt from its own folder.

#include "deployedrun.h"

#include <QtTest>

#include <unistd.h>

class TestDownload : public QObject
{
    Q_OBJECT
private slots:
    void startsOnTheBaseSystem();
};

void TestDownload::startsOnTheBaseSystem()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString root = QDir(tmp.path()).canonicalPath();

    // The script, on the programs of this build.
    QProcess script;
    script.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VANTRELL_BUILD", BUILD_DIR);
    env.insert("DOWNLOAD_DIR", root);
    env.insert("DOWNLOAD_LIST", root + "/list.json");
    script.setProcessEnvironment(env);
    script.start("bash", {DOWNLOAD_SCRIPT});
    QVERIFY(script.waitForFinished(180000));
    QCOMPARE(script.exitCode(), 0);
    const QString archive = root + "/vantrell-linux-x86_64.tar.gz";
    QVERIFY(QFileInfo(archive).isFile());

    QVERIFY(QDir().mkpath(root + "/unpacked"));
    QProcess tar;
    tar.start("tar", {"-xzf", archive, "-C", root + "/unpacked"});
    QVERIFY(tar.waitForFinished(60000));
    QCOMPARE(tar.exitCode(), 0);
    const QString folder = root + "/unpacked/vantrell-linux-x86_64";
    QVERIFY(QFileInfo(folder + "/vantrell").isExecutable());
    QVERIFY(QFileInfo(folder + "/vantrell-deploy").isExecutable());
    QVERIFY(!QFileInfo::exists(folder + "/libLLVM-15.so.1"));

    // The base system: what the window's run filed as System.
    QFile list(root + "/list.json");
    QVERIFY(list.open(QIODevice::ReadOnly));
    QStringList system;
    for (const QJsonValue &v :
         QJsonDocument::fromJson(list.readAll()).object().value("modules").toArray())
        if (v.toObject().value("group").toString() == "System")
            system << v.toObject().value("path").toString();
    QVERIFY(system.contains(QFileInfo(sysLib + "/libc.so.6").canonicalFilePath()));

    QVERIFY(QDir().mkpath(root + "/scratch"));
    QVERIFY(QDir().mkpath(root + "/cwd"));
    QProcess vantrell;
    vantrell.setWorkingDirectory(root + "/cwd");
    vantrell.setProcessChannelMode(QProcess::ForwardedChannels);
    vantrell.start("unshare",
                   {"-m", "--propagation", "private", "sh", "-c",
                    hiddenRunScript(folder + "/vantrell", {}, {}, {},
                                    baseSystemOnly(system, root + "/scratch"))});
    QVERIFY(vantrell.waitForStarted(10000));
    QProcess window;
    window.start("xdotool", {"search", "--sync", "--onlyvisible", "--pid",
                             QString::number(vantrell.processId())});
    const bool shown = window.waitForFinished(60000) && window.exitCode() == 0;
    if (window.state() != QProcess::NotRunning) {
        window.kill();
        window.waitForFinished();
    }
    const QStringList loaded = modulesOf(vantrell.processId());
    vantrell.kill();
    vantrell.waitForFinished();
    QVERIFY2(shown, "no window");

    QVERIFY(loaded.contains(folder + "/libQt5Widgets.so.5"));
    QVERIFY(loaded.contains(folder + "/platforms/libqxcb.so"));
    for (const QString &path : loaded)
        if (path.startsWith(sysLib + '/'))
            QVERIFY2(system.contains(path), qPrintable(path));

    // vantrell-deploy --verify-only finds that the folder runs alone too
    // (the window started where it may write its settings).
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(root + "/cwd"));
    checkVerifiedAlone(BUILD_DIR "/cli/vantrell-deploy", folder + "/vantrell", sysLib, sysPlugins);
    QDir::setCurrent(current);
}

QTEST_MAIN(TestDownload)
#include "test_download.moc"
