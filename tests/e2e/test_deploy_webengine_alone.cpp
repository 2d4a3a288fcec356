// A Qt WebEngine Widgets program deployed from the distribution's Qt, by
// vantrell-deploy and by the window's Update and Copy, starts by itself on
// Linux: its page's script sets the window's title. The run reads none of Qt
// WebEngine's locales, and the window sees none of its helper's and
// resource files, yet they are deployed. The folder is moved and
// started with an empty environment in a mount namespace where every folder
// of the system's Qt is hidden (its libQt5* libraries, .../qt5/ with the
// plugins and the helper, /usr/share/qt5 with the resources and locales):
// the title shows, and every Qt file it maps comes from the folder.

#include "deployedrun.h"
#include "elfdynamic.h"
#include "probe.h"
#include "testutil.h"

#include <QtTest>

#include <unistd.h>

class TestDeployWebEngineAlone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void pageShowsAlone_data();
    void pageShowsAlone();
};

namespace {

const QString sysQt = sysLib + "/qt5";
const QString sysQtData = QStringLiteral("/usr/share/qt5");

QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

void TestDeployWebEngineAlone::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
    QVERIFY(QFileInfo(sysQt + "/libexec/QtWebEngineProcess").isFile());
}

void TestDeployWebEngineAlone::pageShowsAlone_data()
{
    QTest::addColumn<bool>("byWindow");
    QTest::addColumn<bool>("installerQt");
    QTest::newRow("vantrell-deploy") << false << false;
    QTest::newRow("window") << true << false;
    QTest::newRow("installer's layout, vantrell-deploy") << false << true;
    QTest::newRow("installer's layout, window") << true << true;
}

void TestDeployWebEngineAlone::pageShowsAlone()
{
    QFETCH(bool, byWindow);
    QFETCH(bool, installerQt);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString name = "webengine-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + name;
    QVERIFY(QDir().mkpath(root + "/build"));
    QVERIFY(QFile::copy(WEBENGINE_APP_PATH, app));
    QVERIFY(QFile::setPermissions(app, QFile::permissions(WEBENGINE_APP_PATH)));
    const QString page = root + "/page/index.html";
    QVERIFY(QDir().mkpath(root + "/page"));
    {
        QFile f(page);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html><head><title>first</title></head><body>page<script>"
                "document.title = 'set by script ' + (6 * 7);</script></body></html>\n");
    }

    const QString deployed = root + "/deploy/" + name;
    QVERIFY(QDir().mkpath(root + "/home"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root + "/home");
    QString bin = sysLib, plugins = sysQt + "/plugins";
    QStringList hiddenFolders{sysQt, sysQtData};
    if (installerQt) {
        // The Qt the program loads, laid out below one prefix as the
        // installer lays it out (resources/ and translations/ beside lib/),
        // made of the distribution's files; a qt.conf beside the program
        // names it, as the prefix built into a kit's QtCore would.
        QProcess probe;
        probe.setProcessEnvironment(environment);
        probe.start(app, {page, "--stay"});
        QByteArray said;
        while (!said.contains("loaded") && probe.waitForReadyRead(60000))
            said += probe.readAllStandardOutput();
        const QStringList loaded = modulesOf(probe.processId());
        probe.kill();
        probe.waitForFinished();
        QVERIFY2(said.contains("loaded"), said.constData());
        const QString qt = root + "/Qt/5.15/gcc_64";
        for (const QString &path : loaded) {
            const QString file = QFileInfo(path).fileName();
            QString target;
            if (file.startsWith("libQt5") && path.startsWith(sysLib + '/'))
                target = qt + "/lib/" + elfSoname(path);
            else if (path.startsWith(sysQt + "/plugins/"))
                target = qt + "/plugins/" + path.mid(sysQt.size() + 9);
            if (target.isEmpty())
                continue;
            QVERIFY(QDir().mkpath(QFileInfo(target).path()));
            QVERIFY(QFile::copy(path, target));
        }
        QVERIFY(QFileInfo(qt + "/lib/libQt5WebEngineCore.so.5").isFile());
        QVERIFY(QDir().mkpath(qt + "/libexec"));
        QVERIFY(QFile::copy(sysQt + "/libexec/QtWebEngineProcess", qt + "/libexec/QtWebEngineProcess"));
        QVERIFY(QFile::setPermissions(qt + "/libexec/QtWebEngineProcess",
                                      QFile::permissions(sysQt + "/libexec/QtWebEngineProcess")));
        QProcess copy;
        copy.start("cp", {"-r", sysQtData + "/resources", qt + "/resources"});
        QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
        QVERIFY(QDir().mkpath(qt + "/translations"));
        copy.start("cp", {"-r", sysQtData + "/translations/qtwebengine_locales", qt + "/translations/"});
        QVERIFY(copy.waitForFinished() && copy.exitCode() == 0);
        QFile conf(root + "/build/qt.conf");
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Paths]\nPrefix = " + qt.toUtf8() + "\n");
        conf.close();
        bin = qt + "/lib";
        plugins = qt + "/plugins";
        hiddenFolders << root + "/Qt";
    }
    QByteArray out;
    if (byWindow) {
        // The program runs; the window's Update finds it by name and sees
        // one moment of its main process, then Copy.
        QProcess running;
        running.setProcessEnvironment(environment);
        running.start(app, {page, "--stay"});
        QVERIFY(running.waitForStarted(10000));
        while (!out.contains("loaded") && running.waitForReadyRead(60000))
            out += running.readAllStandardOutput();
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(root + "/build"));
        QStringList lines;
        {
            MyWidget w;
            Ui::Form *ui = MyWidgetProbe::ui(w);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            typeFields(ui, app, bin, plugins, deployed);
            QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
            const int before = ui->listWidget->count();
            QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
            for (int i = before; i < ui->listWidget->count(); ++i)
                lines << ui->listWidget->item(i)->text();
        }
        QDir::setCurrent(current);
        running.kill();
        running.waitForFinished();
        // The locales' weight, where the module list went, then the closing
        // line: nothing failed. Qt's translations and the plugins added by
        // module go along with their own notes.
        lines.erase(std::remove_if(lines.begin(), lines.end(),
                                   [](const QString &l) {
                                   return l.startsWith("Qt translations: ")
                                       || l.startsWith("plugins by module: ");
                               }),
                    lines.end());
        QVERIFY2(lines.size() == 3 && lines.first().startsWith("Qt WebEngine locales: ")
                     && onlyCopyListAndClosingLine(lines.mid(1)),
                 qPrintable(lines.join('\n')));
        out += lines.first().toUtf8();
    } else {
        QProcess cli;
        cli.setProcessEnvironment(environment);
        cli.start(DEPLOY_CLI_PATH, {"--bin", bin, "--plugins", plugins, "--to", deployed,
                                    "--timeout", "120", "--", app, page});
        QVERIFY(cli.waitForFinished(300000));
        out = cli.readAllStandardOutput();
        const QByteArray err = cli.readAllStandardError();
        QVERIFY2(cli.exitCode() == 0 || cli.exitCode() == 3, err.constData());
    }
    QVERIFY2(out.contains("title: set by script 42\n"), out.constData());

    const QStringList files = filesBelow(deployed);
    QVERIFY2(files.contains("libexec/QtWebEngineProcess"), qPrintable(files.join('\n')));
    QVERIFY(QFileInfo(deployed + "/libexec/qt.conf").isFile());
    QVERIFY(files.contains("resources/qtwebengine_resources.pak"));
    QVERIFY(files.contains("resources/qtwebengine_devtools_resources.pak"));
    QVERIFY(files.contains("translations/qtwebengine_locales/de.pak"));
    QVERIFY(files.contains("translations/qtwebengine_locales/en-US.pak"));
    QVERIFY(!files.contains("QtWebEngineProcess"));
    QVERIFY2(out.contains("Qt WebEngine locales: "), out.constData());

    const QString moved = root + "/elsewhere/" + name;
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    QVERIFY(QDir().rename(deployed, moved));
    const DeployedRun alone =
        runHidden(moved + '/' + name, systemQtLibraryFiles(), hiddenFolders, {page, "--stay"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("title: set by script 42\n"), alone.out.constData());
    QVERIFY(!alone.loaded.isEmpty());
    for (const QString &path : alone.loaded) {
        if (QFileInfo(path).fileName().startsWith("libQt5") || path.contains("/qt5/")
            || path.contains("qtwebengine"))
            QVERIFY2(path.startsWith(moved + '/'), qPrintable(path));
    }
    QVERIFY(alone.loaded.contains(moved + "/libQt5WebEngineCore.so.5"));

    // vantrell-deploy's own check agrees, and fails the folder once the
    // resources are taken out (the program would crash without them).
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + '/' + name, bin, plugins, {page});
    if (byWindow || installerQt)
        return;
    QVERIFY(QDir().rename(moved + "/resources", root + "/resources-out"));
    QProcess verify;
    verify.setProcessEnvironment(environment);
    verify.start(DEPLOY_CLI_PATH, {"--verify-only", "--bin", bin, "--plugins", plugins, "--timeout",
                                   "60", "--", moved + '/' + name, page});
    QVERIFY(verify.waitForFinished(120000));
    const QByteArray said = verify.readAllStandardOutput() + verify.readAllStandardError();
    QVERIFY2(verify.exitCode() == 5, said.constData());
    QVERIFY2(said.contains("resources/qtwebengine_resources.pak"), said.constData());
}

QTEST_MAIN(TestDeployWebEngineAlone)
#include "test_deploy_webengine_alone.moc"
