// A deployed folder on the desktops its users have besides the X server of
// the deployment's run: a Wayland session without X (a headless weston of
// the test's own, no DISPLAY), an input method (IBus), the GTK 3 platform
// theme, and a printer list. The tests' Widgets, Qt Quick and Qt 6 programs
// and one that links Qt Print Support are each deployed once with
// vantrell-deploy (the Widgets program also by the window's Update and
// Copy) under the test run's X server, moved, and started there
// with the system's Qt hidden; their maps must show the plugin of each
// desktop from the folder, and no Qt library or plugin from elsewhere.

#include "deployedrun.h"
#include "modulelist.h"
#include "probe.h"
#include "testutil.h"

#include <QtTest>

#include <unistd.h>

namespace {

struct Program
{
    QString path;
    int qtMajor;
    QStringList deployArguments; // the deployment's run: ends by itself when it is ready
    QString deployTimeout;       // or is ended then
    QStringList runArguments;    // a start of the folder
    QStringList environment;     // of every start
    QByteArray ready;            // what it says once its window (or platform) is up
    bool window = false;         // deployed by the window's Update and Copy
};

// The system's Qt libraries of a major version as real files.
QStringList systemQtFiles(int major)
{
    QStringList files;
    QDirIterator it(sysLib, {QString("libQt%1*.so.*").arg(major)}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!QFileInfo(file).isSymLink())
            files << file;
    }
    return files;
}

QString qtFolder(int major, const QString &name)
{
    return sysLib + QString("/qt%1/").arg(major) + name;
}

struct Started
{
    QByteArray out;
    QStringList loaded;
};

} // namespace

class TestDeployDesktops : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyDesktop_data();
    void everyDesktop();
    void watchedOnWayland_data();
    void watchedOnWayland();
    void checkedOnEveryDesktop();

private:
    // Update and Copy in the window.
    void deployWithWindow(const QString &app, const QString &destination);
    // Starts the moved folder on each desktop and checks its maps.
    void checkDesktops(const Program &program, const QString &name, const QString &moved);
    // program started from its moved folder in a mount namespace of its own
    // with the system's Qt hidden, an empty environment but for the
    // variables given; its modules once it said it is ready.
    Started start(const Program &program, const QString &moved, const QStringList &variables);

    QTemporaryDir m_dir;
    QString m_runtime; // weston's XDG_RUNTIME_DIR
    QString m_socket;
    QProcess m_weston;
};

void TestDeployDesktops::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY2(!QStandardPaths::findExecutable("weston").isEmpty(), "weston is not installed");
    QVERIFY(m_dir.isValid());
    // A headless compositor of the test's own, its socket in a runtime
    // folder of its own.
    m_runtime = m_dir.filePath("runtime");
    QVERIFY(QDir().mkpath(m_runtime));
    QVERIFY(QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_socket = QString("vantrell-desktops-%1").arg(QCoreApplication::applicationPid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", m_runtime);
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    m_weston.setProcessEnvironment(environment);
    m_weston.setProcessChannelMode(QProcess::MergedChannels);
    m_weston.start("weston", {"--backend=headless-backend.so", "--socket=" + m_socket,
                              "--idle-time=0"});
    QVERIFY(m_weston.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_runtime + '/' + m_socket)
                                 || m_weston.state() != QProcess::Running,
                             20000);
    QVERIFY2(m_weston.state() == QProcess::Running, m_weston.readAll().constData());
}

void TestDeployDesktops::cleanupTestCase()
{
    // The compositor this test started, by its own process.
    if (m_weston.state() != QProcess::NotRunning) {
        m_weston.terminate();
        if (!m_weston.waitForFinished(10000)) {
            m_weston.kill();
            m_weston.waitForFinished();
        }
    }
}

Started TestDeployDesktops::start(const Program &program, const QString &moved,
                                  const QStringList &variables)
{
    const QString home = m_dir.filePath("home");
    QString script = "set -e\nmkdir -p " + shellQuoted(home) + "\n";
    for (const QString &file : systemQtFiles(program.qtMajor))
        script += "mount --bind /dev/null " + shellQuoted(file) + "\n";
    for (const QString &folder : {qtFolder(program.qtMajor, "plugins"), qtFolder(program.qtMajor, "qml")})
        if (QFileInfo(folder).isDir())
            script += "mount -t tmpfs none " + shellQuoted(folder) + "\n";
    script += "exec env -i HOME=" + shellQuoted(home);
    for (const QString &variable : program.environment + variables)
        script += ' ' + shellQuoted(variable);
    script += ' ' + shellQuoted(moved + '/' + QFileInfo(program.path).fileName());
    for (const QString &argument : program.runArguments)
        script += ' ' + shellQuoted(argument);
    script += '\n';

    Started started;
    QProcess process;
    process.setWorkingDirectory("/");
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script});
    if (!process.waitForStarted(10000))
        return started;
    while (!started.out.contains(program.ready) && process.state() == QProcess::Running
           && process.waitForReadyRead(20000))
        started.out += process.readAll();
    if (started.out.contains(program.ready))
        started.loaded = modulesOf(process.processId());
    process.kill();
    process.waitForFinished();
    started.out += process.readAll();
    return started;
}

void TestDeployDesktops::everyDesktop_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Widgets") << "Widgets";
    QTest::newRow("Widgets, the window's Copy") << "window";
    QTest::newRow("Qt Quick") << "Qt Quick";
    QTest::newRow("Qt 6") << "Qt 6";
    QTest::newRow("Print Support") << "Print Support";
}

void TestDeployDesktops::everyDesktop()
{
    QFETCH(QString, name);
    Program program;
    if (name == "Widgets")
        program = {E2E_APP_PATH, 5, {"--late", "--quit"}, "30", {}, {}, "loaded"};
    else if (name == "window")
        program = {m_dir.filePath("build/desktops-" + QString::number(QCoreApplication::applicationPid())),
                   5, {}, "", {}, {}, "loaded", true};
    else if (name == "Qt Quick")
        program = {QML_APP_PATH, 5, {"--quit"}, "30", {}, {}, "loaded"};
    else if (name == "Qt 6")
        program = {GUI_APP6_PATH, 6, {}, "3", {}, {"GUI_APP_STAY=1"}, "gui"};
    else
        program = {PRINT_APP_PATH, 5, {"--quit"}, "30", {"printers"}, {}, "loaded"};
    if (program.path.isEmpty())
        QSKIP("no Qt 6 on this machine");

    // One deployment under the test run's X server, moved.
    const QString deployed = m_dir.filePath("deployed-" + QFileInfo(program.path).fileName());
    const QString moved = m_dir.filePath("moved-" + QFileInfo(program.path).fileName());
    if (program.window) {
        // Under a name of its own: Update finds the program by its name.
        QVERIFY(QDir().mkpath(QFileInfo(program.path).path()));
        QVERIFY(QFile::copy(E2E_APP_PATH, program.path));
        QVERIFY(QFile::setPermissions(program.path, QFile::permissions(E2E_APP_PATH)));
        deployWithWindow(program.path, deployed);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(QDir().rename(deployed, moved));
        checkDesktops(program, name, moved);
        return;
    }
    QProcess deploy;
    deploy.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &variable : program.environment)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    deploy.setProcessEnvironment(environment);
    deploy.start(DEPLOY_CLI_PATH, QStringList{"--bin", sysLib, "--plugins",
                                              qtFolder(program.qtMajor, "plugins"), "--to",
                                              deployed, "--timeout", program.deployTimeout, "--",
                                              program.path}
                                      + program.deployArguments);
    QVERIFY(deploy.waitForStarted(10000));
    QVERIFY(deploy.waitForFinished(120000));
    const QByteArray deployOut = deploy.readAll();
    QVERIFY2(deploy.exitStatus() == QProcess::NormalExit && deploy.exitCode() == 0,
             deployOut.constData());
    QVERIFY(QDir().rename(deployed, moved));
    checkDesktops(program, name, moved);
}

void TestDeployDesktops::deployWithWindow(const QString &app, const QString &destination)
{
    // The window keeps its settings in the current folder: one of the test's
    // own, empty.
    const QString current = QDir::currentPath();
    const QString work = m_dir.filePath("window");
    QVERIFY(QDir().mkpath(work));
    QVERIFY(QDir::setCurrent(work));
    struct Back
    {
        QString folder;
        ~Back() { QDir::setCurrent(folder); }
    } back{current};
    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    typeFields(ui, app, sysLib, qtFolder(5, "plugins"), destination);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const int before = ui->listWidget->count();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    QStringList lines;
    for (int i = before; i < ui->listWidget->count(); ++i)
        lines << ui->listWidget->item(i)->text();
    QVERIFY2(!lines.filter("plugins by module: platforms for Qt5Gui, ").isEmpty(),
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.last().endsWith(" 0 failed"), qPrintable(lines.join('\n')));
    w.close();
    MyWidgetProbe::process(w)->waitForFinished(10000);
}

void TestDeployDesktops::checkDesktops(const Program &program, const QString &name,
                                       const QString &moved)
{
    // What must come from the folder, by desktop: the variables of a start
    // and the plugin its maps show.
    struct Desktop
    {
        const char *name;
        QStringList variables;
        QString plugin; // below the folder; a "*" stands for any rest of the name
    };
    const QString display = "DISPLAY=" + qEnvironmentVariable("DISPLAY");
    QVector<Desktop> desktops{
        {"Wayland without X",
         {"XDG_RUNTIME_DIR=" + m_runtime, "WAYLAND_DISPLAY=" + m_socket, "XDG_SESSION_TYPE=wayland",
          "QT_QPA_PLATFORM=wayland"},
         "platforms/libqwayland-*"},
        {"IBus", {display, "QT_IM_MODULE=ibus"},
         "platforminputcontexts/libibusplatforminputcontextplugin.so"},
        {"GTK 3 theme", {display, "QT_QPA_PLATFORMTHEME=gtk3"}, "platformthemes/libqgtk3.so"},
    };
    if (name == "Print Support")
        desktops = {{"printers", {display}, "printsupport/libcupsprintersupport.so"}};
    if (qEnvironmentVariableIsSet("XAUTHORITY"))
        for (Desktop &desktop : desktops)
            if (desktop.variables.contains(display))
                desktop.variables << "XAUTHORITY=" + qEnvironmentVariable("XAUTHORITY");

    const QString qtPrefix = QString("libQt%1").arg(program.qtMajor);
    for (const Desktop &desktop : desktops) {
        const Started started = start(program, moved, desktop.variables);
        const QString where = QString(desktop.name) + ": " + QString::fromLocal8Bit(started.out);
        QVERIFY2(started.out.contains(program.ready), qPrintable(where));
        QVERIFY2(!started.loaded.isEmpty(), qPrintable(where));
        const QRegularExpression plugin(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(moved + '/' + desktop.plugin).replace("\\*", "[^/]*")));
        QVERIFY2(!started.loaded.filter(plugin).isEmpty(),
                 qPrintable(where + '\n' + started.loaded.join('\n')));
        for (const QString &path : started.loaded)
            if (QFileInfo(path).fileName().startsWith(qtPrefix) || path.contains("/plugins/"))
                QVERIFY2(path.startsWith(moved + '/'), qPrintable(desktop.name + (": " + path)));
    }
}

// Without plugins by module, what the folder holds for Wayland comes from
// the deployment's own short run there: on the session's compositor when
// WAYLAND_DISPLAY names one, else on a headless weston of its own, ended
// after the run.
void TestDeployDesktops::watchedOnWayland_data()
{
    QTest::addColumn<bool>("session");
    QTest::newRow("a headless weston of its own") << false;
    QTest::newRow("the session's compositor") << true;
}

void TestDeployDesktops::watchedOnWayland()
{
    QFETCH(bool, session);
    const QString name = session ? "session" : "own";
    const QString deployed = m_dir.filePath("watched-" + name);
    const QString tmp = m_dir.filePath("tmp-" + name);
    QVERIFY(QDir().mkpath(tmp));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", tmp);
    environment.remove("WAYLAND_DISPLAY");
    if (session) {
        environment.insert("XDG_RUNTIME_DIR", m_runtime);
        environment.insert("WAYLAND_DISPLAY", m_socket);
    }
    QProcess deploy;
    deploy.setProcessEnvironment(environment);
    deploy.setProcessChannelMode(QProcess::MergedChannels);
    deploy.start(DEPLOY_CLI_PATH, {"--bin", sysLib, "--plugins", qtFolder(5, "plugins"), "--to",
                                   deployed, "--plugins-by-module=no", "--timeout", "30", "--",
                                   E2E_APP_PATH, "--late", "--quit"});
    QVERIFY(deploy.waitForStarted(10000));
    QVERIFY(deploy.waitForFinished(120000));
    const QByteArray out = deploy.readAll();
    QVERIFY2(deploy.exitStatus() == QProcess::NormalExit && deploy.exitCode() == 0, out.constData());
    const QByteArray line = "platforms watched: X11 and Wayland (on "
        + QByteArray(session ? "the session's compositor" : "a headless weston of its own") + "): ";
    QVERIFY2(out.contains(line), out.constData());
    for (const char *file : {"platforms/libqwayland-generic.so", "platforms/libqxcb.so",
                             "wayland-shell-integration/libxdg-shell.so", "libQt5WaylandClient.so.5"})
        QVERIFY2(QFileInfo::exists(deployed + '/' + file), file);
    QVERIFY(!out.contains("plugins by module: "));
    // Its own compositor's folder went with it.
    const QStringList left = QDir(tmp).entryList({"vantrell-wayland-*"}, QDir::AllEntries | QDir::Hidden);
    QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
}

// vantrell-deploy's check starts the folder on every desktop it can have:
// the complete folder passes on each, one without the Wayland platform
// fails on Wayland, naming it, and without a compositor Wayland is named as
// not checked.
void TestDeployDesktops::checkedOnEveryDesktop()
{
    const QString deployed = m_dir.filePath("checked");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", m_runtime);
    environment.insert("WAYLAND_DISPLAY", m_socket);
    const auto run = [](const QStringList &arguments, const QProcessEnvironment &environment,
                        QByteArray &out, QByteArray &err) {
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.start(DEPLOY_CLI_PATH, arguments);
        if (!cli.waitForStarted(10000) || !cli.waitForFinished(120000))
            return -1;
        out = cli.readAllStandardOutput();
        err = cli.readAllStandardError();
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    };
    const QStringList qt{"--bin", sysLib, "--plugins", qtFolder(5, "plugins")};
    QByteArray out, err;
    int status = run(qt + QStringList{"--to", deployed, "--timeout", "3", "--verify", "--", E2E_APP_PATH},
                     environment, out, err);
    QVERIFY2(status == 0, (out + err).constData());
    QVERIFY2(out.contains("\nverify: ran alone on X11, Wayland, IBus, GTK theme for "), out.constData());
    QFile list(deployed + ".json");
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QJsonObject wayland = QJsonDocument::fromJson(list.readAll()).object().value("wayland").toObject();
    QVERIFY2(wayland.value("ready").toBool(), qPrintable(QJsonDocument(wayland).toJson()));

    const QString program = deployed + "/" + QFileInfo(E2E_APP_PATH).fileName();
    const QStringList check = QStringList{"--verify-only"} + qt
        + QStringList{"--timeout", "20", "--expect", deployed + ".json", "--", program};
    const QString platform = deployed + "/platforms/libqwayland-generic.so";
    QVERIFY(QFile::rename(platform, m_dir.filePath("libqwayland-generic.so")));
    status = run(check, environment, out, err);
    QVERIFY2(status == 5, (out + err).constData());
    QVERIFY2(err.contains("vantrell-deploy: verify: on Wayland: " + platform.toUtf8() + " is missing from the folder"),
             err.constData());
    QVERIFY2(err.contains("vantrell-deploy: verify: 2 failures: " + deployed.toUtf8() + " does not run alone\n"),
             err.constData());
    QVERIFY(QFile::rename(m_dir.filePath("libqwayland-generic.so"), platform));

    // No compositor: none named, and no weston on PATH.
    const QString emptyPath = m_dir.filePath("no-weston");
    QVERIFY(QDir().mkpath(emptyPath));
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("PATH", emptyPath);
    status = run(check, environment, out, err);
    QVERIFY2(status == 0, (out + err).constData());
    QVERIFY2(out.contains("\nverify: Wayland not checked: no Wayland compositor: "), out.constData());
    QVERIFY2(out.contains("\nverify: ran alone on X11, IBus, GTK theme for "), out.constData());
}

QTEST_MAIN(TestDeployDesktops)
#include "test_deploy_desktops.moc"
