// Update against targets that go away, cannot be inspected, or sit among
// many: a target that dies between the lookup and the listing, one owned by
// another user, one with ten thousand modules, one among five thousand
// processes, and programs whose file names imitate the kernel's marks.

#include "driver.h"
#include "platform.h"
#include "probe.h"

#include <csignal>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

using namespace fault;

namespace {

char processState(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray s = stat.readAll();
    const int close = s.lastIndexOf(')');
    return close > 0 && close + 2 < s.size() ? s.at(close + 2) : 0;
}

QStringList lines(Ui::Form *ui)
{
    QStringList all;
    for (int i = 0; i < ui->listWidget->count(); ++i)
        all << ui->listWidget->item(i)->text();
    return all;
}

QStringList rows(QTreeWidgetItem *group)
{
    QStringList paths;
    for (int i = 0; group && i < group->childCount(); ++i)
        paths << group->child(i)->text(0);
    return paths;
}

// Many children in one process group, killed and reaped together.
class Crowd
{
public:
    ~Crowd()
    {
        if (m_group > 0)
            ::kill(-m_group, SIGKILL);
        for (pid_t pid : m_pids)
            ::waitpid(pid, nullptr, 0);
    }
    pid_t spawn(const QString &program)
    {
        const QByteArray path = QFile::encodeName(program);
        char *argv[] = {const_cast<char *>(path.constData()), nullptr};
        char *envp[] = {nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, m_group);
        pid_t pid = 0;
        const int error = posix_spawn(&pid, path.constData(), nullptr, &attr, argv, envp);
        posix_spawnattr_destroy(&attr);
        if (error != 0)
            return 0;
        if (m_group == 0)
            m_group = pid;
        m_pids.push_back(pid);
        return pid;
    }

private:
    pid_t m_group = 0;
    std::vector<pid_t> m_pids;
};

} // namespace

class TestFaultTarget : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void targetDiesBeforeListing();
    void targetOfAnotherUser();
    void tenThousandModules();
    void amongFiveThousandProcesses();

private:
    Work *work = nullptr;
    MyWidget *w = nullptr;
    Ui::Form *ui = nullptr;
};

void TestFaultTarget::init()
{
    work = new Work;
    QVERIFY(QDir::setCurrent(work->root));
    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
}

void TestFaultTarget::cleanup()
{
    delete w;
    QDir::setCurrent(QDir::tempPath());
    delete work;
}

// Run started the target; it is killed before Update looks at it, and the
// window has not yet heard of the end: the listing fails, nothing else.
void TestFaultTarget::targetDiesBeforeListing()
{
    ui->lineEditName->setText(work->program(FAULT_LOADER, "app/dying"));
    ui->pushButtonRun->click();
    QTRY_VERIFY(MyWidgetProbe::processRunning(*w));
    QProcess *process = MyWidgetProbe::process(*w);
    QTRY_VERIFY(process->canReadLine()); // "ready"
    const qint64 pid = process->processId();
    QVERIFY(pid > 0);
    const int before = ui->listWidget->count();

    QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
    // No event is processed from here on: the window still takes the target
    // for running when Update is pressed.
    QElapsedTimer timer;
    timer.start();
    while (processState(pid) != 'Z' && processState(pid) != 0 && timer.elapsed() < 10000)
        ::usleep(1000);
    QVERIFY(MyWidgetProbe::processRunning(*w));
    ui->pushButtonUpdate->click();

    QCOMPARE(lines(ui).mid(before), QStringList{"Can not find modules"});
    QCOMPARE(ui->treeWidget->topLevelItemCount(), 0);
}

// The window runs as the unprivileged user, the target as root: found by
// name, but not inspected, and nothing else is said.
void TestFaultTarget::targetOfAnotherUser()
{
    if (!isRoot() || !canDropPrivileges())
        QSKIP("needs root (and setpriv) for a target of another user");
    const QString target =
        work->program(FAULT_LOADER, QString("app/rootly-%1").arg(QCoreApplication::applicationPid()));
    QProcess outside;
    outside.start(target, QStringList());
    QVERIFY(outside.waitForReadyRead(10000));

    QVERIFY(QDir().mkpath(work->path("cwd")) && chownToNobody(work->path("cwd")));
    Window window;
    Window::Options options;
    options.unprivileged = true;
    QVERIFY(window.start(*work, work->path("cwd"), options));
    window.send("set name " + target);
    const QStringList answer = window.send("update");
    QCOMPARE(answer, QStringList{"msg Can not find modules"});

    outside.kill();
    outside.waitForFinished();
}

// Ten thousand libraries loaded into one target: every one of them is in
// the tree, in Bin, once.
void TestFaultTarget::tenThousandModules()
{
    const int count = 10000;
    // Each small library takes two mappings (code, and the rest of its page).
    QFile maxMaps("/proc/sys/vm/max_map_count");
    QVERIFY(maxMaps.open(QIODevice::ReadOnly));
    const int maxMapCount = maxMaps.readAll().trimmed().toInt();
    if (maxMapCount < 3 * count + 5000)
        QSKIP(qPrintable(QString("vm.max_map_count is %1: too small").arg(maxMapCount)));

    // The libraries are made once per build folder and kept.
    const QString folder = QString(FAULT_CACHE) + QString("/modules-%1").arg(count);
    QFile module(FAULT_MODULE);
    QVERIFY(module.open(QIODevice::ReadOnly));
    const QByteArray bytes = module.readAll();
    const QString stamp = folder + ".complete";
    if (!QFileInfo::exists(stamp)) {
        QDir(folder).removeRecursively();
        for (int i = 0; i < count; ++i) {
            const QString path =
                folder + QString("/%1/libmodule-%2.so").arg(i / 1000).arg(i, 5, 10, QChar('0'));
            QVERIFY(writeFile(path, bytes + QByteArray::number(i), 0644));
        }
        QVERIFY(writeFile(stamp, ""));
    }
    std::set<QString> expected;
    const QString canonical = QDir(folder).canonicalPath();
    for (int i = 0; i < count; ++i)
        expected.insert(canonical
                        + QString("/%1/libmodule-%2.so").arg(i / 1000).arg(i, 5, 10, QChar('0')));

    const QString target = work->program(
        FAULT_LOADER, QString("app/many-%1").arg(QCoreApplication::applicationPid()));
    QProcess outside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FAULT_LOAD_DIR", folder);
    outside.setProcessEnvironment(env);
    outside.start(target, QStringList());
    QVERIFY(outside.waitForReadyRead(120000));
    QCOMPARE(outside.readLine().trimmed(), QByteArray("ready ") + QByteArray::number(count));

    ui->lineEditName->setText(target);
    ui->lineEditBin->setText(canonical);
    ui->pushButtonUpdate->click();

    const QStringList bin = rows(ui->treeWidget->topLevelItem(0));
    QCOMPARE(int(bin.size()), count);
    QVERIFY(std::set<QString>(bin.begin(), bin.end()) == expected);
    int total = 0;
    for (int i = 0; i < ui->treeWidget->topLevelItemCount(); ++i)
        total += ui->treeWidget->topLevelItem(i)->childCount();
    QCOMPARE(lines(ui), QStringList{QString("Found %1 modules").arg(total)});
    QCOMPARE(rows(ui->treeWidget->topLevelItem(3)).value(0), target);
    QCOMPARE(ui->treeWidget->topLevelItem(0)->child(count - 1)->checkState(0), Qt::Checked);

    outside.kill();
    outside.waitForFinished();
}

// Five thousand processes, near misses among them (a prefix, a suffix, other
// letter case, the kernel's mark of a removed file as a real file name): the
// lookup finds the one process whose executable has the name.
void TestFaultTarget::amongFiveThousandProcesses()
{
    const QString unique = QString("wanted-%1").arg(QCoreApplication::applicationPid());
    const QString wanted = work->program(FAULT_SLEEPER, "app/" + unique);
    const QStringList nearMisses = {
        work->program(FAULT_SLEEPER, "near/" + unique + " (deleted)"),
        work->program(FAULT_SLEEPER, "near/" + unique + "x"),
        work->program(FAULT_SLEEPER, "near/" + unique.mid(1)),
        work->program(FAULT_SLEEPER, "near/" + unique.toUpper()),
        work->program(FAULT_SLEEPER, "near/" + unique + "\n"),
    };
    const QString decoy = work->program(FAULT_SLEEPER, "near/decoy");
    for (const QString &p : nearMisses + QStringList{wanted, decoy})
        QVERIFY(!p.isEmpty());

    Crowd crowd;
    const int total = 5000;
    pid_t wantedPid = 0;
    for (int i = 0; i < total; ++i) {
        QString program = decoy;
        if (i == total / 2)
            program = wanted;
        else if (i % 500 == 0)
            program = nearMisses.at((i / 500) % nearMisses.size());
        const pid_t pid = crowd.spawn(program);
        QVERIFY2(pid > 0, qPrintable(QString("process %1 not started").arg(i)));
        if (program == wanted)
            wantedPid = pid;
    }
    // Every child has left the spawn and runs its own program.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(QString("/proc/%1/exe").arg(wantedPid)).symLinkTarget()
                                 == wanted,
                             10000);

    QCOMPARE(findProcessId(QFile::encodeName(unique).toStdString()), ProcessId(wantedPid));

    ui->lineEditName->setText(wanted);
    ui->pushButtonUpdate->click();
    QCOMPARE(lines(ui).size(), 1);
    QVERIFY(lines(ui).at(0).startsWith("Found "));
    QCOMPARE(rows(ui->treeWidget->topLevelItem(3)).value(0), wanted);
}

QTEST_MAIN(TestFaultTarget)
#include "test_fault_target.moc"
