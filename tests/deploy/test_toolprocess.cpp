// The fix-ups' tool runs: the exit status decides, a tool that outlasts its
// limit is killed and reaped, one that cannot start is a failure. Real
// processes (sh) of the test's own.

#include "toolprocess_linux.h"

#include <QtTest>

#include <cerrno>
#include <csignal>

#include <unistd.h>

class TestToolProcess : public QObject
{
    Q_OBJECT
private slots:
    void exitStatus_data();
    void exitStatus();
    void endedAtTheLimit();
    void earlyStartFinishedLater();
    void childSignalIgnored();
};

void TestToolProcess::exitStatus_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("succeeded");
    QTest::newRow("exit 0") << "/bin/sh" << QStringList{"-c", "exit 0"} << true;
    QTest::newRow("exit 3") << "/bin/sh" << QStringList{"-c", "exit 3"} << false;
    QTest::newRow("killed by a signal") << "/bin/sh" << QStringList{"-c", "kill -TERM $$"} << false;
    QTest::newRow("output thrown away") << "/bin/sh" << QStringList{"-c", "echo out; exit 0"} << true;
    QTest::newRow("no such program") << "/nonexistent/patchelf" << QStringList{} << false;
}

void TestToolProcess::exitStatus()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(bool, succeeded);
    QCOMPARE(runTool(program, arguments, 60000), succeeded);
}

// A tool that does not end within its limit is killed, and nothing of it
// is left running. It runs in its starter's process group.
void TestToolProcess::endedAtTheLimit()
{
    QTemporaryDir tmp;
    const QString pidFile = tmp.filePath("pid");
    ToolProcess tool;
    QVERIFY(tool.start("/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; exec sleep 600"}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 30000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t pid = pid_t(file.readAll().trimmed().toLongLong());
    QVERIFY(pid > 0);
    QCOMPARE(::getpgid(pid), ::getpgrp()); // in the deployment's process group
    QVERIFY(!tool.finish(200));
    errno = 0;
    QCOMPARE(::kill(pid, 0), -1); // reaped: the id names no process of ours
    QCOMPARE(errno, ESRCH);
}

// A tool started early (the executable's fix-up while the rest is copied)
// is waited for later; one dropped unfinished is killed and reaped.
void TestToolProcess::earlyStartFinishedLater()
{
    QTemporaryDir tmp;
    const QString done = tmp.filePath("done");
    ToolProcess tool;
    QVERIFY(tool.start("/bin/sh", {"-c", "touch '" + done + "'"}));
    QVERIFY(tool.finish(60000));
    QVERIFY(QFileInfo::exists(done));
    QVERIFY(!tool.finish(60000)); // nothing left to wait for

    const QString pidFile = tmp.filePath("pid");
    pid_t pid = 0;
    {
        ToolProcess dropped;
        QVERIFY(dropped.start("/bin/sh", {"-c", "echo $$ > '" + pidFile + "'; exec sleep 600"}));
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(pidFile).size() > 0, 30000);
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        pid = pid_t(file.readAll().trimmed().toLongLong());
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, 0), 0);
    }
    errno = 0;
    QCOMPARE(::kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
}

// Started by a parent that ignores SIGCHLD, the kernel would reap the tool
// and its status would be lost: its success must still count.
void TestToolProcess::childSignalIgnored()
{
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    QCOMPARE(::sigaction(SIGCHLD, &ignore, &before), 0);
    const bool ok = runTool("/bin/sh", {"-c", "exit 0"}, 60000);
    const bool failed = runTool("/bin/sh", {"-c", "exit 1"}, 60000);
    ::sigaction(SIGCHLD, &before, nullptr);
    QVERIFY(ok);
    QVERIFY(!failed);
}

QTEST_MAIN(TestToolProcess)
#include "test_toolprocess.moc"
