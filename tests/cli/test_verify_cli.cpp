// vantrell-deploy's check of a folder and its summary, run as a build script
// runs them, on the watch target and a Qt installation of the test's own.

#include "clitest.h"
#include "exitcodes.h"

#include <QtTest>

namespace {

CliRun runWith(const QStringList &arguments, const QProcessEnvironment &environment,
               int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    startCli(process, arguments);
    return finishCli(process, timeoutMs);
}

QByteArray shownRun(const CliRun &run)
{
    return "status " + QByteArray::number(run.status) + "\nout:\n" + run.out + "\nerr:\n" + run.err;
}

} // namespace

class TestVerifyCli : public QObject
{
    Q_OBJECT
private slots:
    void summaryAddsUp_data();
    void summaryAddsUp();
    void noDisplay_data();
    void noDisplay();
    void expectedFileNotThereFailsAtOnce();
};

void TestVerifyCli::summaryAddsUp_data()
{
    QTest::addColumn<QStringList>("check");
    QTest::newRow("the default groups") << QStringList{};
    QTest::newRow("with the executable's group") << QStringList{"--check", "Other"};
}

// The executable and a plugin: two files, whether the executable's group is
// checked or not, copied once, then found there.
void TestVerifyCli::summaryAddsUp()
{
    QFETCH(QStringList, check);
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QStringList arguments = QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to",
                                              tmp.path() + "/dest"}
        + check + QStringList{"--", WATCH_TARGET_PATH, "late", "500", qt.plugin, "0"};
    const CliRun first = runCli(arguments);
    QVERIFY2(first.status == 0, shownRun(first).constData());
    QVERIFY2(first.out.contains(" 2 checked: 2 copied, 0 already there, 0 failed"), shownRun(first).constData());
    const CliRun second = runCli(arguments);
    QVERIFY2(second.status == 0, shownRun(second).constData());
    QVERIFY2(second.out.contains(" 2 checked: 0 copied, 2 already there, 0 failed"),
             shownRun(second).constData());
}

void TestVerifyCli::noDisplay_data()
{
    QTest::addColumn<QString>("display"); // empty: none set
    QTest::newRow("DISPLAY not set") << QString();
    QTest::newRow("a display that is not there") << QStringLiteral(":4242");
}

// The machine's fault, not the folder's: exit 4 with its line, and the
// program is never started.
void TestVerifyCli::noDisplay()
{
    QFETCH(QString, display);
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(WATCH_TARGET_PATH, folder + "/watch_target"));
    QFile::setPermissions(folder + "/watch_target", QFile::permissions(WATCH_TARGET_PATH));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    const CliRun run = runWith({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--",
                                folder + "/watch_target", "late", "500", qt.plugin, "0"},
                               environment);
    QVERIFY2(run.status == int(ExitWatchFailed), shownRun(run).constData());
    QVERIFY2(run.err == "vantrell-deploy: verify: no display to start " + folder.toLocal8Bit()
                 + "/watch_target on\n",
             shownRun(run).constData());
    QVERIFY2(!run.out.contains("ready"), shownRun(run).constData());
}

// A plugin of the list that the folder lacks can never be loaded: no wait
// for it, whatever the limit.
void TestVerifyCli::expectedFileNotThereFailsAtOnce()
{
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    const QString list = tmp.path() + "/list.json";
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--list", list,
                                    "--", WATCH_TARGET_PATH, "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString plugin = folder + "/imageformats/libwatchplugin.so";
    QVERIFY(QFile::remove(plugin));

    QElapsedTimer clock;
    clock.start();
    const CliRun run = runCli({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--timeout", "60",
                               "--expect", list, "--", folder + "/watch_target", "late", "600000", plugin});
    QVERIFY2(run.status == int(ExitNotAlone), shownRun(run).constData());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    QVERIFY2(run.err.contains("vantrell-deploy: verify: " + plugin.toLocal8Bit() + " is missing from the folder"),
             shownRun(run).constData());
}

QTEST_GUILESS_MAIN(TestVerifyCli)
#include "test_verify_cli.moc"
