// The check keeps in sight what the system's own modules need: a program
// that draws through Mesa's software driver (whose libLLVM needs libxml2)
// and opens libxslt.so.1 (which needs libxml2 as well) once its window has
// drawn is deployed with --verify on the distribution's Qt. The folder
// holds libxml2 for libxslt; the check leaves the system's libxml2 in sight
// for the driver, which loads it first, and passes.

#include "deployedrun.h"

#include <QtTest>

#include <unistd.h>

class TestVerifySystemNeeds : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void driverKeepsWhatItNeeds();
};

void TestVerifySystemNeeds::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("the check runs the program in a mount namespace of its own (the tests run as root in CI)");
    if (!QFileInfo::exists(sysLib + "/libxslt.so.1"))
        QSKIP("libxslt1.1 is not installed");
}

void TestVerifySystemNeeds::driverKeepsWhatItNeeds()
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString app = root + "/build/glxslt";
    QVERIFY(QDir().mkpath(root + "/build"));
    QVERIFY(QFile::copy(GL_XSLT_APP_PATH, app));
    QVERIFY(QFile::setPermissions(app, QFile::permissions(GL_XSLT_APP_PATH)));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", root);
    QProcess cli;
    cli.setProcessEnvironment(environment);
    const QString deployed = root + "/deploy";
    cli.start(DEPLOY_CLI_PATH, {"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--timeout", "15",
                                "--verify", "--", app});
    QVERIFY(cli.waitForFinished(180000));
    const QByteArray out = cli.readAllStandardOutput() + cli.readAllStandardError();
    // The deployment brought libxslt and what it needs; the driver stayed.
    QVERIFY2(QFileInfo(deployed + "/libxslt.so.1").isFile(), out.constData());
    QVERIFY2(QFileInfo(deployed + "/libxml2.so.2").isFile(), out.constData());
    QVERIFY2(!QFileInfo::exists(deployed + "/libLLVM-15.so.1"), out.constData());
    QVERIFY2(cli.exitCode() == 0, out.constData());
    QVERIFY2(out.contains("verify: ran alone on X11"), out.constData());
    QVERIFY2(!out.contains("MESA-LOADER") && !out.contains("file too short"), out.constData());
    // The check's run drew and opened libxslt from the folder, as the
    // deployment's run did: it took no other path, and waited for nothing.
    QVERIFY2(!out.contains("took another path") && !out.contains("that the run did not load"),
             out.constData());
    QVERIFY2(out.contains("libxml2.so.2.9.14 was loaded from the system's folder, where the check left it")
                 || !out.contains("libxml2"),
             out.constData());
}

QTEST_GUILESS_MAIN(TestVerifySystemNeeds)
#include "test_verify_system_needs.moc"
