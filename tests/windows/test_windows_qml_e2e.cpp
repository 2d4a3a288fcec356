// A Qt Quick program on Windows, end to end under Wine: an ApplicationWindow
// of Qt Quick Controls 2 (QtQuick, QtQuick.Window, QtQuick.Controls 2, and
// QtQuick.Templates 2 under it) built with the Qt of the build, deployed once
// by the window's Update and Copy and once by vantrell-deploy.exe. The QML
// modules go whole into <folder>\qml with those their qmldir files depend
// on (QtQuick.2 names QtQml), and a qt.conf beside the executable makes
// that the import folder. The window is tested in this process and as
// vantrell.exe, started with four arguments and driven by mouse clicks. The deployed program, started with no Qt folder on
// its PATH, shows its window with every Qt DLL, plugin and QML plugin from its
// own folder. Once more from a copy of that Qt whose QML folder also holds
// the tests' own modules, one with a plugin and one without, which only the
// first one's qmldir names.

#include "classification.h"
#include "modulelist.h"
#include "nativestring.h"
#include "ownqmlmodules.h"
#include "probe.h"
#include "testutil.h"
#include "windowsdrive.h"

#include <QtTest>

namespace {

// The QML plugins the program needs, below the QML folder.
const QStringList qmlPlugins{"QtQuick.2\\qtquick2plugin.dll", "QtQuick\\Window.2\\windowplugin.dll",
                             "QtQuick\\Controls.2\\qtquickcontrols2plugin.dll",
                             "QtQuick\\Templates.2\\qtquicktemplates2plugin.dll"};

} // namespace

class TestWindowsQmlEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void windowDeploys_data();
    void windowDeploys();
    void deployToolDeploys();
    void vantrellExeDeploys();

private:
    void checkFolder(const QString &deploy, bool own = false);
    void checkRunsAlone(const QString &deploy, bool own = false);
    // A copy of the Qt with the tests' own QML modules; its bin folder.
    QString copyQtWithOwnModules();

    QTemporaryDir tmp;
    QString qtBin, qtPlugins, qtQml; // Windows form
    QString sharedBin;               // the Qt of the build's bin, Windows form
    QString app;                     // Windows form
    MyWidget *w = nullptr;           // the window of windowDeploys
};

void TestWindowsQmlEndToEnd::initTestCase()
{
    QVERIFY(tmp.isValid());
    const QString root = QDir(tmp.path()).canonicalPath();
    QVERIFY(QDir::setCurrent(root));
    qtBin = QDir::toNativeSeparators(QT_BIN_DIR);
    sharedBin = qtBin;
    qtPlugins = QDir::toNativeSeparators(QT_PLUGINS_DIR);
    qtQml = QDir::toNativeSeparators(qmlFolderFor(QT_PLUGINS_DIR));
    QVERIFY2(QFileInfo(qtQml + "\\QtQuick\\Controls.2\\qmldir").isFile(), qPrintable(qtQml));
    app = QDir::toNativeSeparators(root + "/build/qml-" + QString::number(QCoreApplication::applicationPid()) + ".exe");
    QVERIFY(QDir(root).mkpath("build"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/qml_app.exe", app));
}

void TestWindowsQmlEndToEnd::cleanupTestCase()
{
    QDir::setCurrent(QDir::tempPath());
}

// The window closed and the program it started ended, on failure too.
void TestWindowsQmlEndToEnd::cleanup()
{
    if (!w)
        return;
    w->close(); // asks the target to end
    QProcess *target = MyWidgetProbe::process(*w);
    if (!target->waitForFinished(10000)) {
        target->kill();
        target->waitForFinished();
    }
    delete w;
    w = nullptr;
}

void TestWindowsQmlEndToEnd::checkFolder(const QString &deploy, bool own)
{
    if (own) {
        QVERIFY(QFile::exists(deploy + "\\qml\\VantrellE2E\\Shapes\\" + ownShapesPlugin));
        // The module without a plugin, which no module list shows.
        QVERIFY(QFile::exists(deploy + "\\qml\\VantrellE2E\\Theme\\qmldir"));
        QVERIFY(QFile::exists(deploy + "\\qml\\VantrellE2E\\Theme\\Palette.qml"));
    }
    QVERIFY(QFile::exists(deploy + '\\' + QFileInfo(app).fileName()));
    QVERIFY(QFile::exists(deploy + "\\Qt5Quick.dll"));
    for (const QString &plugin : qmlPlugins) {
        QVERIFY2(QFile::exists(deploy + "\\qml\\" + plugin), qPrintable(plugin));
        QVERIFY(QFile::exists(deploy + "\\qml\\" + QFileInfo(plugin).path() + "\\qmldir"));
    }
    // Named by QtQuick.2's qmldir, whether or not a module list showed it.
    QVERIFY(QFile::exists(deploy + "\\qml\\QtQml\\qmldir"));
    // Nothing flat that belongs in qml\.
    QVERIFY(!QFile::exists(deploy + "\\qtquick2plugin.dll"));
    QFile conf(deploy + "\\qt.conf");
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QVERIFY(conf.readAll().contains("Prefix = ."));
}

// Started with no Qt folder on its PATH and no plugin path: its window
// shows, and every Qt module it loaded comes from its own folder.
void TestWindowsQmlEndToEnd::checkRunsAlone(const QString &deploy, bool own)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList path;
    for (const QString &entry : env.value("PATH").split(';', Qt::SkipEmptyParts))
        if (!QDir::toNativeSeparators(entry).startsWith(qtBin, Qt::CaseInsensitive)
            && !QDir::toNativeSeparators(entry).startsWith(sharedBin, Qt::CaseInsensitive))
            path << entry;
    env.insert("PATH", path.join(';'));
    env.remove("WINEPATH");
    env.remove("QT_PLUGIN_PATH");
    env.remove("QML2_IMPORT_PATH");
    env.remove("VANTRELL_E2E_QML_OWN");

    const QString exe = deploy + '\\' + QFileInfo(app).fileName();
    QProcess deployed;
    deployed.setProcessEnvironment(env);
    deployed.setWorkingDirectory(deploy);
    deployed.setProcessChannelMode(QProcess::MergedChannels);
    QVERIFY(startDeployed(deployed, deploy, exe, own ? QStringList{"own"} : QStringList()));
    QByteArray out;
    while (!out.contains("loaded") && deployed.state() == QProcess::Running
           && deployed.waitForReadyRead(30000))
        out += deployed.readAll();
    const QStringList loaded = modulesOf(deployed.processId());
    deployed.kill();
    deployed.waitForFinished();
    QVERIFY2(out.contains("loaded"), out.constData());

    QCOMPARE(loaded.value(0), exe);
    for (const QString &module : loaded) {
        const QString name = QFileInfo(module).fileName();
        if (name.startsWith("Qt5") || name == "libstdc++-6.dll"
            || module.startsWith(qtBin + '\\', Qt::CaseInsensitive)
            || module.startsWith(qtPlugins + '\\', Qt::CaseInsensitive)
            || module.startsWith(qtQml + '\\', Qt::CaseInsensitive)
            || module.contains("\\qml\\", Qt::CaseInsensitive))
            QVERIFY2(module.startsWith(deploy + '\\', Qt::CaseInsensitive), qPrintable(module));
    }
    QVERIFY(loaded.contains(deploy + "\\Qt5Quick.dll", Qt::CaseInsensitive));
    QVERIFY(loaded.contains(deploy + "\\platforms\\qwindows.dll", Qt::CaseInsensitive));
    for (const QString &plugin : qmlPlugins)
        QVERIFY2(loaded.contains(deploy + "\\qml\\" + plugin, Qt::CaseInsensitive), qPrintable(plugin));
    if (own) {
        QVERIFY(loaded.contains(deploy + "\\qml\\VantrellE2E\\Shapes\\" + ownShapesPlugin,
                                Qt::CaseInsensitive));
        // The QML-only module came from the folder.
        const QByteArray theme = "theme file:///" + QDir::fromNativeSeparators(deploy).toUtf8()
                                 + "/qml/VantrellE2E/Theme/Palette.qml";
        QVERIFY2(out.toLower().contains(theme.toLower()), out.constData());
    }
}

QString TestWindowsQmlEndToEnd::copyQtWithOwnModules()
{
    const QString shared = QFileInfo(QDir::fromNativeSeparators(QT_BIN_DIR)).path();
    const QString copy = QDir(tmp.path()).canonicalPath() + "/Qt";
    if (QFileInfo::exists(copy + "/bin"))
        return QDir::toNativeSeparators(copy + "/bin");
    for (const QString &folder : {QString("bin"), QString("plugins"), QString("qml")}) {
        QDirIterator it(shared + '/' + folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (folder == "bin" && !file.endsWith(".dll"))
                continue;
            const QString target = copy + file.mid(shared.size());
            if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(file, target))
                return QString();
        }
    }
    if (!writeOwnQmlModules(copy + "/qml", QML_SHAPES_PLUGIN_PATH))
        return QString();
    return QDir::toNativeSeparators(copy + "/bin");
}

void TestWindowsQmlEndToEnd::windowDeploys_data()
{
    QTest::addColumn<bool>("own");
    QTest::newRow("the build's Qt") << false;
    QTest::newRow("a Qt with modules of the program's own") << true;
}

void TestWindowsQmlEndToEnd::windowDeploys()
{
    QFETCH(bool, own);
    const QString deploy = QFileInfo(app).path().replace('/', '\\') + "\\deploy-window"
                           + (own ? "-own\\" : "\\") + QFileInfo(app).baseName();
    // The fields and the environment of this row, restored on every way out.
    struct Restore
    {
        TestWindowsQmlEndToEnd &test;
        QString bin, plugins, qml;
        QByteArray path, winePath;
        ~Restore()
        {
            test.qtBin = bin;
            test.qtPlugins = plugins;
            test.qtQml = qml;
            qputenv("PATH", path);
            qputenv("WINEPATH", winePath);
            qunsetenv("VANTRELL_E2E_QML_OWN");
        }
    } restore{*this, qtBin, qtPlugins, qtQml, qgetenv("PATH"), qgetenv("WINEPATH")};
    if (own) {
        // The program takes its Qt from the copy: the build's Qt off its path.
        const QString bin = copyQtWithOwnModules();
        QVERIFY(!bin.isEmpty());
        qtBin = bin;
        qtPlugins = QDir::toNativeSeparators(QFileInfo(bin).path() + "/plugins");
        qtQml = QDir::toNativeSeparators(qmlFolderFor(qtPlugins));
        QStringList path;
        for (const QString &entry : QString::fromLocal8Bit(restore.path).split(';', Qt::SkipEmptyParts))
            if (!QDir::toNativeSeparators(entry).startsWith(sharedBin, Qt::CaseInsensitive))
                path << entry;
        qputenv("PATH", path.join(';').toLocal8Bit());
        qunsetenv("WINEPATH");
        qputenv("VANTRELL_E2E_QML_OWN", "1");
    }
    // The fields as typed here, not as the last window left them.
    QFile::remove(QDir::current().filePath("settings.ini"));
    w = new MyWidget;
    Ui::Form *ui = MyWidgetProbe::ui(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    typeFields(ui, app, qtBin, qtPlugins,
               own ? "<ExeDir>\\deploy-window-own\\<BaseName>" : "<ExeDir>\\deploy-window\\<BaseName>");

    // Update starts it; once its window has shown, Update again.
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    QProcess *target = MyWidgetProbe::process(*w);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += target->readAll()).contains("loaded")
                                 || target->state() != QProcess::Running,
                             30000);
    QVERIFY2(out.contains("loaded"), qPrintable(messageLines(ui).join('\n')));
    ui->listWidget->clear();
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);

    QTreeWidget *tree = ui->treeWidget;
    QStringList groups;
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        groups << tree->topLevelItem(g)->text(0);
    QCOMPARE(groups, QStringList({"Bin", "Plugins", "QML", "System", "Other"}));
    QTreeWidgetItem *qml = tree->topLevelItem(2);
    QCOMPARE(qml->checkState(0), Qt::Checked);
    for (const QString &row : rows(qml))
        QVERIFY2(row.startsWith(qtQml + '\\', Qt::CaseInsensitive), qPrintable(row));
    for (const QString &plugin : qmlPlugins)
        QVERIFY2(rows(qml).contains(qtQml + '\\' + plugin, Qt::CaseInsensitive), qPrintable(plugin));
    if (own)
        QVERIFY(rows(qml).contains(qtQml + "\\VantrellE2E\\Shapes\\" + ownShapesPlugin, Qt::CaseInsensitive));

    ui->listWidget->clear();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    QVERIFY2(onlyCopyListAndClosingLine(messageLines(ui)), qPrintable(messageLines(ui).join('\n')));
    cleanup();

    checkFolder(deploy, own);
    if (QTest::currentTestFailed())
        return;
    checkRunsAlone(deploy, own);
}

void TestWindowsQmlEndToEnd::deployToolDeploys()
{
    const QString deploy = QFileInfo(app).path().replace('/', '\\') + "\\deploy-cli\\"
                           + QFileInfo(app).baseName();
    const QString list = QFileInfo(app).path() + "/list.json";
    QProcess cli;
    cli.start(VANTRELL_DEPLOY_EXE, {"--bin", qtBin, "--plugins", qtPlugins, "--to",
                                    "<ExeDir>\\deploy-cli\\<BaseName>", "--list", list, "--",
                                    app, "--quit"});
    QVERIFY(cli.waitForStarted(30000));
    QVERIFY(cli.waitForFinished(120000));
    const QByteArray out = cli.readAllStandardOutput(), err = cli.readAllStandardError();
    // The program ends by itself once its window showed: a success.
    QVERIFY2(cli.exitCode() == 0, (out + err).constData());
    QVERIFY2(out.contains(" 0 failed"), out.constData());

    QFile listFile(list);
    QVERIFY(listFile.open(QIODevice::ReadOnly));
    QStringList qmlRows;
    for (const QJsonValue &m :
         QJsonDocument::fromJson(listFile.readAll()).object().value("modules").toArray())
        if (m.toObject().value("group").toString() == "QML") {
            QVERIFY(m.toObject().value("checked").toBool());
            qmlRows << m.toObject().value("path").toString();
        }
    for (const QString &plugin : qmlPlugins)
        QVERIFY2(qmlRows.contains(qtQml + '\\' + plugin, Qt::CaseInsensitive),
                 qPrintable(qmlRows.join('\n')));

    checkFolder(deploy);
    if (QTest::currentTestFailed())
        return;
    checkRunsAlone(deploy);
}

void TestWindowsQmlEndToEnd::vantrellExeDeploys()
{
    // <root>\\build\\release\\<name>.exe, named by the four arguments; the
    // destination and the box come from the settings in its folder.
    const QString root = QDir::toNativeSeparators(QDir(tmp.path()).canonicalPath() + "/exe");
    const QString baseName = "qml-exe-" + QString::number(QCoreApplication::applicationPid());
    ReleaseBuild build;
    makeReleaseBuild(root, baseName, "qml_app.exe", build);
    writeDeploySettings(root);
    VantrellExe vantrell(baseName + ".exe");
    if (!QTest::currentTestFailed())
        startVantrell(vantrell, QDir::toNativeSeparators(VANTRELL_EXE), root,
                      {root + "\\build", "release", baseName, qtBin}, root + "\\layout");
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!vantrell.points.update.isNull() && !vantrell.points.copy.isNull());

    // Update starts the program. Once its window shows, its QML modules are
    // loaded: Update again, then Copy, which runs when Update is done.
    click(vantrell.window, vantrell.points.update);
    QTRY_VERIFY_WITH_TIMEOUT(topLevelWindow(0, L"qml-e2e") != nullptr, 30000);
    click(vantrell.window, vantrell.points.update);
    click(vantrell.window, vantrell.points.copy);
    for (const QString &plugin : qmlPlugins)
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(build.deploy + "\\qml\\" + plugin), qPrintable(plugin), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(build.deploy + "\\qt.conf"), 30000);

    // Closing the window ends the program it started.
    PostMessageW(vantrell.window, WM_CLOSE, 0, 0);
    QVERIFY(vantrell.process.waitForFinished(30000));
    QTRY_COMPARE_WITH_TIMEOUT(findProcessId(toNative(baseName + ".exe")), ProcessId(0), 10000);

    const QString saved = app;
    app = build.target; // the deployed program's name
    checkFolder(build.deploy);
    if (!QTest::currentTestFailed())
        checkRunsAlone(build.deploy);
    app = saved;
}

QTEST_MAIN(TestWindowsQmlEndToEnd)
#include "test_windows_qml_e2e.moc"
