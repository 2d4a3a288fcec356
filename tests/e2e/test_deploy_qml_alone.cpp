// A deployed Qt Quick program starts by itself on Linux, for the two usual Qt
// set-ups: a Qt laid out as the Qt installer lays it out (reached through a
// link, with the installer's run-paths, QML modules in <qt>/qml), and the
// distribution's Qt, whose QML folder lies inside the system's library
// folder. The program imports QtQuick, QtQuick.Window, QtQuick.Controls 2 and
// two modules of its own: one with a plugin and one without, which only the
// first one's qmldir names. It is deployed with the window's Update and Copy
// and with vantrell-deploy, moved, and started with an empty environment in
// a mount namespace where the source's Qt libraries, plugins and QML folder
// are hidden: its window shows, every Qt library, plugin and QML plugin in
// its maps comes from the moved folder, and its own QML-only module too.
//
// The distribution's QML folder is the system's: the test's own modules are
// laid over it with an overlay mount in a mount namespace of the test's own,
// in which the test runs itself again.

#include "deployedrun.h"
#include "elfdynamic.h"
#include "modulelist.h"
#include "ownqmlmodules.h"
#include "probe.h"
#include "testutil.h"

#include <QtTest>

#include <memory>

#include <unistd.h>

namespace {

const QString sysQml = sysLib + "/qt5/qml";
const char *const insideVariable = "VANTRELL_E2E_QML_INSIDE";

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

bool copyProgram(const QString &app)
{
    QDir().mkpath(QFileInfo(app).path());
    return QFile::copy(QML_APP_PATH, app)
           && QFile::setPermissions(app, QFile::permissions(QML_APP_PATH));
}

// The QML plugins the program needs, below a QML folder.
const QStringList qtQmlPlugins{"QtQuick.2/libqtquick2plugin.so",
                               "QtQuick/Window.2/libwindowplugin.so",
                               "QtQuick/Controls.2/libqtquickcontrols2plugin.so",
                               "QtQuick/Templates.2/libqtquicktemplates2plugin.so"};

} // namespace

class TestDeployQmlAlone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void installerQt_data();
    void installerQt();
    void distributionQt();
    void distributionQtInside_data();
    void distributionQtInside();

private:
    void ways();
    // Deploys app with the window's Update and Copy, or with vantrell-deploy.
    void deploy(const QString &way, const QString &app, const QString &bin,
                const QString &plugins, const QString &qmlFolder);
    void checkFolder(const QString &deployed, const QString &appName);
    void startMoved(const QString &deployed, const QString &moved, const QString &appName,
                    const QStringList &hiddenFiles, const QStringList &hiddenFolders,
                    const QString &bin, const QString &plugins);

    QString libc;
};

void TestDeployQmlAlone::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("private mount namespaces need root (the tests run as root in CI)");
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
    QVERIFY(!QStandardPaths::findExecutable("unshare").isEmpty());
    QVERIFY2(QFileInfo(sysQml + "/QtQuick/Controls.2/qmldir").isFile(),
             "qml-module-qtquick-controls2 is not installed");
    libc = QFileInfo(sysLib + "/libc.so.6").canonicalFilePath();
    QVERIFY(!libc.isEmpty());
}

void TestDeployQmlAlone::ways()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("window") << "window";
    QTest::newRow("vantrell-deploy") << "vantrell-deploy";
}

void TestDeployQmlAlone::deploy(const QString &way, const QString &app, const QString &bin,
                                const QString &plugins, const QString &qmlFolder)
{
    const QString destination = "<ExeDir>/../deploy/<BaseName>";
    // Update and the watch start the program with this environment.
    qputenv("VANTRELL_E2E_QML_OWN", "1");
    if (way == "vantrell-deploy") {
        const QString list = QFileInfo(app).path() + "/../list.json";
        QProcess cli;
        cli.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        cli.start(DEPLOY_CLI_PATH, {"--bin", bin, "--plugins", plugins, "--to", destination,
                                    "--list", list, "--", app, "--quit"});
        QVERIFY(cli.waitForFinished(120000));
        const QByteArray out = cli.readAllStandardOutput();
        QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, out.constData());
        QVERIFY2(out.contains(" 0 failed"), out.constData());
        // The summary counts files, a QML module's every file among them:
        // M checked = C copied + A already there + F failed, on the first run
        // and on a second one, which finds every file there.
        const QRegularExpression summary(
            " (\\d+) checked: (\\d+) copied, (\\d+) already there, (\\d+) failed");
        const QRegularExpressionMatch first = summary.match(QString::fromUtf8(out));
        QVERIFY2(first.hasMatch(), out.constData());
        QCOMPARE(first.captured(1).toInt(),
                 first.captured(2).toInt() + first.captured(3).toInt() + first.captured(4).toInt());
        QProcess again;
        again.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        again.start(DEPLOY_CLI_PATH, {"--bin", bin, "--plugins", plugins, "--to", destination, "--",
                                      app, "--quit"});
        QVERIFY(again.waitForFinished(120000));
        const QByteArray outAgain = again.readAllStandardOutput();
        QVERIFY2(again.exitStatus() == QProcess::NormalExit && again.exitCode() == 0,
                 outAgain.constData());
        const QRegularExpressionMatch second = summary.match(QString::fromUtf8(outAgain));
        QVERIFY2(second.hasMatch(), outAgain.constData());
        QVERIFY2(second.captured(2) == "0" && second.captured(4) == "0"
                     && second.captured(1) == second.captured(3)
                     && second.captured(1) == first.captured(1),
                 outAgain.constData());
        QFile listFile(list);
        QVERIFY(listFile.open(QIODevice::ReadOnly));
        const QJsonArray modules =
            QJsonDocument::fromJson(listFile.readAll()).object().value("modules").toArray();
        // The plugins the program needs are there, checked; the machine may
        // have more that the program loads as well (QtQml's own plugin).
        QStringList listed;
        for (const QJsonValue &m : modules) {
            const QString path = m.toObject().value("path").toString();
            const bool inQml = path.contains("/qml/");
            QCOMPARE(m.toObject().value("group").toString() == "QML", inQml);
            if (inQml) {
                listed << path;
                QVERIFY2(m.toObject().value("checked").toBool(), qPrintable(path));
            }
        }
        for (const QString &plugin : qtQmlPlugins)
            QVERIFY2(listed.contains(qmlFolder + '/' + plugin), qPrintable(listed.join('\n')));
        QVERIFY2(listed.contains(qmlFolder + "/VantrellE2E/Shapes/" + ownShapesPlugin),
                 qPrintable(listed.join('\n')));
        return;
    }

    // The window keeps its settings in the current folder: the program's.
    const QString current = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QFileInfo(app).path()));
    // Destroying the window ends the program Update started, on failure too.
    const std::unique_ptr<MyWidget> w(new MyWidget);
    Ui::Form *ui = MyWidgetProbe::ui(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    typeFields(ui, app, bin, plugins, destination);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);

    QTreeWidget *tree = ui->treeWidget;
    QStringList groups, messages;
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        groups << tree->topLevelItem(g)->text(0);
    for (int i = 0; i < ui->listWidget->count(); ++i)
        messages << ui->listWidget->item(i)->text();
    QVERIFY2(!groups.isEmpty(), qPrintable(messages.join('\n')));
    QCOMPARE(groups, QStringList({"Bin", "Plugins", "QML", "System", "Other"}));
    QTreeWidgetItem *qml = tree->topLevelItem(2);
    QCOMPARE(qml->checkState(0), Qt::Checked);
    QStringList rows;
    for (int i = 0; i < qml->childCount(); ++i) {
        QCOMPARE(qml->child(i)->checkState(0), Qt::Checked);
        rows << qml->child(i)->text(0);
    }
    // The kernel's real paths of the plugins the program needs; it may load
    // more where the machine has them.
    QStringList expected;
    for (const QString &plugin : qtQmlPlugins)
        expected << qmlFolder + '/' + plugin;
    expected << qmlFolder + "/VantrellE2E/Shapes/" + ownShapesPlugin;
    for (const QString &plugin : expected)
        QVERIFY2(rows.contains(plugin), qPrintable(rows.join('\n')));
    for (int g = 0; g < tree->topLevelItemCount(); ++g)
        for (int i = 0; g != 2 && i < tree->topLevelItem(g)->childCount(); ++i)
            QVERIFY2(!tree->topLevelItem(g)->child(i)->text(0).contains("/qml/"),
                     qPrintable(tree->topLevelItem(g)->child(i)->text(0)));

    const int before = ui->listWidget->count();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    QStringList lines;
    for (int i = before; i < ui->listWidget->count(); ++i)
        lines << ui->listWidget->item(i)->text();
    // Only where the module list went and the closing line (after the note
    // on Qt's translations and the plugins added by module): nothing failed.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &l) {
                                   return l.startsWith("Qt translations: ")
                                       || l.startsWith("plugins by module: ");
                               }),
                lines.end());
    QVERIFY2(onlyCopyListAndClosingLine(lines),
             qPrintable(lines.join('\n')));
    w->close();
    MyWidgetProbe::process(*w)->waitForFinished(10000);
    QDir::setCurrent(current);
}

void TestDeployQmlAlone::checkFolder(const QString &deployed, const QString &appName)
{
    QVERIFY(QFileInfo(deployed + '/' + appName).isFile());
    QVERIFY(QFileInfo(deployed + "/qt.conf").isFile());
    QVERIFY(QFileInfo(deployed + "/libQt5Quick.so.5").isFile());
    QVERIFY(QFileInfo(deployed + "/platforms/libqxcb.so").isFile());
    for (const QString &plugin : qtQmlPlugins) {
        QVERIFY2(QFileInfo(deployed + "/qml/" + plugin).isFile(), qPrintable(plugin));
        QVERIFY(QFileInfo(deployed + "/qml/" + QFileInfo(plugin).path() + "/qmldir").isFile());
    }
    QVERIFY(QFileInfo(deployed + "/qml/VantrellE2E/Shapes/" + ownShapesPlugin).isFile());
    // The module without a plugin, which no module list shows.
    QVERIFY(QFileInfo(deployed + "/qml/VantrellE2E/Theme/qmldir").isFile());
    QVERIFY(QFileInfo(deployed + "/qml/VantrellE2E/Theme/Palette.qml").isFile());
    // Nothing flat in the root that belongs in qml/.
    QVERIFY(!QFileInfo::exists(deployed + "/libqtquick2plugin.so"));
    QVERIFY(!QFileInfo::exists(deployed + "/qmldir"));
}

void TestDeployQmlAlone::startMoved(const QString &deployed, const QString &moved,
                                    const QString &appName, const QStringList &hiddenFiles,
                                    const QStringList &hiddenFolders, const QString &bin,
                                    const QString &plugins)
{
    QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
    QVERIFY(QDir().rename(deployed, moved));
    const QString program = moved + '/' + appName;
    const DeployedRun alone = runHidden(program, hiddenFiles, hiddenFolders, {"own", "trace-imports"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("\nloaded") || alone.out.startsWith("loaded"),
             alone.out.constData());
    // Every qmldir the engine read lay in the folder.
    static const QRegularExpression read("qmldir read: ([^\n]*)\n");
    QStringList qmldirs;
    for (auto it = read.globalMatch(QString::fromLocal8Bit(alone.out)); it.hasNext();) {
        const QString qmldir = it.next().captured(1);
        QVERIFY2(qmldir.startsWith(moved + "/qml/"), qPrintable(qmldir));
        if (!qmldirs.contains(qmldir))
            qmldirs << qmldir;
    }
    QVERIFY2(qmldirs.contains(moved + "/qml/QtQuick/Controls.2/qmldir"), qPrintable(qmldirs.join('\n')));
    QVERIFY2(qmldirs.contains(moved + "/qml/VantrellE2E/Theme/qmldir"), qPrintable(qmldirs.join('\n')));
    // The QML-only module came from the folder.
    QVERIFY2(alone.out.contains("theme file://" + moved.toUtf8() + "/qml/VantrellE2E/Theme/Palette.qml"),
             alone.out.constData());
    const QStringList &loaded = alone.loaded;
    QVERIFY(!loaded.isEmpty());
    QCOMPARE(loaded.first(), program);
    for (const QString &path : loaded)
        if (QFileInfo(path).fileName().startsWith("libQt5") || path.contains("/plugins/")
            || path.contains("/qml/") || path.contains("/qt5/"))
            QVERIFY2(path.startsWith(moved + '/'), qPrintable(path));
    QVERIFY(loaded.contains(moved + "/libQt5Quick.so.5"));
    QVERIFY(loaded.contains(moved + "/platforms/libqxcb.so"));
    for (const QString &plugin : qtQmlPlugins)
        QVERIFY2(loaded.contains(moved + "/qml/" + plugin), qPrintable(plugin));
    QVERIFY(loaded.contains(moved + "/qml/VantrellE2E/Shapes/" + ownShapesPlugin));
    QVERIFY2(loaded.contains(libc), qPrintable(loaded.join('\n')));
    // vantrell-deploy --verify-only finds the same.
    checkVerifiedAlone(DEPLOY_CLI_PATH, program, bin, plugins, {"own"});
}

void TestDeployQmlAlone::installerQt_data()
{
    ways();
}

void TestDeployQmlAlone::installerQt()
{
    QFETCH(QString, way);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString appName = "qml-alone-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + appName;
    QVERIFY(copyProgram(app));

    // What the program loads on the system's Qt, its own modules beside.
    QVERIFY(writeOwnQmlModules(root + "/own", QML_SHAPES_PLUGIN_PATH));
    QStringList systemModules;
    {
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QML2_IMPORT_PATH", root + "/own");
        probe.setProcessEnvironment(env);
        probe.start(app, {"own"});
        QByteArray out;
        while (!out.contains("loaded") && probe.waitForReadyRead(20000))
            out += probe.readAll();
        QVERIFY2(out.contains("loaded"), out.constData());
        systemModules = modulesOf(probe.processId());
        probe.kill();
        probe.waitForFinished();
    }
    QVERIFY(systemModules.contains(sysQml + "/QtQuick/Controls.2/libqtquickcontrols2plugin.so"));

    // The installation as the installer lays it out, reached through a link.
    const QString real = root + "/disk/Qt/5.15/gcc_64";
    QVERIFY(QDir().mkpath(real + "/lib"));
    QVERIFY(QFile::link(root + "/disk/Qt", root + "/Qt"));
    const QString qt = root + "/Qt/5.15/gcc_64";
    QStringList libraries, plugins;
    QMap<QString, QStringList> qmlPlugins; // by the run-path they get
    for (const QString &path : systemModules) {
        const QString name = QFileInfo(path).fileName();
        if (name.startsWith("libQt5") && path.startsWith(sysLib + '/')) {
            const QString soname = elfSoname(path);
            QVERIFY(QFile::copy(path, real + "/lib/" + name));
            QVERIFY(QFile::link(name, real + "/lib/" + soname));
            libraries << real + "/lib/" + name;
        } else if (path.startsWith(sysPlugins + '/')) {
            const QString target = real + "/plugins/" + path.mid(sysPlugins.size() + 1);
            QVERIFY(QDir().mkpath(QFileInfo(target).path()));
            QVERIFY(QFile::copy(path, target));
            plugins << target;
        }
    }
    QVERIFY(libraries.size() >= 6);
    QVERIFY(run("cp", {"-r", sysQml, real + "/qml"}));
    QVERIFY(writeOwnQmlModules(real + "/qml", QML_SHAPES_PLUGIN_PATH));
    QDirIterator it(real + "/qml", {"*.so"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const int depth = QDir(real + "/qml").relativeFilePath(file).count('/');
        qmlPlugins["$ORIGIN/" + QString("../").repeated(depth + 1) + "lib"] << file;
    }
    // The installer's run-paths.
    QVERIFY(run("patchelf", QStringList{"--set-rpath", "$ORIGIN"} + libraries));
    QVERIFY(run("patchelf", QStringList{"--set-rpath", "$ORIGIN/../../lib"} + plugins));
    for (auto p = qmlPlugins.constBegin(); p != qmlPlugins.constEnd(); ++p)
        QVERIFY(run("patchelf", QStringList{"--set-rpath", p.key()} + p.value()));

    // The copied QtCore knows nothing of this installation: a qt.conf beside
    // the built program names it, as the prefix built into a kit's QtCore
    // would (Debian's QML plugins find their QML files through it).
    QVERIFY(writeFile(root + "/build/qt.conf", "[Paths]\nPrefix = " + qt.toUtf8() + "\n"));
    deploy(way, app, qt + "/lib", qt + "/plugins", real + "/qml");
    qunsetenv("VANTRELL_E2E_QML_OWN");
    if (QTest::currentTestFailed())
        return;
    const QString deployed = root + "/deploy/" + appName;
    checkFolder(deployed, appName);
    if (QTest::currentTestFailed())
        return;
    // Run-paths by depth in the folder, the installer's ones shortened.
    ElfDynamic dynamic;
    QVERIFY(readElfDynamic(deployed + "/qml/QtQuick/Controls.2/libqtquickcontrols2plugin.so", dynamic));
    QCOMPARE(dynamic.runpath, QString("$ORIGIN/../../.."));

    startMoved(deployed, root + "/elsewhere/" + appName, appName,
               libraries + systemQtLibraryFiles(),
               {real + "/plugins", real + "/qml", sysPlugins, sysQml}, qt + "/lib", qt + "/plugins");
}

void TestDeployQmlAlone::distributionQt()
{
    // The test's own modules laid over the system's QML folder, in a mount
    // namespace where this test runs again.
    QTemporaryDir tmp;
    const QString own = QDir(tmp.path()).canonicalPath() + "/own";
    QVERIFY(writeOwnQmlModules(own, QML_SHAPES_PLUGIN_PATH));
    QProcess inside;
    inside.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(insideVariable, "1");
    inside.setProcessEnvironment(env);
    const QString script = "set -e\nmount -t overlay overlay -o lowerdir=" + shellQuoted(own) + ':'
                           + shellQuoted(sysQml) + ' ' + shellQuoted(sysQml)
                           + "\nexec \"$0\" distributionQtInside\n";
    inside.start("unshare", {"-m", "--propagation", "private", "sh", "-c", script,
                             QCoreApplication::applicationFilePath()});
    QVERIFY(inside.waitForStarted(10000));
    if (!inside.waitForFinished(300000)) {
        inside.kill();
        inside.waitForFinished();
        QFAIL("the test in its mount namespace did not end");
    }
    QCOMPARE(inside.exitStatus(), QProcess::NormalExit);
    QCOMPARE(inside.exitCode(), 0);
}

void TestDeployQmlAlone::distributionQtInside_data()
{
    ways();
}

void TestDeployQmlAlone::distributionQtInside()
{
    if (!qEnvironmentVariableIsSet(insideVariable))
        QSKIP("runs inside distributionQt's mount namespace");
    QFETCH(QString, way);
    QVERIFY(QFileInfo(sysQml + "/VantrellE2E/Theme/qmldir").isFile());
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString appName = "qml-alone-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + appName;
    QVERIFY(copyProgram(app));

    deploy(way, app, sysLib, sysPlugins, sysQml);
    qunsetenv("VANTRELL_E2E_QML_OWN");
    if (QTest::currentTestFailed())
        return;
    const QString deployed = root + "/deploy/" + appName;
    checkFolder(deployed, appName);
    if (QTest::currentTestFailed())
        return;
    startMoved(deployed, root + "/elsewhere/" + appName, appName, systemQtLibraryFiles(),
               {sysPlugins, sysQml}, sysLib, sysPlugins);
}

QTEST_MAIN(TestDeployQmlAlone)
#include "test_deploy_qml_alone.moc"
