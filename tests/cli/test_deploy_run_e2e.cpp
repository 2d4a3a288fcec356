// What vantrell-deploy makes of a run besides the modules: Qt's data and
// translations read from a Qt laid out as the distribution lays it out,
// the other programs a run starts, and data read elsewhere. Real Qt
// programs of the tests' own; the deployed folder is moved and started with
// the sources hidden.

#include "clitest.h"
#include "deployedrun.h"

#include <unistd.h>

class TestDeployRunEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void qtDataAndTranslationsDeployed();
    void generalFoldersOfQtConfRefused_data();
    void generalFoldersOfQtConfRefused();
    void toolsOfAStartScriptNotDeployed();
    void programRunByTheProgramNotDeployed();
    void loaderListingAQtLibraryNotDeployed();
    void checkStartsWithTheArgumentsOfTheRun_data();
    void checkStartsWithTheArgumentsOfTheRun();
};

namespace {

bool writeFiles(const QString &root, const QList<QPair<QString, QByteArray>> &files)
{
    for (const auto &file : files) {
        QDir().mkpath(QFileInfo(root + '/' + file.first).path());
        QFile f(root + '/' + file.first);
        if (!f.open(QIODevice::WriteOnly) || f.write(file.second) != file.second.size())
            return false;
    }
    return true;
}

QJsonObject readJson(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

// The files of a folder, relative to it.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

} // namespace

void TestDeployRunEndToEnd::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
}

// A Qt whose data and translations lie apart from its plugins, as the
// distribution has them (/usr/share/qt5 beside /usr/lib/.../qt5): the
// translation and the resource the program read go to translations/ and
// resources/ of the folder, where its qt.conf makes the deployed Qt look,
// and the list names Qt's folders.
void TestDeployRunEndToEnd::qtDataAndTranslationsDeployed()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString name = "run-probe-" + QString::number(QCoreApplication::applicationPid());
    const QString probe = copyProgram(CLI_QT_PROBE_PATH, root, name);
    QVERIFY(!probe.isEmpty());
    const QString data = root + "/share/qtdata";
    QVERIFY(writeFiles(root, {
        {"build/qt.conf", "[Paths]\nPrefix = " + root.toUtf8() + "/qt\nData = " + data.toUtf8()
                              + "\nTranslations = " + data.toUtf8() + "/translations\n"},
        {"share/qtdata/resources/probe.pak", "probe"},
        // A translation file with no messages: its magic number only.
        {"share/qtdata/translations/probe_de.qm",
         QByteArray::fromHex("3cb86418caef9c95cd211cbf60a1bddd")}}));
    QVERIFY(QDir().mkpath(root + "/qt/plugins"));

    const QString deployed = root + "/deploy/" + name;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", root + "/qt/plugins", "--to", deployed,
                               "--list", root + "/list.json", "--", probe, "--read-data"},
                              120000);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.startsWith("loaded\n"), run.out.constData());
    QVERIFY2(QFileInfo(deployed + "/translations/probe_de.qm").isFile(),
             qPrintable(filesBelow(deployed).join('\n')));
    QVERIFY(QFileInfo(deployed + "/resources/probe.pak").isFile());
    QVERIFY(!run.out.contains("not deployed"));

    const QJsonObject qt = readJson(root + "/list.json").value("qtPaths").toObject();
    QCOMPARE(qt.value("from").toString(), QString("qt.conf"));
    QCOMPARE(qt.value("prefix").toString(), root + "/qt");
    QCOMPARE(qt.value("data").toString(), data);
    QCOMPARE(qt.value("translations").toString(), data + "/translations");
    QCOMPARE(qt.value("libraryExecutables").toString(), root + "/qt/libexec");
    QCOMPARE(qt.value("qmlImports").toString(), root + "/qt/qml");
    QCOMPARE(qt.value("plugins").toString(), root + "/qt/plugins");

    const QString moved = root + "/elsewhere/" + name;
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    QVERIFY(QDir().rename(deployed, moved));
    const DeployedRun alone = runHidden(moved + '/' + name, systemQtLibraryFiles(),
                                        {sysPlugins, root + "/share"}, {"--read-data"});
    QVERIFY(alone.started);
    QVERIFY2(alone.out.contains("loaded"), alone.out.constData());
}

void TestDeployRunEndToEnd::generalFoldersOfQtConfRefused_data()
{
    QTest::addColumn<QString>("folder");    // the program's folder; ~ for HOME
    QTest::addColumn<QByteArray>("qtConf"); // the qt.conf beside it
    QTest::addColumn<QStringList>("read");  // what it reads; ~ for HOME, @ for the test's root
    QTest::addColumn<QString>("refused");   // the folder named as refused
    QTest::newRow("translations in the root")
        << "@/build" << QByteArray("[Paths]\nTranslations = /\n")
        << QStringList{"/etc/hostname", "@/private/key", "~/.config/app/app.conf",
                       "~/notes/plain.txt"}
        << "/";
    QTest::newRow("prefix above the user's bin folder")
        << "~/.local/bin" << QByteArray("[Paths]\nPrefix = ..\n")
        << QStringList{"~/.local/share/keyrings/login.keyring", "~/.local/share/notes/plain.txt"}
        << "~/.local";
}

// Qt's data and translations folders taken from a program's qt.conf that
// are general folders of the system or the user's home: one line refuses
// them, and nothing the program read there (a file of the system, of the
// user's settings, or one the user alone may read) comes into the folder.
void TestDeployRunEndToEnd::generalFoldersOfQtConfRefused()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, qtConf);
    QFETCH(QStringList, read);
    QFETCH(QString, refused);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString home = root + "/home";
    const auto expand = [&](QString path) {
        if (path.startsWith('~'))
            return home + path.mid(1);
        if (path.startsWith('@'))
            return root + path.mid(1);
        return path;
    };
    const QString programFolder = expand(folder);
    QVERIFY(QDir().mkpath(programFolder));
    const QString probe = programFolder + "/probe";
    QVERIFY(QFile::copy(CLI_QT_PROBE_PATH, probe));
    QVERIFY(writeFiles(programFolder, {{"qt.conf", qtConf}}));
    QStringList files;
    for (const QString &path : read) {
        const QString file = expand(path);
        files << file;
        if (file.startsWith(root)) {
            QVERIFY(writeFiles("/", {{file, "private"}}));
            // The user's own files and keys: for the user alone.
            if (file.contains("private") || file.contains("keyring"))
                QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner));
        }
    }
    QVERIFY(QFileInfo(files.first()).isReadable());

    const QString deployed = root + "/deploy";
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    cli.setProcessEnvironment(environment);
    startCli(cli, QStringList{"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--",
                              probe, "--read-files"}
                      + files);
    const CliRun run = finishCli(cli, 120000);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.startsWith("read " + QByteArray::number(files.size()) + '\n'),
             run.out.constData());
    QStringList there = filesBelow(deployed);
    QVERIFY2(there.contains("probe"), qPrintable(there.join('\n')));
    for (const QString &file : files)
        for (const QString &name : there)
            QVERIFY2(QFileInfo(name).fileName() != QFileInfo(file).fileName(),
                     qPrintable(name + " deployed"));
    QVERIFY2(!QFileInfo::exists(deployed + "/translations")
                 && !QFileInfo::exists(deployed + "/share"),
             qPrintable(there.join('\n')));
    QVERIFY2(run.out.contains(" folder " + expand(refused).toUtf8()
                              + " is a general folder of the system or the home"),
             run.out.constData());
}

// A start script that makes a folder and reads data of the program's own
// before it runs the program: mkdir is named, not deployed; the data gives
// one line with the number of files, and the same in the list.
void TestDeployRunEndToEnd::toolsOfAStartScriptNotDeployed()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString appName = "run-script-" + QString::number(QCoreApplication::applicationPid());
    const QString app = copyProgram(CLI_E2E_APP_PATH, root, appName);
    QVERIFY(!app.isEmpty());
    QVERIFY(writeFiles(root, {{"gamedata/a.dat", "a"}, {"gamedata/b.dat", "b"},
                              {"gamedata/levels/c.dat", "c"}}));
    const QString script = root + "/build/start.sh";
    QVERIFY(writeFiles(root, {{"build/start.sh",
                               "#!/bin/sh\nmkdir -p " + shellQuoted(root + "/made").toUtf8()
                                   + "\ncat " + shellQuoted(root + "/gamedata").toUtf8() + "/*.dat "
                                   + shellQuoted(root + "/gamedata/levels/c.dat").toUtf8()
                                   + " > /dev/null\nexec " + shellQuoted(app).toUtf8() + " \"$@\"\n"}}));
    QFile::setPermissions(script, QFile::permissions(app));

    const QString deployed = root + "/deploy/" + appName;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--list",
                               root + "/list.json", "--", script, "--late", "--quit"},
                              120000);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(run.out.contains(script.toUtf8() + " is a script: deployed " + app.toUtf8()
                              + " as the executable"),
             run.out.constData());
    const QString mkdir = QFileInfo(QStandardPaths::findExecutable("mkdir")).canonicalFilePath();
    QVERIFY2(run.out.contains("programs of the run that did not load Qt, not deployed: "
                              + mkdir.toUtf8()),
             run.out.constData());
    QVERIFY(!QFileInfo::exists(deployed + "/mkdir"));
    QVERIFY(!QFileInfo::exists(deployed + "/libexec/mkdir"));
    QVERIFY2(run.out.contains("executables: " + app.toUtf8() + '\n'), run.out.constData());
    QVERIFY2(run.out.contains("read 3 files below " + root.toUtf8() + "/gamedata; not deployed\n")
                 || run.out.contains("read 2 files below " + root.toUtf8() + "/gamedata; not deployed\n"),
             run.out.constData());
    QVERIFY(!QFileInfo::exists(deployed + "/a.dat"));
    QVERIFY(QFileInfo(deployed + '/' + appName).isFile());

    const QJsonArray reads = readJson(root + "/list.json").value("dataRead").toArray();
    int files = 0;
    for (const QJsonValue &read : reads)
        if (read.toObject().value("folder").toString().startsWith(root + "/gamedata"))
            files += read.toObject().value("files").toInt();
    QCOMPARE(files, 3);
    for (const QJsonValue &m : readJson(root + "/list.json").value("modules").toArray())
        QVERIFY2(m.toObject().value("path").toString() != mkdir, qPrintable(mkdir));
}

// A Qt program that runs ls: ls is named, and neither deployed as a helper
// nor as a module.
void TestDeployRunEndToEnd::programRunByTheProgramNotDeployed()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString name = "run-probe-" + QString::number(QCoreApplication::applicationPid());
    const QString probe = copyProgram(CLI_QT_PROBE_PATH, root, name);
    QVERIFY(!probe.isEmpty());
    const QString ls = QFileInfo(QStandardPaths::findExecutable("ls")).canonicalFilePath();
    QVERIFY(QFile::link(ls, root + "/build/lister"));

    const QString deployed = root + "/deploy/" + name;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--",
                               probe, "--helper", "lister"},
                              120000);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("programs of the run that did not load Qt, not deployed: " + ls.toUtf8()),
             run.out.constData());
    QVERIFY2(run.out.contains("executables: " + probe.toUtf8() + '\n'), run.out.constData());
    const QStringList files = filesBelow(deployed);
    QVERIFY2(!files.contains("ls") && !files.contains("libexec/ls") && !files.contains("lister"),
             qPrintable(files.join('\n')));
}

// A Qt program that runs ldd on a Qt library: the dynamic loader maps that
// library's Qt while it lists it, and is no Qt program of the run.
void TestDeployRunEndToEnd::loaderListingAQtLibraryNotDeployed()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString name = "run-probe-" + QString::number(QCoreApplication::applicationPid());
    const QString probe = copyProgram(CLI_QT_PROBE_PATH, root, name);
    QVERIFY(!probe.isEmpty());
    const QString ldd = QStandardPaths::findExecutable("ldd");
    QVERIFY(!ldd.isEmpty());
    QVERIFY(QFile::link(ldd, root + "/build/lister"));

    const QString deployed = root + "/deploy/" + name;
    const CliRun run = runCli({"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--",
                               probe, "--helper", "lister", sysLib + "/libQt5Widgets.so.5"},
                              120000);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("executables: " + probe.toUtf8() + '\n'), run.out.constData());
    for (const QString &file : filesBelow(deployed))
        QVERIFY2(!QFileInfo(file).fileName().startsWith("ld-linux"), qPrintable(file));
}

void TestDeployRunEndToEnd::checkStartsWithTheArgumentsOfTheRun_data()
{
    QTest::addColumn<QByteArray>("runs");    // the script's last line
    QTest::addColumn<bool>("givePicture");   // the picture given to the script
    QTest::addColumn<QByteArray>("started"); // the line's end, PICTURE for it; empty: no line
    const QByteArray asRun = " with the arguments it ran with in the deployment's run: \"PICTURE\"";
    QTest::newRow("exec, nothing given") << QByteArray("exec VIEWER \"$@\"") << false << asRun;
    QTest::newRow("as its child, nothing given") << QByteArray("VIEWER \"$@\"") << false << asRun;
    QTest::newRow("exec, the picture given") << QByteArray("exec VIEWER \"$@\"") << true << QByteArray();
    QTest::newRow("what it is given dropped")
        << QByteArray("exec VIEWER") << true
        << QByteArray(" without arguments, as it ran in the deployment's run");
}

// A start script that gives its viewer a picture when it is given none: the
// deployed viewer, which only opening the picture makes load the GIF
// plugin, is checked with the picture the script gave it, and one line says
// so; given what the script passes on, the check needs no such line.
void TestDeployRunEndToEnd::checkStartsWithTheArgumentsOfTheRun()
{
    QFETCH(QByteArray, runs);
    QFETCH(bool, givePicture);
    QFETCH(QByteArray, started);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString name = "viewer-" + QString::number(QCoreApplication::applicationPid());
    QVERIFY(!copyProgram(CLI_PICTURE_APP_PATH, root, name).isEmpty());
    const QString picture = root + "/build/my picture.gif";
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff, 0xff,
        0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    QVERIFY(writeFiles(root, {{"build/my picture.gif", QByteArray(reinterpret_cast<const char *>(gif),
                                                                   int(sizeof gif))},
                              {"build/start.sh", "#!/bin/sh\n[ $# -eq 0 ] && set -- \"$(dirname \"$0\")/my "
                                                 "picture.gif\"\n"
                                                     + runs.replace("VIEWER", "\"$(dirname \"$0\")/"
                                                                             + name.toUtf8() + '"')
                                                     + '\n'}}));
    const QString script = root + "/build/start.sh";
    QFile::setPermissions(script, QFile::permissions(CLI_PICTURE_APP_PATH));

    const QString deployed = root + "/deploy/" + name;
    QStringList arguments{"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--timeout", "3",
                          "--verify", "--", script};
    if (givePicture)
        arguments << picture;
    const CliRun run = runCli(arguments, 120000);
    const QByteArray shown = "status " + QByteArray::number(run.status) + "\n" + run.out + run.err;
    QVERIFY2(run.status == 0, shown.constData());
    QVERIFY2(run.out.contains("verify: ran alone on X11"), shown.constData());
    // The check's run loaded what the deployment's run did: it ended the
    // viewer then, without waiting for the time limit.
    QVERIFY2(!run.out.contains("was not loaded") && !run.out.contains("verify: waited "),
             shown.constData());
    if (started.isEmpty())
        QVERIFY2(!run.out.contains("verify: started "), shown.constData());
    else
        QVERIFY2(run.out.contains("verify: started " + deployed.toUtf8() + '/' + name.toUtf8()
                                  + started.replace("PICTURE", picture.toUtf8()) + '\n'),
                 shown.constData());
}

QTEST_MAIN(TestDeployRunEndToEnd)
#include "test_deploy_run_e2e.moc"
