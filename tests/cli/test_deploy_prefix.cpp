// A program that finds its own data and module beside its executable
// (../share/NAME/, ../lib*/NAME/), installed into a prefix of the test's
// own and deployed from there: with the prefix layout, chosen by itself or
// asked for, the moved folder runs alone with the prefix gone and the check
// passes it; with the flat layout it can not find them.

#include "clitest.h"
#include "deployedrun.h"
#include "platform.h"

#include <unistd.h>

class TestDeployPrefix : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void layouts_data();
    void layouts();
};

namespace {

const QString appName = QStringLiteral("prefix_app");

// The program installed as root/inst/bin/NAME, its data in
// inst/share/NAME/data.txt, its module in inst/lib/NAME/; the program's path,
// empty on failure.
QString install(const QString &root)
{
    const QString inst = root + "/inst";
    for (const QString &folder : {QString("/bin"), "/share/" + appName, "/lib/" + appName})
        if (!QDir().mkpath(inst + folder))
            return {};
    const QString program = inst + "/bin/" + appName;
    if (!QFile::copy(PREFIX_APP_PATH, program)
        || !QFile::copy(PREFIX_MODULE_PATH, inst + "/lib/" + appName + "/libprefixmodule.so"))
        return {};
    QFile::setPermissions(program, QFile::permissions(PREFIX_APP_PATH));
    QFile data(inst + "/share/" + appName + "/data.txt");
    if (!data.open(QIODevice::WriteOnly) || data.write("hello\n") != 6)
        return {};
    return program;
}

} // namespace

void TestDeployPrefix::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY(!QStandardPaths::findExecutable("unshare").isEmpty());
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
}

void TestDeployPrefix::layouts_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("prefix");  // the folder is laid out as a prefix
    QTest::addColumn<bool>("chosen");  // and the line says it was chosen by itself

    QTest::newRow("chosen by the run") << QStringList() << true << true;
    QTest::newRow("asked for") << QStringList{"--layout", "prefix"} << true << false;
    QTest::newRow("flat asked for") << QStringList{"--layout", "flat"} << false << false;
}

void TestDeployPrefix::layouts()
{
    QFETCH(QStringList, options);
    QFETCH(bool, prefix);
    QFETCH(bool, chosen);
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString program = install(root);
    QVERIFY(!program.isEmpty());

    const QString deployed = root + "/deploy/out";
    // The prefix folder is checked at once, with the prefix it came from in
    // sight but hidden from the check's run.
    if (prefix)
        options << "--verify";
    const CliRun run = runCli(QStringList{"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed}
                                  + options + QStringList{"--", program, "--quit"},
                              120000);
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    QCOMPARE(run.out.contains("layout prefix chosen: " + program.toUtf8()), chosen);
    QJsonParseError error{};
    const QJsonObject list =
        QJsonDocument::fromJson([&] {
            QFile file(deployed + ".json");
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }(), &error).object();
    QCOMPARE(list.value("layout").toString(), QString(prefix ? "prefix" : "flat"));
    const QString inFolder = prefix ? "/bin/" + appName : '/' + appName;
    if (prefix) {
        for (const QString &file : {"/bin/" + appName, QString("/bin/qt.conf"),
                                    QString("/lib/libQt5Core.so.5"),
                                    "/share/" + appName + "/data.txt",
                                    "/lib/" + appName + "/libprefixmodule.so"})
            QVERIFY2(QFileInfo(deployed + file).isFile(), qPrintable(file));
        QFile conf(deployed + "/bin/qt.conf");
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QByteArray text = conf.readAll();
        QVERIFY2(text.contains("Prefix = ..\n") && text.contains("Plugins = plugins\n"),
                 text.constData());
    } else {
        QVERIFY(QFileInfo(deployed + inFolder).isFile());
        QVERIFY(run.out.contains(" below " + root.toUtf8() + "/inst/share/" + appName.toUtf8() + "; not deployed"));
    }

    // Moved, with the prefix it came from gone and the system's Qt hidden.
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    QVERIFY(QDir().rename(deployed, root + "/elsewhere/out"));
    QVERIFY(QDir(root + "/inst").removeRecursively());
    const QString moved = root + "/elsewhere/out";
    const DeployedRun alone = runHidden(moved + inFolder, systemQtLibraryFiles(), {sysPlugins});
    QVERIFY(alone.started);
    if (!prefix) {
        QVERIFY2(alone.out.contains("no data"), alone.out.constData());
        return;
    }
    QVERIFY2(alone.out.contains("loaded data=hello module=42"), alone.out.constData());
    checkVerifiedAlone(DEPLOY_CLI_PATH, moved + inFolder, sysLib, sysPlugins);
}

QTEST_MAIN(TestDeployPrefix)
#include "test_deploy_prefix.moc"
