// The watch of the operating-system layer on real child processes: how it
// starts them, what it reports of their end, and that it reads the whole
// module list only when something may have been loaded.

#include "watch.h"

#include <QtTest>

#include <csignal>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

const std::string target = WATCH_TARGET_PATH;

std::vector<NativeString> environment()
{
    std::vector<NativeString> env;
    for (const QString &e : QProcessEnvironment::systemEnvironment().toStringList())
        env.push_back(e.toStdString());
    return env;
}

// While it lives, this program lacks the system's tracing privilege
// (CAP_SYS_PTRACE, which root has and which reads every process): it then
// sees a process as any user does. The programs it starts from then on
// never get the privilege either (root's programs would otherwise hold one
// this program lacks, which makes them unreadable to it). Nothing to do for
// a user without it.
class WithoutTracingPrivilege
{
public:
    WithoutTracingPrivilege()
    {
        ::prctl(PR_CAPBSET_DROP, CAP_SYS_PTRACE, 0, 0, 0);
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[CAP_SYS_PTRACE / 32].effective &= ~(1u << (CAP_SYS_PTRACE % 32));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~WithoutTracingPrivilege()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    WithoutTracingPrivilege(const WithoutTracingPrivilege &) = delete;
    WithoutTracingPrivilege &operator=(const WithoutTracingPrivilege &) = delete;

private:
    __user_cap_header_struct m_header{};
    __user_cap_data_struct m_saved[2] = {};
    bool m_lowered = false;
};

} // namespace

class TestWatch : public QObject
{
    Q_OBJECT
private slots:
    void startFailsWithTheReason();
    void endIsReported_data();
    void endIsReported();
    void busyMemoryDoesNotCauseFullReads();
    void everyExecutableOfTheTree();
    void argumentsOfEachImage_data();
    void argumentsOfEachImage();
    void nonDumpableProcessIsReported();
    void openat2RecordsReadsOnly();
    void endedWhileThreadsStart();
};

void TestWatch::startFailsWithTheReason()
{
    std::string error;
    QCOMPARE(startProcess("/nonexistent/program", {}, environment(), error), ProcessId(0));
    QCOMPARE(QString::fromStdString(error), QString::fromLocal8Bit(strerror(ENOENT)));
}

void TestWatch::endIsReported_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("exits 0 after idling") << QStringList{"late", "600", WATCH_PLUGIN_PATH, "0"} << true << 0;
    QTest::newRow("busy to its end, exits 5") << QStringList{"busy", "300", WATCH_PLUGIN_PATH} << false << 5;
    QTest::newRow("unknown mode, exits 2 at once") << QStringList{"nothing"} << false << 2;
}

void TestWatch::endIsReported()
{
    QFETCH(QStringList, args);
    QFETCH(bool, ready);
    QFETCH(int, exitCode);
    std::vector<NativeString> arguments;
    for (const QString &a : args)
        arguments.push_back(a.toStdString());
    std::string error;
    const ProcessId pid = startProcess(target, arguments, environment(), error);
    QVERIFY2(pid != 0, error.c_str());
    WatchedRun run;
    QVERIFY(watchProcess(pid, true, 30000, run));
    QVERIFY(run.ended);
    QVERIFY(!run.timedOut);
    QVERIFY(run.exitStatusKnown);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(run.exitSignal, 0);
    QCOMPARE(run.ready, ready);
    QVERIFY(!run.modules.empty());
    QCOMPARE(QString::fromStdString(run.modules.front()), QFileInfo(WATCH_TARGET_PATH).canonicalFilePath());
}

// A program that maps and frees memory all the time: checked often, read in
// full about once a second only.
void TestWatch::busyMemoryDoesNotCauseFullReads()
{
    std::string error;
    const ProcessId pid = startProcess(target, {"churn", "2000"}, environment(), error);
    QVERIFY2(pid != 0, error.c_str());
    WatchedRun run;
    QVERIFY(watchProcess(pid, true, 30000, run));
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.checks >= 50, qPrintable(QString::number(run.checks)));
    // Start-up (the loader mapping the libraries), two or three periodic
    // reads, the read at the end.
    QVERIFY2(run.reads <= 10, qPrintable(QString::number(run.reads)));
}

// A program that runs a copy of itself, which runs the copy once more to
// read a file: one image per executable file (the copy once) with the one
// that started it, and the file among those opened.
void TestWatch::everyExecutableOfTheTree()
{
    QTemporaryDir tmp;
    const QString folder = QDir(tmp.path()).canonicalPath();
    const QString second = folder + "/second";
    QVERIFY(QFile::copy(target.c_str(), second));
    QFile::setPermissions(second, QFile::permissions(target.c_str()));
    const QString data = folder + "/data.txt";
    {
        QFile f(data);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data\n");
    }
    std::string error;
    const ProcessId pid =
        startProcess(target, {"spawn", second.toStdString(), "spawn", second.toStdString(), "read",
                              data.toStdString()},
                     environment(), error);
    QVERIFY2(pid != 0, error.c_str());
    WatchedRun run;
    QVERIFY(watchProcess(pid, true, 30000, run));
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 0);
    const std::string first = QFileInfo(target.c_str()).canonicalFilePath().toStdString();
    QCOMPARE(run.images.size(), std::size_t(2));
    QCOMPARE(run.images[0].executable, first);
    QCOMPARE(run.images[0].parent, std::string());
    QCOMPARE(run.images[1].executable, second.toStdString());
    QCOMPARE(run.images[1].parent, first);
    QCOMPARE(run.images[1].modules.front(), second.toStdString());
    QVERIFY(std::find(run.modules.begin(), run.modules.end(), second.toStdString()) != run.modules.end());
    QVERIFY(run.openedFilesRecorded);
    QVERIFY(std::find(run.openedFiles.begin(), run.openedFiles.end(), data.toStdString())
            != run.openedFiles.end());
}

void TestWatch::argumentsOfEachImage_data()
{
    QTest::addColumn<QStringList>("given"); // to the program the started one runs
    QTest::newRow("none") << QStringList{};
    QTest::newRow("one with a blank, an empty one") << QStringList{"two words", "", "last"};
    QTest::newRow("an empty one alone") << QStringList{""};
}

// A program that runs a copy of itself with arguments: each image has the
// arguments its process was given, from argv[1] on, blanks and empty ones
// as they were; none given is known as none.
void TestWatch::argumentsOfEachImage()
{
    QFETCH(QStringList, given);
    QTemporaryDir tmp;
    const QString second = QDir(tmp.path()).canonicalPath() + "/second";
    QVERIFY(QFile::copy(target.c_str(), second));
    QFile::setPermissions(second, QFile::permissions(target.c_str()));
    std::vector<NativeString> passed;
    for (const QString &a : given)
        passed.push_back(a.toStdString());
    std::vector<NativeString> arguments{"spawn", second.toStdString()};
    arguments.insert(arguments.end(), passed.begin(), passed.end());
    std::string error;
    const ProcessId pid = startProcess(target, arguments, environment(), error);
    QVERIFY2(pid != 0, error.c_str());
    WatchedRun run;
    QVERIFY(watchProcess(pid, true, 30000, run));
    QVERIFY(run.ended);
    QCOMPARE(run.images.size(), std::size_t(2));
    QVERIFY(run.images[0].arguments.has_value());
    QCOMPARE(*run.images[0].arguments, arguments);
    QCOMPARE(run.images[1].executable, second.toStdString());
    QVERIFY(run.images[1].arguments.has_value());
    QCOMPARE(*run.images[1].arguments, passed);
}

// A program that makes itself non-dumpable and then loads a plugin: the
// system refuses its module list to a watch without the tracing privilege,
// so the plugin can not be seen, and the run says so.
void TestWatch::nonDumpableProcessIsReported()
{
    WithoutTracingPrivilege unprivileged;
    std::string error;
    const ProcessId pid = startProcess(target, {"nodump", "300", WATCH_PLUGIN_PATH}, environment(), error);
    QVERIFY2(pid != 0, error.c_str());
    WatchedRun run;
    QVERIFY(watchProcess(pid, true, 30000, run));
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 0);
    const std::string plugin = QFileInfo(WATCH_PLUGIN_PATH).canonicalFilePath().toStdString();
    // The plugin loaded after the process shut us out is missing, and the
    // run names the process whose list it could not read.
    QVERIFY(std::find(run.modules.begin(), run.modules.end(), plugin) == run.modules.end());
    QVERIFY(!run.unread.empty());
    QCOMPARE(run.unread.front().pid, pid);
    QVERIFY(!run.unread.front().openedFile);
    QCOMPARE(QString::fromStdString(run.unread.front().executable), QFileInfo(target.c_str()).canonicalFilePath());
}

// openat2 keeps its flags in the program's memory: a file opened only for
// writing is no file the run read.
void TestWatch::openat2RecordsReadsOnly()
{
    QTemporaryDir tmp;
    const QString folder = QDir(tmp.path()).canonicalPath();
    const QString read = folder + "/read.txt";
    const QString written = folder + "/written.txt";
    {
        QFile f(read);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data\n");
    }
    std::string error;
    const ProcessId pid = startProcess(target, {"openat2", read.toStdString(), written.toStdString()},
                                       environment(), error);
    QVERIFY2(pid != 0, error.c_str());
    WatchedRun run;
    QVERIFY(watchProcess(pid, true, 30000, run));
    QVERIFY(run.ended);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFile::exists(written));
    QVERIFY(run.openedFilesRecorded);
    const auto has = [&](const QString &file) {
        return std::find(run.openedFiles.begin(), run.openedFiles.end(), file.toStdString())
            != run.openedFiles.end();
    };
    QVERIFY(has(read));
    QVERIFY(!has(written));
}

// A program killed at the time limit while its threads start new ones: a
// new thread whose first stop came before its creator's event, and whose
// creator was killed before that event was seen, must not hold the watch
// (it waited in its exit for ever, its process a zombie that never ended).
void TestWatch::endedWhileThreadsStart()
{
    for (int round = 0; round < 15; ++round) {
        std::string error;
        const ProcessId pid = startProcess(target, {"threads"}, environment(), error);
        QVERIFY2(pid != 0, error.c_str());
        WatchedRun run;
        QVERIFY(watchProcess(pid, true, 300, run));
        QVERIFY(run.timedOut);
        QVERIFY(run.exitStatusKnown);
        QCOMPARE(run.exitSignal, int(SIGTERM));
    }
}

QTEST_GUILESS_MAIN(TestWatch)
#include "test_watch.moc"
