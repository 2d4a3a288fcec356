// A Qt program that plays through libVLC, deployed by vantrell-deploy, starts
// by itself on Linux: libVLC reads the options of all its plugins from the
// index of its plugin folder (vlc/plugins/plugins.dat), though the run loads
// only a few of them, so the folder holds libVLC's plugin folder whole, at
// its place beside the deployed libvlccore (which looks for vlc/plugins
// beside itself), with the index, each file keeping its source's time (the
// index names the plugins by time and size). Moved and started with an
// empty environment in a mount namespace where the system's Qt, its libVLC
// and libVLC's folder are hidden, it makes its player without a line of an
// option that does not exist or of a stale index, with plugins from the
// folder; and the check of the moved folder passes. A program named vlc,
// like the folder libvlccore needs beside itself, gets the prefix layout:
// the program in bin/, libVLC and its plugin folder in lib/.

#include "deployedrun.h"
#include "testutil.h"

#include <QtTest>

#include <unistd.h>

class TestDeployVlcAlone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void playsAlone_data();
    void playsAlone();
};

namespace {

const QString vlcFolder = sysLib + "/vlc";
const QString vlcPlugins = vlcFolder + "/plugins";

// The system's libVLC libraries as real files, their links left out.
QStringList systemVlcFiles()
{
    QStringList files;
    QDirIterator it(sysLib, {"libvlc*.so.*"}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!QFileInfo(file).isSymLink())
            files << file;
    }
    return files;
}

// Every file below folder, relative to it.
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

void TestDeployVlcAlone::initTestCase()
{
    if (QByteArray(VLC_APP_PATH).isEmpty())
        QSKIP("libVLC is not installed (libvlc-dev)");
    if (!QFileInfo(vlcPlugins + "/plugins.dat").isFile())
        QSKIP("libVLC's plugins and their index are not installed (vlc-plugin-base, libvlc-bin)");
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
}

void TestDeployVlcAlone::playsAlone_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bin"); // the program's folder below the destination
    QTest::addColumn<QString>("lib"); // libVLC's

    QTest::newRow("flat") << "vlc-" + QString::number(QCoreApplication::applicationPid()) << ""
                          << "";
    QTest::newRow("named like libVLC's folder") << "vlc" << "bin/" << "lib/";
}

void TestDeployVlcAlone::playsAlone()
{
    QFETCH(QString, name);
    QFETCH(QString, bin);
    QFETCH(QString, lib);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString app = root + "/build/" + name;
    QVERIFY(QDir().mkpath(root + "/build") && QFile::copy(VLC_APP_PATH, app)
            && QFile::setPermissions(app, QFile::permissions(VLC_APP_PATH)));

    // The program stays until the time limit ends it: the watch reads what
    // libVLC loaded while it lives.
    const QString deployed = root + "/deploy/" + name;
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    cli.setProcessEnvironment(environment);
    cli.start(DEPLOY_CLI_PATH, {"--bin", sysLib, "--plugins", sysPlugins, "--timeout", "5", "--to",
                                deployed, "--", app, "--stay"});
    QVERIFY(cli.waitForFinished(180000));
    const QByteArray out = cli.readAllStandardOutput() + cli.readAllStandardError();
    QVERIFY2(cli.exitStatus() == QProcess::NormalExit && cli.exitCode() == 0, out.constData());
    QVERIFY2(out.contains("loaded"), out.constData());
    const QByteArray chosen = "layout prefix chosen: " + name.toUtf8()
        + " is named like the folder vlc its library libvlccore.so.9 needs beside it";
    QVERIFY2(out.contains(chosen) == !bin.isEmpty(), out.constData());

    // libVLC's plugin folder whole beside libvlccore, with its index, each
    // file with its source's time and size.
    const QStringList expected = filesBelow(vlcPlugins);
    QVERIFY2(QFileInfo(deployed + '/' + lib + "libvlccore.so.9").isFile(), out.constData());
    QVERIFY2(QFileInfo(deployed + '/' + bin + name).isFile(), out.constData());
    QCOMPARE(filesBelow(deployed + '/' + lib + "vlc/plugins"), expected);
    QVERIFY(expected.contains("plugins.dat"));
    for (const QString &file : expected) {
        const QFileInfo source(vlcPlugins + '/' + file), copy(deployed + '/' + lib + "vlc/plugins/" + file);
        QVERIFY2(copy.lastModified() == source.lastModified() && copy.size() == source.size(),
                 qPrintable(file));
    }
    const QByteArray line = "plugin folder " + vlcPlugins.toUtf8()
        + " deployed whole to " + lib.toUtf8() + "vlc/plugins: " + QByteArray::number(expected.size()) + " files, with its index plugins.dat";
    QVERIFY2(out.contains(line), out.constData());

    const QString moved = root + "/elsewhere/" + name;
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    QVERIFY(QDir().rename(deployed, moved));
    const DeployedRun alone =
        runHidden(moved + '/' + bin + name, systemQtLibraryFiles() + systemVlcFiles(),
                  {sysPlugins, vlcFolder}, {"--stay"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("loaded"), alone.out.constData());
    QVERIFY2(!alone.out.contains("does not exist"), alone.out.constData());
    QVERIFY2(!alone.out.contains("generic error"), alone.out.constData());
    QVERIFY2(!alone.out.contains("stale plugins cache"), alone.out.constData());
    bool pluginFromFolder = false;
    for (const QString &path : alone.loaded) {
        const QString file = QFileInfo(path).fileName();
        if (file.startsWith("libQt5") || file.startsWith("libvlc"))
            QVERIFY2(path.startsWith(moved + '/'), qPrintable(path));
        pluginFromFolder = pluginFromFolder || path.startsWith(moved + '/' + lib + "vlc/plugins/");
    }
    QVERIFY2(pluginFromFolder, qPrintable(alone.loaded.join('\n')));

    // The check of the moved folder passes: reading its index, libVLC
    // loads no plugin whose libraries the folder lacks.
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + '/' + bin + name, sysLib, sysPlugins, {"--stay"});
}

QTEST_MAIN(TestDeployVlcAlone)
#include "test_deploy_vlc_alone.moc"
