// vantrell-deploy --verify and --verify-only: a deployed folder is started
// alone (the source's Qt out of sight, a clean environment) and whatever it
// takes from outside the folder, lacks, or dies of is named, with exit
// status 5. A Widgets program that reads a GIF (its image-format plugin
// loaded at run time) and a Qt Quick program, both on the distribution's
// Qt, deployed once, then checked whole and with a part taken out.

#include "deployedrun.h"

#include <QtTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Outcome of one vantrell-deploy run. A status of -1 marks a process that did not exit normally,
// such as one killed for taking too long, so it can match none of the exit statuses the tests
// expect (0, 4 and 5).
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// With a prefix, its first entry becomes the program and the rest its arguments, followed by
// vantrell-deploy and its own arguments: {"setpriv", "--reuid=nobody"} gives "setpriv
// --reuid=nobody vantrell-deploy ...". The wrapper has to start the command it is handed. No shell
// is involved, so folders with spaces or commas in their names need no quoting.
Run runCli(const QStringList &arguments, const QStringList &prefix = QStringList(),
           const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (prefix.isEmpty()) {
        process.start(DEPLOY_CLI_PATH, arguments);
    } else {
        process.start(prefix.first(), prefix.mid(1) + QStringList{DEPLOY_CLI_PATH} + arguments);
    }
    Run run;
    // Three minutes is far above the time limits passed to the tool. After a kill the second wait
    // lets the process end, so that the exit status and the remaining output can be read below.
    if (!process.waitForFinished(180000)) {
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Text for a failed check. Callers take constData() of the returned temporary inside the QVERIFY2
// call, which is as long as it lives.
QByteArray shownRun(const Run &run)
{
    return "status " + QByteArray::number(run.status) + "\n" + run.out + run.err;
}

// The -a option keeps permissions and symbolic links. The target must not exist yet: cp would put
// the source inside an existing folder instead of making a copy under the new name.
bool copyFolder(const QString &from, const QString &to)
{
    QProcess cp;
    cp.start("cp", {"-a", from, to});
    return cp.waitForFinished(60000) && cp.exitCode() == 0;
}

// False when the path does not exist, so a misspelt part fails its row instead of leaving the
// folder complete.
bool removePath(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
}

} // namespace

class TestVerify : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void completeFolderPasses_data();
    void completeFolderPasses();
    void partTakenOut_data();
    void partTakenOut();
    void runTimePluginNeedsTheList();
    void installerLayoutLacksALibrary();
    void crashAtStartNamed();
    void launcherJudgesItsApplication_data();
    void launcherJudgesItsApplication();
    void asNobody_data();
    void asNobody();
    void namespacesNotAllowed();

private:
    QTemporaryDir tmp;
    // Canonical, with no symbolic links in it: the expected messages are built from this path and
    // compared as text.
    QString root;
    QString widgets; // the deployed Widgets program's folder
    QString quick;   // the deployed Qt Quick program's folder
    QString list;    // the Widgets program's --list
    // Goes before the "--" in each call; what follows "--" is the program to start and its
    // arguments.
    const QStringList qtFolders{"--bin", sysLib, "--plugins", sysPlugins};

    // Returns an empty string when copying fails, since QVERIFY can not be used in a function that
    // returns a value; callers check for it. The name must be new for each call, which row tags
    // and fixed names provide.
    QString copyOf(const QString &folder, const QString &name)
    {
        const QString copy = root + "/copies/" + name;
        QDir().mkpath(root + "/copies");
        return copyFolder(folder, copy) ? copy : QString();
    }
    // The file names must agree with those the programs are copied under in initTestCase, because
    // the deployed program keeps its name.
    static QString program(const QString &folder, bool qml = false)
    {
        return folder + (qml ? "/verify-quick" : "/verify-widgets");
    }
};

void TestVerify::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
    root = QDir(tmp.path()).canonicalPath();
    QVERIFY(::chmod(root.toLocal8Bit().constData(), 0755) == 0); // for the run as nobody
    for (const auto &[source, name] : {std::pair{QString(WIDGETS_APP_PATH), QString("verify-widgets")},
                                       std::pair{QString(QML_APP_PATH), QString("verify-quick")}}) {
        QDir().mkpath(root + "/build");
        QVERIFY(QFile::copy(source, root + "/build/" + name));
        QFile::setPermissions(root + "/build/" + name, QFile::permissions(source));
    }
    widgets = root + "/deploy/verify-widgets";
    quick = root + "/deploy/verify-quick";
    list = root + "/widgets.json";

    // The deployment with its own check: the complete folder passes.
    const Run deployed = runCli(qtFolders + QStringList{"--to", widgets, "--timeout", "3", "--list", list,
                                                        "--verify", "--", root + "/build/verify-widgets"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    QVERIFY2(deployed.out.contains("verify: ran alone on X11"), deployed.out.constData());
    QVERIFY2(deployed.out.contains(" modules, every one from the folder or the system\n"),
             deployed.out.constData());
    QVERIFY(QFileInfo(widgets + "/imageformats/libqgif.so").isFile());

    const Run quickDeployed = runCli(qtFolders + QStringList{"--to", quick, "--timeout", "4", "--",
                                                             root + "/build/verify-quick"});
    QVERIFY2(quickDeployed.status == 0, shownRun(quickDeployed).constData());
    QVERIFY(QFileInfo(quick + "/qml/QtQuick/Controls.2/qmldir").isFile());
}

void TestVerify::completeFolderPasses_data()
{
    QTest::addColumn<bool>("qml");
    // Whether the deployment's list is passed with --expect. Only the Widgets deployment writes
    // one, so there is no such row for Qt Quick.
    QTest::addColumn<bool>("expect");
    QTest::newRow("Widgets") << false << false;
    QTest::newRow("Widgets, with its list") << false << true;
    QTest::newRow("Qt Quick") << true << false;
}

// Moved elsewhere, the folder still runs alone.
void TestVerify::completeFolderPasses()
{
    QFETCH(bool, qml);
    QFETCH(bool, expect);
    const QString folder = copyOf(qml ? quick : widgets, QTest::currentDataTag());
    QVERIFY(!folder.isEmpty());
    QStringList arguments = QStringList{"--verify-only"} + qtFolders;
    if (expect)
        arguments << "--expect" << list;
    const Run run = runCli(arguments + QStringList{"--", program(folder, qml)});
    QVERIFY2(run.status == 0, shownRun(run).constData());
    QVERIFY2(run.out.contains("verify: ran alone on X11"), run.out.constData());
    QVERIFY2(run.err.isEmpty(), run.err.constData());
    // Nothing left behind in the folder.
    QVERIFY(!QFileInfo::exists(folder + "/home"));
}

void TestVerify::partTakenOut_data()
{
    QTest::addColumn<bool>("qml");
    QTest::addColumn<QString>("part");
    QTest::addColumn<QStringList>("named"); // what the failure lines must name
    QTest::newRow("a Qt library") << false << "libQt5Widgets.so.5"
                                  << QStringList{"verify: libQt5Widgets.so.5, which ",
                                                 "/verify-widgets needs, is not in the folder (loaded from "
                                                     + sysLib + "/libQt5Widgets.so.5"};
    QTest::newRow("the platform plugin") << false << "platforms/libqxcb.so"
                                         << QStringList{"ended before it was ready, with signal 6 (SIGABRT)",
                                                        "platform plugin \"xcb\""};
    // Without qt.conf the copied QtCore looks in the source's plugins
    // folder first: out of sight, it finds nothing there either.
    QTest::newRow("qt.conf and the platform plugin")
        << false << "qt.conf platforms/libqxcb.so"
        << QStringList{"ended before it was ready, with signal 6 (SIGABRT)", "platform plugin \"xcb\""};
    QTest::newRow("a QML module") << true << "qml/QtQuick/Controls.2"
                                  << QStringList{"ended before it was ready, with exit code 1",
                                                 "QtQuick.Controls"};
}

void TestVerify::partTakenOut()
{
    QFETCH(bool, qml);
    QFETCH(QString, part);
    QFETCH(QStringList, named);
    const QString folder = copyOf(qml ? quick : widgets, QTest::currentDataTag());
    QVERIFY(!folder.isEmpty());
    // Parts are separated by spaces: "qt.conf platforms/libqxcb.so" removes two files. A part's
    // own path can therefore hold no space.
    for (const QString &each : part.split(' '))
        QVERIFY(removePath(folder + '/' + each));
    const Run run = runCli(QStringList{"--verify-only"} + qtFolders + QStringList{"--", program(folder, qml)});
    QVERIFY2(run.status == 5, shownRun(run).constData());
    for (const QString &text : named)
        QVERIFY2(run.err.contains(text.toUtf8()), shownRun(run).constData());
    // The count is of failures found, not of parts removed: the row that takes out two files also
    // expects "1 failure".
    QVERIFY2(run.err.contains("vantrell-deploy: verify: 1 failure: " + folder.toUtf8() + " does not run alone\n"),
             shownRun(run).constData());
    QVERIFY(!run.out.contains("ran alone"));
}

// A missing image-format plugin is no error the program shows: the list of
// the deployment's run names what must be loaded.
void TestVerify::runTimePluginNeedsTheList()
{
    const QString folder = copyOf(widgets, "no-gif");
    QVERIFY(!folder.isEmpty());
    QVERIFY(QFile::remove(folder + "/imageformats/libqgif.so"));
    const QStringList arguments = QStringList{"--verify-only"} + qtFolders;
    // The same folder is checked twice. Without the list it passes although the plugin is gone,
    // which shows that the failure below comes from --expect alone.
    const Run unlisted = runCli(arguments + QStringList{"--", program(folder)});
    QVERIFY2(unlisted.status == 0, shownRun(unlisted).constData());

    const Run listed = runCli(arguments + QStringList{"--timeout", "5", "--expect", list, "--", program(folder)});
    QVERIFY2(listed.status == 5, shownRun(listed).constData());
    // The message pairs the place in the copied folder with the source path, so the list holds
    // good for a folder that is no longer where it was deployed.
    QVERIFY2(listed.err.contains("vantrell-deploy: verify: " + folder.toUtf8()
                                 + "/imageformats/libqgif.so is missing from the folder ("
                                 + sysPlugins.toUtf8() + "/imageformats/libqgif.so was deployed there)\n"),
             shownRun(listed).constData());
}

// A Qt laid out as the installer lays it out, made of the distribution's
// files (under their sonames, a qt.conf beside the program naming its
// prefix): its QtCore needs libdouble-conversion.so.3 of the system's
// library folder, which the deployment brings along. The complete folder
// passes; without that library the system's copy is loaded in its place,
// which nothing but the folder's own QtCore needs: a failure that names it.
void TestVerify::installerLayoutLacksALibrary()
{
    const QString build = root + "/installer-build";
    const QString app = build + "/verify-widgets";
    QVERIFY(QDir().mkpath(build));
    QVERIFY(QFile::copy(WIDGETS_APP_PATH, app));
    QFile::setPermissions(app, QFile::permissions(WIDGETS_APP_PATH));
    QProcess probe;
    probe.start(app, QStringList());
    QByteArray said;
    while (!said.contains("loaded") && probe.waitForReadyRead(20000))
        said += probe.readAllStandardOutput();
    const QStringList loaded = modulesOf(probe.processId());
    probe.kill();
    probe.waitForFinished();
    QVERIFY2(said.contains("loaded"), said.constData());
    const QString qt = root + "/Qt/5.15/gcc_64";
    for (const QString &path : loaded) {
        QString target;
        if (QFileInfo(path).fileName().startsWith("libQt5") && path.startsWith(sysLib + '/'))
            target = qt + "/lib/" + elfSoname(path);
        else if (path.startsWith(sysPlugins + '/'))
            target = qt + "/plugins/" + path.mid(sysPlugins.size() + 1);
        if (target.isEmpty())
            continue;
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QVERIFY(QFile::copy(path, target));
    }
    QVERIFY(QFileInfo(qt + "/lib/libQt5Core.so.5").isFile());
    {
        QFile conf(build + "/qt.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPrefix = " + qt.toUtf8() + "\n");
    }
    const QStringList installer{"--bin", qt + "/lib", "--plugins", qt + "/plugins"};
    const QString deployed = root + "/deploy/installer-widgets";
    const Run deployment = runCli(installer + QStringList{"--to", deployed, "--timeout", "3", "--", app});
    QVERIFY2(deployment.status == 0, shownRun(deployment).constData());
    const QString library = "libdouble-conversion.so.3";
    QVERIFY(QFileInfo(deployed + '/' + library).isFile());

    const Run complete = runCli(QStringList{"--verify-only"} + installer
                                + QStringList{"--", deployed + "/verify-widgets"});
    QVERIFY2(complete.status == 0, shownRun(complete).constData());
    QVERIFY2(complete.err.isEmpty(), shownRun(complete).constData());

    const QString folder = copyOf(deployed, "installer-without-a-library");
    QVERIFY(!folder.isEmpty());
    QVERIFY(QFile::remove(folder + '/' + library));
    const Run run = runCli(QStringList{"--verify-only"} + installer
                           + QStringList{"--", folder + "/verify-widgets"});
    QVERIFY2(run.status == 5, shownRun(run).constData());
    const QString system = QFileInfo(sysLib + '/' + library).canonicalFilePath();
    QVERIFY2(run.err.contains("vantrell-deploy: verify: " + library.toUtf8() + ", which " + folder.toUtf8()
                              + "/libQt5Core.so.5 needs, is not in the folder (loaded from "
                              + system.toUtf8() + ")\n"),
             shownRun(run).constData());
    QVERIFY2(run.err.contains("vantrell-deploy: verify: 1 failure: " + folder.toUtf8() + " does not run alone\n"),
             shownRun(run).constData());
}

// The folder holds nothing but the program and was never deployed. Both the signal and the
// program's own last words must reach standard error.
void TestVerify::crashAtStartNamed()
{
    const QString folder = root + "/crash";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(CRASHER_PATH, folder + "/crash"));
    QFile::setPermissions(folder + "/crash", QFile::permissions(CRASHER_PATH));
    const Run run = runCli(QStringList{"--verify-only"} + qtFolders + QStringList{"--", folder + "/crash"});
    QVERIFY2(run.status == 5, shownRun(run).constData());
    QVERIFY2(run.err.contains("vantrell-deploy: verify: " + folder.toUtf8()
                              + "/crash ended before it was ready, with signal 11 (SIGSEGV)\n"),
             shownRun(run).constData());
    QVERIFY2(run.err.contains("crasher: giving up at start"), shownRun(run).constData());
}

void TestVerify::launcherJudgesItsApplication_data()
{
    QTest::addColumn<bool>("inside"); // the application in the launcher's sub-folder, else elsewhere
    QTest::addColumn<QByteArray>("how");
    QTest::newRow("the application elsewhere, run as the script's child") << false << QByteArray();
    QTest::newRow("the application in a sub-folder, exec'd") << true << QByteArray("exec ");
}

// A folder whose program is a start script that runs the application: the
// application, the program of the run on Qt, is judged. One that lies
// outside the folder (a complete folder of its own) fails the check, named;
// one in the folder's sub-folder, complete, passes.
void TestVerify::launcherJudgesItsApplication()
{
    QFETCH(bool, inside);
    QFETCH(QByteArray, how);
    const QString folder = root + "/launchers/" + (inside ? "inside" : "outside");
    QVERIFY(QDir().mkpath(folder));
    const QString application = inside ? folder + "/app" : root + "/launched-elsewhere";
    QVERIFY(copyFolder(widgets, application));
    const QString launcher = folder + "/launch";
    {
        QFile script(launcher);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + how + "\"" + program(application).toUtf8() + "\" \"$@\"\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    }
    const Run run = runCli(QStringList{"--verify-only"} + qtFolders + QStringList{"--", launcher});
    if (inside) {
        QVERIFY2(run.status == 0, shownRun(run).constData());
        QVERIFY2(run.out.contains("verify: ran alone on X11"), shownRun(run).constData());
        return;
    }
    QVERIFY2(run.status == 5, shownRun(run).constData());
    QVERIFY2(run.err.contains("vantrell-deploy: verify: " + launcher.toUtf8() + " starts "
                              + program(application).toUtf8()
                              + ", which lies outside the folder: the folder does not hold the program it "
                                "starts\n"),
             shownRun(run).constData());
    QVERIFY2(run.err.contains("vantrell-deploy: verify: 1 failure: " + folder.toUtf8() + " does not run alone\n"),
             shownRun(run).constData());
}

void TestVerify::asNobody_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("complete") << QString();
    // With the list, the system's library is out of sight: the loader fails.
    QTest::newRow("a listed Qt library taken out") << "libQt5Widgets.so.5";
}

// Without privileges: a user namespace of its own makes the mount namespace.
void TestVerify::asNobody()
{
    QFETCH(QString, part);
    if (::geteuid() != 0)
        QSKIP("running as nobody needs root (the tests run as root in CI)");
    const passwd *nobody = ::getpwnam("nobody");
    QVERIFY(nobody);
    const QString folder = copyOf(widgets, part.isEmpty() ? "nobody" : "nobody-taken-out");
    QVERIFY(!folder.isEmpty());
    if (!part.isEmpty())
        QVERIFY(QFile::remove(folder + '/' + part));
    // The X server's key, for nobody to read.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.contains("XAUTHORITY")) {
        const QString key = root + "/nobody-xauthority";
        QFile::remove(key);
        QVERIFY(QFile::copy(environment.value("XAUTHORITY"), key));
        QVERIFY(::chown(key.toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        environment.insert("XAUTHORITY", key);
    }
    environment.insert("TMPDIR", "/tmp");
    const Run run = runCli(QStringList{"--verify-only"} + qtFolders
                               + QStringList{"--expect", list, "--", program(folder)},
                           {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"},
                           environment);
    if (part.isEmpty()) {
        QVERIFY2(run.status == 0, shownRun(run).constData());
        QVERIFY2(run.out.contains("verify: ran alone on X11"), run.out.constData());
    } else {
        QVERIFY2(run.status == 5, shownRun(run).constData());
        QVERIFY2(run.err.contains("ended before it was ready, with exit code 127"), shownRun(run).constData());
        QVERIFY2(run.err.contains(part.toUtf8()), shownRun(run).constData());
    }
}

// Where the system allows no namespace, no pass: one line, exit status 4.
void TestVerify::namespacesNotAllowed()
{
    // Uses the deployed folder itself rather than a copy, as nothing is taken out of it.
    const Run run = runCli(QStringList{"--verify-only"} + qtFolders + QStringList{"--", program(widgets)},
                           {DENY_NAMESPACES_PATH});
    QVERIFY2(run.status == 4, shownRun(run).constData());
    QVERIFY2(run.err.startsWith("vantrell-deploy: verify: the folder can not be checked alone: "),
             shownRun(run).constData());
    // Exactly one line, so no failure summary follows: "can not be checked" (4) stays distinct
    // from "does not run alone" (5).
    QCOMPARE(run.err.count('\n'), 1);
    QVERIFY(!run.out.contains("ran alone"));
}

QTEST_MAIN(TestVerify)
#include "test_verify.moc"
