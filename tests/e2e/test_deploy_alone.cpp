// The deployed folder starts by itself on Linux, for the two usual Qt
// set-ups: a Qt laid out as the Qt installer lays it out (real files named by
// their full version, soname and development links, the installer's
// run-paths), reached through a link; and the distribution's Qt, whose
// library folder is the system's. Update finds what a Qt program really
// loads, Copy deploys it, the folder is moved, and the program is started
// from there with an empty environment in a mount namespace where the
// source's Qt libraries and plugins are hidden. Its maps must show every Qt
// library and plugin from the moved folder and the C library from the
// system.

#include "deployedfiles.h"
#include "deployedrun.h"
#include "elfdynamic.h"
#include "modulelist.h"
#include "probe.h"
#include "testutil.h"

#include <QtTest>

#include <unistd.h>

namespace {

// The test program copied to app, as a build leaves it.
bool copyTestProgram(const QString &app)
{
    QDir().mkpath(QFileInfo(app).path());
    if (!QFile::copy(E2E_APP_PATH, app))
        return false;
    QFile::setPermissions(app, QFile::permissions(E2E_APP_PATH));
    return true;
}

// What the program loads when it runs on the system's Qt.
QStringList probeModules(const QString &app)
{
    QProcess probe;
    probe.start(app, QStringList());
    if (!probe.waitForReadyRead(20000) || probe.readLine().trimmed() != "loaded")
        return {};
    const QStringList modules = modulesOf(probe.processId());
    probe.kill();
    probe.waitForFinished();
    return modules;
}

// The Qt libraries of the system the program loaded (real paths).
QStringList systemQtLibraries(const QStringList &modules)
{
    QStringList libraries;
    for (const QString &path : modules)
        if (QFileInfo(path).fileName().startsWith("libQt5") && path.startsWith(sysLib + '/'))
            libraries << path;
    return libraries;
}

// The kinds of plugin the program loaded (platforms, imageformats, ...).
QStringList pluginKinds(const QStringList &modules)
{
    QStringList kinds;
    for (const QString &path : modules)
        if (path.startsWith(sysPlugins + '/')) {
            const QString kind = path.mid(sysPlugins.size() + 1).section('/', 0, 0);
            if (!kinds.contains(kind))
                kinds << kind;
        }
    return kinds;
}

} // namespace

class TestDeployAlone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void installerQt();
    void distributionQt();

private:
    // Update and Copy in Vantrell's window; returns the destination root.
    void deploy(const QString &app, const QString &bin, const QString &plugins,
                const QString &destination, QStringList &binRows, QStringList &pluginRows);
    // Moves the folder, starts the program from there with the files and
    // folders hidden, and checks where its modules come from.
    // vantrell-deploy --verify-only then checks the moved folder against
    // the source's Qt folders.
    void startMoved(const QString &deployed, const QString &moved, const QString &appName,
                    const QStringList &hiddenFiles, const QStringList &hiddenFolders,
                    const QString &bin, const QString &plugins, const QString &setup = QString());
    void checkFolder(const QString &deployed, const QString &appName);

    QString libc; // the system's C library, as the kernel names it
    QStringList systemRows; // the System rows of the last Update
};

void TestDeployAlone::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
    QVERIFY(!QStandardPaths::findExecutable("unshare").isEmpty());
    libc = QFileInfo(sysLib + "/libc.so.6").canonicalFilePath();
    QVERIFY(!libc.isEmpty());
}

void TestDeployAlone::deploy(const QString &app, const QString &bin, const QString &plugins,
                             const QString &destination, QStringList &binRows,
                             QStringList &pluginRows)
{
    auto *w = new MyWidget;
    Ui::Form *ui = MyWidgetProbe::ui(*w);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    typeFields(ui, app, bin, plugins, destination);

    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    QTreeWidget *tree = ui->treeWidget;
    QCOMPARE(tree->topLevelItemCount(), 4);
    for (int g = 0; g < 2; ++g)
        for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i) {
            QTreeWidgetItem *row = tree->topLevelItem(g)->child(i);
            QCOMPARE(row->checkState(0), Qt::Checked);
            (g == 0 ? binRows : pluginRows) << row->text(0);
        }
    // The base system stays where it is: System, not checked.
    QTreeWidgetItem *system = tree->topLevelItem(2);
    bool libcInSystem = false;
    systemRows.clear();
    for (int i = 0; i < system->childCount(); ++i) {
        systemRows << system->child(i)->text(0);
        libcInSystem = libcInSystem || system->child(i)->text(0) == libc;
        if (system->child(i)->text(0) == libc)
            QCOMPARE(system->child(i)->checkState(0), Qt::Unchecked);
    }
    QVERIFY(libcInSystem);

    const int before = ui->listWidget->count();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    QStringList lines;
    for (int i = before; i < ui->listWidget->count(); ++i)
        lines << ui->listWidget->item(i)->text();
    // Copies and fix-ups all went well: only where the module list went and
    // the closing line (after the notes on Qt's translations, which go along,
    // and on the plugins added by module).
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &l) {
                                   return l.startsWith("Qt translations: ")
                                       || l.startsWith("plugins by module: ");
                               }),
                lines.end());
    QVERIFY2(onlyCopyListAndClosingLine(lines)
                 && lines.last().endsWith(": 0 already there, 0 failed"),
             qPrintable(lines.join('\n')));
    // The module list beside the folder names each checked module where it
    // is (under its soname, in its plugin folder).
    {
        const QString listed = lines.first().mid(QString("Module list written to ").size());
        QFile list(listed);
        QVERIFY2(list.open(QIODevice::ReadOnly), qPrintable(listed));
        const QJsonObject json = QJsonDocument::fromJson(list.readAll()).object();
        const QString root = json.value("destination").toString();
        int placed = 0;
        for (const QJsonValue &v : json.value("modules").toArray()) {
            const QJsonObject m = v.toObject();
            if (!m.value("checked").toBool())
                continue;
            const QString target = m.value("target").toString();
            QVERIFY2(!target.isEmpty() && QFileInfo::exists(root + '/' + target),
                     qPrintable(m.value("path").toString() + " -> " + target));
            ++placed;
        }
        QVERIFY(placed > 5);
    }
    // A second Copy finds every file there as the first wrote it, fix-ups
    // and all: nothing copied, nothing failed.
    const QString copied = lines.last().section(' ', 1, 1);
    const int again = ui->listWidget->count();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    const QString closing = ui->listWidget->item(ui->listWidget->count() - 1)->text();
    QVERIFY2(closing.startsWith("Copied 0 files ")
                 && closing.endsWith(": " + copied + " already there, 0 failed"),
             qPrintable(closing));
    for (int i = again; i < ui->listWidget->count(); ++i)
        QVERIFY2(!ui->listWidget->item(i)->text().startsWith("Can not"),
                 qPrintable(ui->listWidget->item(i)->text()));
    w->close();
    MyWidgetProbe::process(*w)->waitForFinished(10000);
    delete w;
}

void TestDeployAlone::checkFolder(const QString &deployed, const QString &appName)
{
    QVERIFY(QFileInfo(deployed + '/' + appName).isFile());
    // Libraries under their sonames, as regular files; no real-name copies.
    QDirIterator it(deployed, QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QVERIFY2(!QFileInfo(file).isSymLink(), qPrintable(file));
        const QString soname = elfSoname(file);
        if (!soname.isEmpty())
            QCOMPARE(QFileInfo(file).fileName(), soname);
    }
    QVERIFY(QFileInfo(deployed + "/libQt5Core.so.5").isFile());
    QVERIFY(!QFileInfo::exists(deployed + "/libc.so.6"));
    QFile conf(deployed + "/qt.conf");
    QVERIFY(conf.open(QIODevice::ReadOnly));
    QCOMPARE(conf.readAll(), QByteArray("[Paths]\nPrefix = .\nPlugins = .\n"));
}

void TestDeployAlone::startMoved(const QString &deployed, const QString &moved,
                                 const QString &appName, const QStringList &hiddenFiles,
                                 const QStringList &hiddenFolders, const QString &bin,
                                 const QString &plugins, const QString &setup)
{
    QVERIFY(QDir().mkpath(QFileInfo(moved).path()));
    QVERIFY(QDir().rename(deployed, moved));
    QVERIFY(!QFileInfo::exists(deployed));

    // Hidden inside the namespace only: a bind mount of /dev/null over each
    // file, an empty tmpfs over each folder.
    const DeployedRun alone
        = runHidden(moved + '/' + appName, hiddenFiles, hiddenFolders, QStringList(), setup);
    checkStartedAlone(alone, moved, moved + '/' + appName, libc);
    if (QTest::currentTestFailed())
        return;
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + '/' + appName, bin, plugins);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(alone.loaded.contains(moved + "/libQt5Core.so.5"));
    if (setup.isEmpty())
        return;
    // Only the base system came from the system; what Qt needs beyond it
    // came from the folder.
    for (const QString &path : alone.loaded)
        if (path.startsWith(sysLib + '/'))
            QVERIFY2(systemRows.contains(path), qPrintable(path));
    QVERIFY2(alone.loaded.contains(moved + "/libxcb-icccm.so.4"), qPrintable(alone.loaded.join('\n')));
}

void TestDeployAlone::installerQt()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    QDir::setCurrent(root);
    const QString appName = "alone-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + appName;
    QVERIFY(copyTestProgram(app));

    const QStringList systemModules = probeModules(app);
    QVERIFY(!systemModules.isEmpty());

    // The installation, as the installer lays it out, reached through a link
    // (/opt/Qt -> elsewhere).
    const QString real = root + "/disk/Qt/5.15/gcc_64";
    const QString link = root + "/Qt";
    QVERIFY(QDir().mkpath(real + "/lib"));
    QVERIFY(QFile::link(root + "/disk/Qt", link));
    const QString qt = link + "/5.15/gcc_64";
    QStringList libraries, hidden;
    for (const QString &path : systemQtLibraries(systemModules)) {
        const QString name = QFileInfo(path).fileName(); // libQt5Core.so.5.15.8
        const QString soname = elfSoname(path);           // libQt5Core.so.5
        QVERIFY(!soname.isEmpty() && soname != name);
        const QString copy = real + "/lib/" + name;
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::link(name, real + "/lib/" + soname));
        QVERIFY(QFile::link(name, real + "/lib/" + name.left(name.lastIndexOf('.'))));
        QVERIFY(QFile::link(name, real + "/lib/" + name.left(name.indexOf(".so") + 3)));
        libraries << copy;
        hidden << copy;
    }
    QVERIFY(libraries.size() >= 4);
    QStringList plugins;
    for (const QString &kind : pluginKinds(systemModules)) {
        QVERIFY(QDir().mkpath(real + "/plugins/" + kind));
        const QDir from(sysPlugins + '/' + kind);
        for (const QString &file : from.entryList({"*.so"}, QDir::Files)) {
            QVERIFY(QFile::copy(from.filePath(file), real + "/plugins/" + kind + '/' + file));
            plugins << real + "/plugins/" + kind + '/' + file;
        }
    }
    // The installer's run-paths.
    QVERIFY(runTool("patchelf", QStringList{"--set-rpath", "$ORIGIN"} + libraries));
    QVERIFY(runTool("patchelf", QStringList{"--set-rpath", "$ORIGIN/../../lib"} + plugins));

    // The copied QtCore knows nothing of this installation: the plugins come
    // from the environment while Update runs the program.
    qputenv("QT_PLUGIN_PATH", (qt + "/plugins").toUtf8());
    QStringList binRows, pluginRows;
    deploy(app, qt + "/lib", qt + "/plugins", "<ExeDir>/../deploy/<BaseName>", binRows,
           pluginRows);
    qunsetenv("QT_PLUGIN_PATH");
    if (QTest::currentTestFailed())
        return;
    QStringList expectedBin = libraries;
    expectedBin.sort();
    binRows.sort();
    QCOMPARE(binRows, expectedBin); // the kernel's real paths, fields through a link
    QVERIFY(pluginRows.contains(real + "/plugins/imageformats/libqgif.so"));

    const QString deployed = root + "/deploy/" + appName;
    checkFolder(deployed, appName);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!QFileInfo::exists(deployed + "/libQt5Core.so.5.15.8"));
    // The plugins in their folders, though the field went through a link.
    QVERIFY(QFileInfo(deployed + "/platforms/libqxcb.so").isFile());

    // On a machine with only the base system: the system's library folder
    // holds nothing but what Update filed as System.
    QVERIFY(QDir().mkpath(root + "/scratch"));
    startMoved(deployed, root + "/elsewhere/" + appName, appName, hidden, {real + "/plugins"},
               qt + "/lib", qt + "/plugins", baseSystemOnly(systemRows, root + "/scratch"));
}

void TestDeployAlone::distributionQt()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    QDir::setCurrent(root);
    const QString appName = "alone-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + appName;
    QVERIFY(copyTestProgram(app));

    QStringList binRows, pluginRows;
    deploy(app, sysLib, sysPlugins, "<ExeDir>/../deploy/<BaseName>", binRows, pluginRows);
    if (QTest::currentTestFailed())
        return;
    // The plugins lie inside the library folder and are Plugins all the same.
    QVERIFY(pluginRows.contains(sysPlugins + "/platforms/libqxcb.so"));
    QVERIFY(pluginRows.contains(sysPlugins + "/imageformats/libqgif.so"));
    for (const QString &row : binRows)
        QVERIFY2(!row.startsWith(sysPlugins + '/') && !row.endsWith("/libc.so.6"), qPrintable(row));

    const QString deployed = root + "/deploy/" + appName;
    checkFolder(deployed, appName);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo(deployed + "/platforms/libqxcb.so").isFile());
    // The program draws through OpenGL (the xcb GL integration), so the Mesa
    // driver ran in it; what only the driver needs stays with the driver.
    QVERIFY(systemRows.contains(sysLib + "/dri/swrast_dri.so"));
    qint64 size = 0;
    QDirIterator files(deployed, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        size += QFileInfo(file).size();
        const QString name = QFileInfo(file).fileName();
        for (const char *driverOnly : {"libLLVM", "libdrm_", "libz3", "libsensors", "libelf",
                                       "libedit", "libxml2", "libpciaccess", "libxshmfence"})
            QVERIFY2(!name.startsWith(driverOnly), qPrintable(file));
    }
    qInfo("deployed folder: %lld bytes", size);

    // Every Qt library of the system hidden, and its plugins.
    const QStringList hidden = systemQtLibraryFiles();
    QVERIFY(!hidden.isEmpty());
    startMoved(deployed, root + "/elsewhere/" + appName, appName, hidden, {sysPlugins}, sysLib,
               sysPlugins);
}

QTEST_MAIN(TestDeployAlone)
#include "test_deploy_alone.moc"
