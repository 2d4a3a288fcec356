// vantrell-deploy's real job, end to end: a build script runs it on a Qt
// program in its smoke-test mode, which loads an image-format plugin only
// long after it has started and then quits by itself. The deployed folder is
// then moved and the program started from there with an empty environment
// but for DISPLAY, inside a mount namespace where the system's Qt libraries
// and plugins are hidden: every Qt library and plugin it loads, the late one
// included, comes from the moved folder.

#include "clitest.h"
#include "deployedrun.h"
#include "modulelist.h"
#include "platform.h"

#include <unistd.h>

class TestDeployCliEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void smokeTestRunDeploysAFolderThatStartsAlone();
};

void TestDeployCliEndToEnd::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY(!QStandardPaths::findExecutable("unshare").isEmpty());
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
}

void TestDeployCliEndToEnd::smokeTestRunDeploysAFolderThatStartsAlone()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString appName = "cli-e2e-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + appName;
    QDir().mkpath(root + "/build");
    QVERIFY(QFile::copy(CLI_E2E_APP_PATH, app));
    QFile::setPermissions(app, QFile::permissions(CLI_E2E_APP_PATH));
    const QString libc = QFileInfo(sysLib + "/libc.so.6").canonicalFilePath();
    const QString gifPlugin = sysPlugins + "/imageformats/libqgif.so";

    // What one look at readiness (the window's Update) would see: no GIF
    // plugin yet.
    {
        QProcess once;
        once.start(app, {"--late"});
        QVERIFY(once.waitForStarted(10000));
        waitForProcessReady(ProcessId(once.processId()), 5000);
        sleepMilliseconds(500);
        const QStringList snapshot = modulesOf(once.processId());
        QVERIFY(snapshot.contains(sysPlugins + "/platforms/libqxcb.so"));
        QVERIFY2(!snapshot.contains(gifPlugin), "the plugin was loaded too early for this test");
        once.kill();
        once.waitForFinished();
    }

    // The build script's step.
    const QString list = root + "/list.json";
    const CliRun run = runCli({"--bin", sysLib, "--plugins", sysPlugins, "--to",
                               "<ExeDir>/../deploy/<BaseName>", "--list", list, "--", app, "--late",
                               "--quit"},
                              120000);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.out.startsWith("loaded\n"), run.out.constData());
    QVERIFY2(run.out.contains(" 0 failed"), run.out.constData());
    const QList<ListedModule> listed = readList(list);
    QVERIFY(listed.contains(ListedModule{"Plugins", gifPlugin, true}));
    QVERIFY(listed.contains(ListedModule{"Plugins", sysPlugins + "/platforms/libqxcb.so", true}));
    QVERIFY(listed.contains(ListedModule{"System", libc, false}));

    const QString deployed = root + "/deploy/" + appName;
    QVERIFY(QFileInfo(deployed + '/' + appName).isFile());
    QVERIFY(QFileInfo(deployed + "/imageformats/libqgif.so").isFile());
    QVERIFY(QFileInfo(deployed + "/libQt5Core.so.5").isFile());
    QVERIFY(QFileInfo(deployed + "/qt.conf").isFile());
    QVERIFY(!QFileInfo::exists(deployed + "/libc.so.6"));

    // Moved, and started alone with the system's Qt hidden.
    const QString moved = root + "/elsewhere/" + appName;
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    QVERIFY(QDir().rename(deployed, moved));
    const DeployedRun alone =
        runHidden(moved + '/' + appName, systemQtLibraryFiles(), {sysPlugins}, {"--late"});
    checkStartedAlone(alone, moved, moved + '/' + appName, libc);
}

QTEST_MAIN(TestDeployCliEndToEnd)
#include "test_deploy_cli_e2e.moc"
