// vantrell-deploy where its watch can not see the whole run: a program that
// shuts readers out of its memory, and a system that allows no tracing.
// Both must be a line and exit status 4, never a silent, incomplete folder.

#include "clitest.h"
#include "exitcodes.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include <linux/audit.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// How vantrell-deploy is started: as any user is (root's tracing privilege,
// CAP_SYS_PTRACE, reads even a non-dumpable process), and, where tracing is
// refused, under a filter that fails every ptrace call with EPERM, as some
// containers do.
class DeployProcess : public QProcess
{
public:
    bool refuseTracing = false;

protected:
    void setupChildProcess() override
    {
        ::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
        if (!refuseTracing)
            return;
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_ptrace, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
            || ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) != 0)
            ::_exit(99);
    }
};

CliRun runDeploy(DeployProcess &process, const QStringList &arguments)
{
    if (process.refuseTracing) {
        // LeakSanitizer traces its own program at exit: not where tracing
        // is refused (a sanitizer build).
        QProcessEnvironment environment = process.processEnvironment().isEmpty()
            ? QProcessEnvironment::systemEnvironment()
            : process.processEnvironment();
        const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"),
                           (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                               + QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(environment);
    }
    startCli(process, arguments);
    return finishCli(process, 120000);
}

// The ids the watch target printed ("ready PID"), from every process of it.
QList<pid_t> readyIds(const QByteArray &out)
{
    QList<pid_t> ids;
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("ready "))
            ids << pid_t(line.mid(6).toInt());
    return ids;
}

// Gone, or ended and waiting for its parent to notice.
bool ended(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

} // namespace

class TestDeployWatchGaps : public QObject
{
    Q_OBJECT
private slots:
    void nonDumpableProgramIsAFailure();
    void untracedRun_data();
    void untracedRun();
    void checkWithGapsIsNoPass_data();
    void checkWithGapsIsNoPass();
};

// It loads its plugin after making itself non-dumpable: the plugin can not
// be seen, and the run says so and fails, naming the process.
void TestDeployWatchGaps::nonDumpableProgramIsAFailure()
{
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString dest = tmp.path() + QStringLiteral("/dest");
    DeployProcess process;
    const CliRun run = runDeploy(process, {"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--",
                                          WATCH_TARGET_PATH, "nodump", "300", qt.plugin});
    QCOMPARE(run.status, int(ExitWatchFailed));
    const QStringList lines = run.errLines().filter(QStringLiteral("could not be read"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.front().contains(QStringLiteral("watch_target")), qPrintable(lines.front()));
    QVERIFY(!QFile::exists(dest + QStringLiteral("/imageformats/libwatchplugin.so")));
}

void TestDeployWatchGaps::untracedRun_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<int>("status");
    QTest::newRow("a start script: nothing deployed, exit 4") << true << int(ExitWatchFailed);
    QTest::newRow("a program that starts another") << false << int(ExitDeployed);
}

// Tracing refused: one line says the children are not followed, a script
// is a failure (what it runs is unknown), and at the time limit every
// process the program started has ended too.
void TestDeployWatchGaps::untracedRun()
{
    QFETCH(bool, script);
    QFETCH(int, status);
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString dest = tmp.path() + QStringLiteral("/dest");
    QStringList program{QStringLiteral(WATCH_TARGET_PATH), "spawn", WATCH_TARGET_PATH, "late", "600000",
                        qt.plugin};
    if (script) {
        const QString start = tmp.path() + QStringLiteral("/start.sh");
        QFile file(start);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n\"" WATCH_TARGET_PATH "\" late 600000 \"$1\" &\nwait\n");
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
        program = QStringList{start, qt.plugin};
    }
    DeployProcess process;
    process.refuseTracing = true;
    const CliRun run = runDeploy(process, QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest,
                                                      "--timeout", "1", "--"}
                                              + program);
    const QList<pid_t> started = readyIds(run.out);
    // Nothing of the run may outlive the test, whatever it found.
    const auto cleanup = qScopeGuard([&] {
        for (const pid_t pid : started)
            if (!ended(pid))
                ::kill(pid, SIGKILL);
    });
    QVERIFY2(run.status == status, run.err.constData());
    QVERIFY(!started.isEmpty());
    for (const pid_t pid : started)
        QTRY_VERIFY_WITH_TIMEOUT(ended(pid), 10000);
    if (script) {
        QCOMPARE(run.errLines().filter(QStringLiteral("is a script and tracing is not allowed")).size(), 1);
        QVERIFY(!QDir(dest).exists());
    } else {
        QVERIFY2(run.out.contains("child processes are not followed"), run.out.constData());
    }
}

void TestDeployWatchGaps::checkWithGapsIsNoPass_data()
{
    QTest::addColumn<bool>("refuseTracing");
    QTest::addColumn<QString>("line");
    QTest::newRow("tracing refused") << true << QStringLiteral("are not followed");
    QTest::newRow("a non-dumpable program") << false << QStringLiteral("could not be read while it ran");
}

// The check of a complete folder where its watch can not see the whole run
// (the plugin of the list comes after the program shut the watch out):
// exit status 4 with the line that says what was not seen, never a pass.
void TestDeployWatchGaps::checkWithGapsIsNoPass()
{
    QFETCH(bool, refuseTracing);
    QFETCH(QString, line);
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString dest = tmp.path() + QStringLiteral("/dest");
    const QString list = tmp.path() + QStringLiteral("/list.json");
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--list", list, "--",
                                    WATCH_TARGET_PATH, "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, deployed.err.constData());
    const QString plugin = dest + QStringLiteral("/imageformats/libwatchplugin.so");
    const QStringList program = refuseTracing
        ? QStringList{dest + "/watch_target", "late", "500", plugin, "0"}
        : QStringList{dest + "/watch_target", "nodump", "300", plugin};
    DeployProcess process;
    process.refuseTracing = refuseTracing;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    const CliRun run = runDeploy(process, QStringList{"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins,
                                                      "--timeout", "10", "--expect", list, "--"}
                                              + program);
    QVERIFY2(run.status == int(ExitWatchFailed), (run.out + run.err).constData());
    QVERIFY2(run.errLines().filter(line).size() == 1, run.err.constData());
    QVERIFY2(!run.out.contains("ran alone"), run.out.constData());
}

QTEST_GUILESS_MAIN(TestDeployWatchGaps)
#include "test_deploy_watchgaps.moc"
