// The tool's real job, end to end: a Qt program that loads a plugin at run
// time is run from a Qt installation of the test's own, Vantrell's window
// finds its modules and deploys them, and the deployed program then starts
// from the destination alone: every Qt library and plugin it loads, the
// run-time one included, comes from there.

#include "modulelist.h"
#include "probe.h"
#include "testutil.h"

#include <QtTest>

namespace {

const QString systemQtLib = QStringLiteral("/usr/lib/x86_64-linux-gnu");

// Copies a file as a real file (never a link: the kernel names a link's
// target) under the given name.
bool copyReal(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(QFileInfo(from).canonicalFilePath(), to);
}

bool isQtModule(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return name.startsWith("libQt5") || path.contains("/plugins/");
}

} // namespace

class TestDeployEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void deploysWhatTheProgramReallyLoads();
};

void TestDeployEndToEnd::deploysWhatTheProgramReallyLoads()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    QDir::setCurrent(root);
    const QString qt = root + "/qt";
    const QString appName = "e2e-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + appName;
    QVERIFY(copyReal(E2E_APP_PATH, app));
    QFile::setPermissions(app, QFile::permissions(E2E_APP_PATH));

    // 1. Which Qt libraries the program needs: run it once against the
    // system's Qt and read what it loaded.
    QProcess probe;
    probe.start(app, QStringList());
    QVERIFY(probe.waitForReadyRead(20000));
    QCOMPARE(probe.readLine().trimmed(), QByteArray("loaded"));
    const QStringList systemModules = modulesOf(probe.processId());
    probe.kill();
    probe.waitForFinished();

    // 2. A Qt installation of our own: lib/ with those libraries under their
    // link names, plugins/ with the kinds the program uses.
    QStringList qtLibraries;
    for (const QString &path : systemModules) {
        const QString name = QFileInfo(path).fileName();
        if (!name.startsWith("libQt5") || !path.startsWith(systemQtLib))
            continue;
        const QString soname = name.left(name.indexOf(".so.") + 5); // libQt5Core.so.5
        QVERIFY(copyReal(systemQtLib + '/' + soname, qt + "/lib/" + soname));
        qtLibraries << soname;
    }
    QVERIFY(qtLibraries.contains("libQt5Widgets.so.5"));
    QSet<QString> kinds; // every kind of plugin the program loaded
    const QString systemPlugins = systemQtLib + "/qt5/plugins/";
    for (const QString &path : systemModules)
        if (path.startsWith(systemPlugins))
            kinds << path.mid(systemPlugins.size()).section('/', 0, 0);
    QVERIFY(kinds.contains("imageformats") && kinds.contains("platforms"));
    for (const QString &kind : kinds) {
        const QDir from(systemPlugins + kind);
        for (const QString &file : from.entryList({"*.so"}, QDir::Files))
            QVERIFY(copyReal(from.filePath(file), qt + "/plugins/" + kind + '/' + file));
    }
    qputenv("QT_PLUGIN_PATH", (qt + "/plugins").toUtf8());

    // 3. Vantrell's window: the fields, Update, Copy, close.
    auto *w = new MyWidget;
    Ui::Form *ui = MyWidgetProbe::ui(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    typeFields(ui, app, qt + "/lib", qt + "/plugins", "<ExeDir>/../deploy/<BaseName>");

    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    QTreeWidget *tree = ui->treeWidget;
    QCOMPARE(tree->topLevelItemCount(), 4);
    QStringList bin, plugins;
    for (int i = 0; i < tree->topLevelItem(0)->childCount(); ++i)
        bin << QFileInfo(tree->topLevelItem(0)->child(i)->text(0)).fileName();
    for (int i = 0; i < tree->topLevelItem(1)->childCount(); ++i)
        plugins << tree->topLevelItem(1)->child(i)->text(0);
    bin.sort();
    qtLibraries.sort();
    QCOMPARE(bin, qtLibraries);
    QVERIFY2(plugins.contains(qt + "/plugins/imageformats/libqgif.so"), qPrintable(plugins.join('\n')));
    QVERIFY(plugins.contains(qt + "/plugins/platforms/libqxcb.so"));

    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    const QString deploy = root + "/deploy/" + appName;
    QVERIFY(QFile::exists(deploy + '/' + appName));
    QCOMPARE(ui->listWidget->findItems("Can not copy", Qt::MatchStartsWith).size(), 0);

    w->close();
    QVERIFY(QFile::exists(root + "/settings.ini"));
    delete w;
    qunsetenv("QT_PLUGIN_PATH");

    // 4. The deployed program, with only its folder on the library and
    // plugin paths.
    QProcess deployed;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_LIBRARY_PATH", deploy);
    env.insert("QT_PLUGIN_PATH", deploy);
    deployed.setProcessEnvironment(env);
    deployed.setWorkingDirectory(deploy);
    deployed.start(deploy + '/' + appName, QStringList());
    QVERIFY(deployed.waitForReadyRead(20000));
    QCOMPARE(deployed.readLine().trimmed(), QByteArray("loaded"));
    const QStringList loaded = modulesOf(deployed.processId());
    deployed.kill();
    deployed.waitForFinished();

    QCOMPARE(loaded.first(), deploy + '/' + appName);
    for (const QString &path : loaded)
        if (isQtModule(path))
            QVERIFY2(path.startsWith(deploy + '/'), qPrintable(path));
    for (const QString &library : qtLibraries)
        QVERIFY2(loaded.contains(deploy + '/' + library), qPrintable(library));
    QVERIFY(loaded.contains(deploy + "/imageformats/libqgif.so"));
    QVERIFY(loaded.contains(deploy + "/platforms/libqxcb.so"));
}

QTEST_MAIN(TestDeployEndToEnd)
#include "test_deploy_e2e.moc"
