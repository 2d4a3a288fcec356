// vantrell-deploy's real job, end to end: a build script runs it on a Qt
// program in its smoke-test mode, which loads an image-format plugin only
// long after it has started and then quits by itself. The deployed folder is
// then moved and the program started from there with an empty environment
// but for DISPLAY, inside a mount namespace where the system's Qt libraries
// and plugins are hidden: every Qt library and plugin it loads, the late one
// included, comes from the moved folder.

#include "clitest.h"
#include "deployedrun.h"
#include "exitcodes.h"
#include "modulelist.h"
#include "platform.h"

#include <unistd.h>

class TestDeployCliEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void smokeTestRunDeploysAFolderThatStartsAlone();
    void scriptStartedProgramDeployed_data();
    void scriptStartedProgramDeployed();
    void helperProgramDeployed();
    void helperStartedByItsPath_data();
    void helperStartedByItsPath();
    void filesReadFromQtDeployed();
    void pluginsReadNotLoadedDeployed();
    void programNamedLikeAFolder_data();
    void programNamedLikeAFolder();
};

namespace {

// Moves a deployed folder elsewhere; the new path, empty on failure.
QString moveFolder(const QString &root, const QString &folder)
{
    const QString moved = root + "/elsewhere/" + QFileInfo(folder).fileName();
    if (!QDir().mkpath(root + "/elsewhere") || !QDir().rename(folder, moved))
        return QString();
    return moved;
}

} // namespace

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
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + '/' + appName, sysLib, sysPlugins, {"--late"});
}

void TestDeployCliEndToEnd::scriptStartedProgramDeployed_data()
{
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("runs it as its child") << QByteArray();
    QTest::newRow("execs it") << QByteArray("exec ");
}

// A build script starts the program through a shell script: the program,
// not the script, is deployed, with everything it loaded.
void TestDeployCliEndToEnd::scriptStartedProgramDeployed()
{
    QFETCH(QByteArray, how);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString appName = "cli-script-" + QString::number(QCoreApplication::applicationPid());
    const QString app = copyProgram(CLI_E2E_APP_PATH, root, appName);
    QVERIFY(!app.isEmpty());
    const QString script = root + "/build/start.sh";
    {
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + how + shellQuoted(app).toUtf8() + " \"$@\"\n");
    }
    QFile::setPermissions(script, QFile::permissions(app));
    const QString libc = QFileInfo(sysLib + "/libc.so.6").canonicalFilePath();

    const QString deployed = root + "/deploy/" + appName;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--",
                               script, "--late", "--quit"},
                              120000);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.out.contains(script.toUtf8() + " is a script: deployed " + app.toUtf8()),
             run.out.constData());
    QVERIFY(QFileInfo(deployed + '/' + appName).isFile());
    QVERIFY(!QFileInfo::exists(deployed + "/start.sh"));
    QVERIFY(QFileInfo(deployed + "/imageformats/libqgif.so").isFile());

    const QString moved = moveFolder(root, deployed);
    QVERIFY(!moved.isEmpty());
    const DeployedRun alone = runHidden(moved + '/' + appName, systemQtLibraryFiles(), {sysPlugins});
    checkStartedAlone(alone, moved, moved + '/' + appName, libc);
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + '/' + appName, sysLib, sysPlugins);
}

// A Qt program that runs a Qt helper program of its own beside it: both are
// deployed, and the moved folder runs both alone.
void TestDeployCliEndToEnd::helperProgramDeployed()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    const QString probe = copyProgram(CLI_QT_PROBE_PATH, root, "cli-probe-" + suffix);
    const QString helperName = "cli-helper-" + suffix;
    QVERIFY(!probe.isEmpty());
    QVERIFY(!copyProgram(CLI_E2E_APP_PATH, root, helperName).isEmpty());

    const QString deployed = root + "/deploy/probe";
    const CliRun run = runCli({"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--",
                               probe, "--helper", helperName, "--late", "--quit"},
                              120000);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.out.contains("loaded"), run.out.constData());
    QVERIFY2(run.out.contains("executables: " + probe.toUtf8() + ", "), run.out.constData());
    QVERIFY(QFileInfo(deployed + "/cli-probe-" + suffix).isFile());
    QVERIFY(QFileInfo(deployed + '/' + helperName).isFile());
    QVERIFY(QFileInfo(deployed + "/libQt5Widgets.so.5").isFile());
    QVERIFY(QFileInfo(deployed + "/imageformats/libqgif.so").isFile());

    const QString moved = moveFolder(root, deployed);
    QVERIFY(!moved.isEmpty());
    const DeployedRun alone = runHidden(moved + "/cli-probe-" + suffix, systemQtLibraryFiles(),
                                        {sysPlugins}, {"--helper", helperName});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("loaded"), alone.out.constData());
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + "/cli-probe-" + suffix, sysLib, sysPlugins,
                       {"--helper", helperName});
}

void TestDeployCliEndToEnd::helperStartedByItsPath_data()
{
    QTest::addColumn<bool>("builtIn"); // the path is built into the program, else an argument
    QTest::newRow("the path an argument") << false;
    QTest::newRow("the path built into the program") << true;
}

// A Qt program that starts its helper by the helper's absolute path and goes
// on without it: the helper is deployed, but the moved folder starts the
// source. The check, with the list of the deployment, names the source it
// starts and the folder's copy it leaves unused, and fails. Where the path
// is built into the program, the deployment says so too, and exits 1.
void TestDeployCliEndToEnd::helperStartedByItsPath()
{
    QFETCH(bool, builtIn);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString suffix = QString::number(QCoreApplication::applicationPid());
    const QString probe = copyProgram(CLI_QT_PROBE_PATH, root, "cli-probe-" + suffix);
    const QString helperName = "cli-helper-" + suffix;
    // Built in, the helper lies in a folder of its own, as a libexec folder.
    const QString helper = copyProgram(CLI_E2E_APP_PATH, builtIn ? root + "/libexec" : root, helperName);
    QVERIFY(!probe.isEmpty() && !helper.isEmpty());
    QStringList mode{"--helper-at", helper};
    if (builtIn) {
        QFile file(probe);
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray bytes = file.readAll();
        const qint64 marker = bytes.indexOf("VANTRELL-BUILT-IN-HELPER-PATH");
        QVERIFY(marker >= 0 && bytes.indexOf("VANTRELL-BUILT-IN-HELPER-PATH", marker + 1) < 0);
        QVERIFY(file.seek(marker) && file.write(QFile::encodeName(helper) + '\0') > 0);
        file.close();
        mode = QStringList{"--helper-built-in"};
    }

    const QString deployed = root + "/deploy/probe", list = root + "/probe.json";
    const CliRun run = runCli(QStringList{"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--list", list,
                                          "--", probe}
                                  + mode + QStringList{"--late", "--quit"},
                              120000);
    const QString fixedLine = "vantrell-deploy: " + probe + " starts " + helper
        + " by a fixed path: the folder's copy is not used";
    QVERIFY2(run.status == (builtIn ? 1 : 0), run.err.constData());
    QVERIFY2(run.errLines().contains(fixedLine) == builtIn, run.err.constData());
    QVERIFY2(!run.out.contains("no helper"), run.out.constData());
    if (!builtIn)
        QVERIFY(QFileInfo(deployed + '/' + helperName).isFile());

    const QString moved = moveFolder(root, deployed);
    QVERIFY(!moved.isEmpty());
    const CliRun check = runCli(QStringList{"--verify-only", "--bin", sysLib, "--plugins", sysPlugins, "--expect",
                                            list, "--", moved + "/cli-probe-" + suffix}
                                    + mode + QStringList{"--late", "--quit"},
                                120000);
    const QByteArray shown = "status " + QByteArray::number(check.status) + "\n" + check.out + check.err;
    QVERIFY2(check.status == int(ExitNotAlone), shown.constData());
    const QByteArray opened = moved.toUtf8() + "/cli-probe-" + suffix.toUtf8() + " opens " + helper.toUtf8()
        + " by its absolute path; the folder's copy ";
    QVERIFY2(check.err.contains(opened), shown.constData());
    if (!builtIn)
        QVERIFY2(check.err.contains(opened + moved.toUtf8() + '/' + helperName.toUtf8() + " is not used"),
                 shown.constData());
}

// A Qt installation of the test's own (a qt.conf names it) with a QML module
// without a plugin and a translation, both read at run time: deployed to
// where the deployed Qt looks for them, and found there when the moved
// folder runs alone.
void TestDeployCliEndToEnd::filesReadFromQtDeployed()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString qt = root + "/qt";
    const QString name = "cli-probe-" + QString::number(QCoreApplication::applicationPid());
    const QString probe = copyProgram(CLI_QT_PROBE_PATH, root, name);
    QVERIFY(!probe.isEmpty());
    const QList<QPair<QString, QByteArray>> files{
        {"build/qt.conf", "[Paths]\nPrefix = " + qt.toUtf8() + "\n"},
        {"qt/qml/Vantrell/Probe/qmldir", "module Vantrell.Probe\nProbe 1.0 Probe.qml\n"},
        {"qt/qml/Vantrell/Probe/Probe.qml",
         "import QtQml 2.0\nQtObject { property string word: \"probe\" }\n"},
        // A translation file with no messages: its magic number only.
        {"qt/translations/probe_de.qm",
         QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd")}};
    for (const auto &file : files) {
        QVERIFY(QDir().mkpath(QFileInfo(root + '/' + file.first).path()));
        QFile f(root + '/' + file.first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.second);
    }
    QVERIFY(QDir().mkpath(qt + "/plugins"));

    const QString deployed = root + "/deploy/" + name;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", qt + "/plugins", "--to", deployed, "--",
                               probe, "--read"},
                              120000);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.startsWith("loaded\n"), run.out.constData());
    QVERIFY(QFileInfo(deployed + "/qml/Vantrell/Probe/qmldir").isFile());
    QVERIFY(QFileInfo(deployed + "/qml/Vantrell/Probe/Probe.qml").isFile());
    QVERIFY(QFileInfo(deployed + "/translations/probe_de.qm").isFile());

    const QString moved = moveFolder(root, deployed);
    QVERIFY(!moved.isEmpty());
    const DeployedRun alone = runHidden(moved + '/' + name, systemQtLibraryFiles(),
                                        {sysPlugins, sysLib + "/qt5/qml", qt}, {"--read"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("loaded"), alone.out.constData());
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + '/' + name, sysLib, qt + "/plugins", {"--read"});
}

// A program that reads its plugins' metadata without loading them (as KIO
// finds its workers), in a Qt installation of the test's own (a qt.conf names
// it): the plugins it read are in the folder, the moved folder finds as many,
// and the check with the deployment's list misses none of them.
void TestDeployCliEndToEnd::pluginsReadNotLoadedDeployed()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString qt = root + "/qt";
    const QString name = "cli-probe-" + QString::number(QCoreApplication::applicationPid());
    const QString probe = copyProgram(CLI_QT_PROBE_PATH, root, name);
    QVERIFY(!probe.isEmpty());
    QVERIFY(QDir().mkpath(qt + "/plugins/kf5/kio"));
    {
        QFile conf(root + "/build/qt.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPrefix = " + qt.toUtf8() + "\n");
    }
    // Two Qt plugins as the workers.
    for (const char *plugin : {"libqgif.so", "libqjpeg.so"})
        QVERIFY(QFile::copy(sysPlugins + "/imageformats/" + plugin, qt + "/plugins/kf5/kio/" + plugin));

    const QString deployed = root + "/deploy/" + name;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", qt + "/plugins", "--to", deployed, "--",
                               probe, "--metadata", "kf5/kio"},
                              120000);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("loaded 2 plugins\n"), run.out.constData());
    QVERIFY(QFileInfo(deployed + "/kf5/kio/libqgif.so").isFile());
    QVERIFY(QFileInfo(deployed + "/kf5/kio/libqjpeg.so").isFile());

    const QString moved = moveFolder(root, deployed);
    QVERIFY(!moved.isEmpty());
    const DeployedRun alone = runHidden(moved + '/' + name, systemQtLibraryFiles(), {sysPlugins, qt},
                                        {"--metadata", "kf5/kio"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("loaded 2 plugins"), alone.out.constData());

    // The list the deployment wrote beside its folder names what its run
    // read: the check with it passes the complete folder and fails the one
    // that lacks a plugin the run read, naming it.
    const QString list = root + "/deploy/" + name + ".json";
    const QStringList check{"--verify-only", "--bin", sysLib, "--plugins", qt + "/plugins", "--expect", list,
                            "--", moved + '/' + name, "--metadata", "kf5/kio"};
    const CliRun complete = runCli(check, 120000);
    QVERIFY2(complete.status == 0, (complete.out + complete.err).constData());
    QVERIFY(QFile::remove(moved + "/kf5/kio/libqjpeg.so"));
    const CliRun lacking = runCli(check, 120000);
    QVERIFY2(lacking.status == 5, (lacking.out + lacking.err).constData());
    QVERIFY2(lacking.err.contains("verify: " + moved.toUtf8() + "/kf5/kio/libqjpeg.so is missing from the folder ("
                                  + qt.toUtf8() + "/plugins/kf5/kio/libqjpeg.so was deployed there)\n"),
             (lacking.out + lacking.err).constData());
}

void TestDeployCliEndToEnd::programNamedLikeAFolder_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("platforms") << "platforms";
    QTest::newRow("imageformats") << "imageformats";
}

// A program named like a plugin folder the deployment makes: the plugins go
// below plugins/, qt.conf says so, and the moved folder runs alone.
void TestDeployCliEndToEnd::programNamedLikeAFolder()
{
    QFETCH(QString, name);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString app = copyProgram(CLI_E2E_APP_PATH, root, name);
    QVERIFY(!app.isEmpty());
    const QString libc = QFileInfo(sysLib + "/libc.so.6").canonicalFilePath();

    const QString deployed = root + "/deploy/" + name;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--",
                               app, "--late", "--quit"},
                              120000);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.out.contains(name.toUtf8() + " is the name of a folder the deployment needs: "
                                              "plugins deployed below plugins/"),
             run.out.constData());
    QVERIFY(QFileInfo(deployed + '/' + name).isFile());
    QVERIFY(QFileInfo(deployed + "/plugins/platforms/libqxcb.so").isFile());
    QVERIFY(QFileInfo(deployed + "/plugins/imageformats/libqgif.so").isFile());
    QFile conf(deployed + "/qt.conf");
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QVERIFY2(conf.readAll().contains("Plugins = plugins\n"), "qt.conf names no plugins folder");

    const QString moved = moveFolder(root, deployed);
    QVERIFY(!moved.isEmpty());
    const DeployedRun alone = runHidden(moved + '/' + name, systemQtLibraryFiles(), {sysPlugins}, {"--late"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("loaded"), alone.out.constData());
    QVERIFY(alone.loaded.contains(moved + "/libQt5Widgets.so.5"));
    QVERIFY(alone.loaded.contains(moved + "/plugins/platforms/libqxcb.so"));
    QVERIFY(alone.loaded.contains(moved + "/plugins/imageformats/libqgif.so"));
    QVERIFY(alone.loaded.contains(libc));
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + '/' + name, sysLib, sysPlugins, {"--late"});
}

QTEST_MAIN(TestDeployCliEndToEnd)
#include "test_deploy_cli_e2e.moc"
