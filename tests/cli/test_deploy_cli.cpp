// vantrell-deploy against real programs: what a whole run loads, the same
// sorting as the window, and the exit statuses a build script relies on.

#include "clitest.h"
#include "modulelist.h"
#include "probe.h"
#include "testutil.h"

#include <signal.h>

namespace {

const QString target = QStringLiteral(WATCH_TARGET_PATH);

// The process id the watch target prints in its first line ("ready PID").
qint64 readyPid(const QByteArray &out)
{
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("ready "))
            return line.mid(6).toLongLong();
    return 0;
}

} // namespace

class TestDeployCli : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void unionKeepsWhatWasLoadedLater_data();
    void unionKeepsWhatWasLoadedLater();
    void listMatchesTheWindow_data();
    void listMatchesTheWindow();
    void exitStatuses_data();
    void exitStatuses();
    void secondRunFindsEverythingThere();
    void timeLimitEndsTheProgram_data();
    void timeLimitEndsTheProgram();
    void dryRunWritesNothing();
    void startedWithChildSignalIgnored();
    void progressOnlyOnATerminal();

private:
    QScopedPointer<QTemporaryDir> m_tmp;
    QString m_root;
};

void TestDeployCli::init()
{
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    m_root = QDir(m_tmp->path()).canonicalPath();
}

void TestDeployCli::unionKeepsWhatWasLoadedLater_data()
{
    QTest::addColumn<bool>("onCommand");
    QTest::addColumn<int>("lingerMs");
    QTest::newRow("after a delay") << false << 200;
    QTest::newRow("just before it ends") << false << 0;
    QTest::newRow("on a command") << true << 0;
}

void TestDeployCli::unionKeepsWhatWasLoadedLater()
{
    QFETCH(bool, onCommand);
    QFETCH(int, lingerMs);
    const FakeQt qt(m_root);
    const QStringList programArgs = onCommand
        ? QStringList{"command", qt.plugin}
        : QStringList{"late", "2500", qt.plugin, QString::number(lingerMs)};

    // One look at readiness, as the window's Update takes it, misses the plugin.
    {
        QProcess once;
        once.start(target, programArgs);
        QVERIFY(once.waitForReadyRead(10000));
        waitForProcessReady(ProcessId(once.processId()), 5000);
        sleepMilliseconds(500);
        const QStringList snapshot = modulesOf(once.processId());
        QVERIFY(!snapshot.isEmpty());
        QVERIFY2(!snapshot.contains(qt.plugin), "the plugin was loaded too early for this test");
        once.kill();
        once.waitForFinished();
    }

    const QString dest = m_root + "/deploy";
    const QString list = m_root + "/list.json";
    QProcess cli;
    startCli(cli, QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--list",
                              list, "--timeout", "30", "--"}
                      << target << programArgs);
    if (onCommand) {
        QByteArray out;
        QTRY_VERIFY2_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("ready"),
                                  out + cli.readAllStandardError(), 10000);
        QTest::qWait(800); // long past readiness
        cli.write("load\n");
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("loaded"), 10000);
        cli.write("quit\n");
    }
    const CliRun run = finishCli(cli);
    QVERIFY2(run.status == 0, run.err.constData());

    const QList<ListedModule> listed = readList(list);
    QVERIFY(listed.contains(ListedModule{"Plugins", qt.plugin, true}));
    QVERIFY(QFile::exists(dest + "/imageformats/libwatchplugin.so"));
    QVERIFY(QFile::exists(dest + "/" + QFileInfo(target).fileName()));
    QVERIFY2(run.out.contains(QByteArray::number(listed.size()) + " modules seen"), run.out.constData());
    QVERIFY(run.out.contains(" 0 failed"));
    QVERIFY(run.err.isEmpty());
}

void TestDeployCli::listMatchesTheWindow_data()
{
    QTest::addColumn<QString>("checkGroup");
    QTest::newRow("defaults") << QString();
    QTest::newRow("and all of Other") << QStringLiteral("Other");
    QTest::newRow("and all of System") << QStringLiteral("system");
}

// The same process, sorted by the window's Update and by vantrell-deploy.
void TestDeployCli::listMatchesTheWindow()
{
    QFETCH(QString, checkGroup);
    const FakeQt qt(m_root);
    QDir::setCurrent(m_root);
    // A name of its own, so that the window's lookup by name finds no other.
    const QString app = m_root + "/build/watched-" + QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(m_root + "/build");
    QVERIFY(QFile::copy(FIXTURE_TARGET_PATH, app));
    QFile::setPermissions(app, QFile::permissions(FIXTURE_TARGET_PATH));
    qputenv("FIXTURE_LOAD", qt.plugin.toUtf8());

    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    ui->lineEditName->setText(app);
    ui->lineEditBin->setText(qt.bin);
    ui->lineEditPlugins->setText(qt.plugins);
    ui->checkBoxAddBin->setCheckState(Qt::Checked);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    qunsetenv("FIXTURE_LOAD");
    QTreeWidget *tree = ui->treeWidget;
    QCOMPARE(tree->topLevelItemCount(), 4);
    const qint64 pid = MyWidgetProbe::process(w)->processId();
    QVERIFY(pid > 0);

    QList<ListedModule> window;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = tree->topLevelItem(g);
        if (!checkGroup.isEmpty() && group->text(0).compare(checkGroup, Qt::CaseInsensitive) == 0)
            group->setData(0, Qt::CheckStateRole, int(Qt::Checked));
        for (int i = 0; i < group->childCount(); ++i)
            window.append({group->text(0), group->child(i)->text(0),
                           group->child(i)->checkState(0) == Qt::Checked});
    }
    QVERIFY(listHas(window, qt.plugin));
    QVERIFY(listHas(window, qt.bin + "/libfixturecore.so"));

    const QString list = m_root + "/list.json";
    QStringList args{"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy",
                     "--list", list, "--dry-run", "--timeout", "0.3", "--pid", QString::number(pid)};
    if (!checkGroup.isEmpty())
        args << "--check" << checkGroup;
    const CliRun run = runCli(args);
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(readList(list), window);
    QVERIFY(!QFileInfo::exists(m_root + "/deploy"));
}

void TestDeployCli::exitStatuses_data()
{
    // In the arguments "@" stands for the test's folder, "@bin" and
    // "@plugins" for the fields, "@plugin" for the plugin, "@target" for
    // the watch target; setup names what the folder holds beforehand.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("writes");

    const QStringList fields{"--bin", "@bin", "--plugins", "@plugins", "--to", "@/deploy",
                             "--list", "@/list.json"};
    const QStringList late{"--", "@target", "late", "600", "@plugin", "0"};

    QTest::newRow("deployed") << fields + late << "" << 0 << true;
    QTest::newRow("a module not copied") << fields + late << "sub-folder is a file" << 1 << true;
    QTest::newRow("ended before ready, its modules still count")
        << fields + QStringList{"--", "@target", "busy", "400", "@plugin"} << "" << 3 << true;
    QTest::newRow("missing program")
        << fields + QStringList{"--", "@/no-such-program"} << "" << 2 << false;
    QTest::newRow("program not on PATH")
        << fields + QStringList{"--", "no-such-program-anywhere"} << "" << 2 << false;
    QTest::newRow("program not executable")
        << fields + QStringList{"--", "@/plain.txt"} << "plain file" << 2 << false;
    QTest::newRow("bin folder missing")
        << QStringList{"--bin", "@/none", "--plugins", "@plugins", "--to", "@/deploy", "--list", "@/list.json"} + late
        << "" << 2 << false;
    QTest::newRow("plugins folder missing")
        << QStringList{"--bin", "@bin", "--plugins", "@/none", "--to", "@/deploy", "--list", "@/list.json"} + late
        << "" << 2 << false;
    QTest::newRow("destination is a file") << fields + late << "destination is a file" << 2 << false;
    QTest::newRow("destination below a file")
        << QStringList{"--bin", "@bin", "--plugins", "@plugins", "--to", "@/deploy/inner", "--list", "@/list.json"} + late
        << "destination is a file" << 2 << false;
    QTest::newRow("destination resolves to nothing")
        << QStringList{"--bin", "@bin", "--plugins", "@plugins", "--to", "<BaseName>", "--list", "@/list.json",
                       "--", "@/.app"}
        << "program named .app" << 2 << false;
    QTest::newRow("no program") << fields << "" << 2 << false;
    QTest::newRow("unknown group") << QStringList{"--check", "Plugin"} + fields + late << "" << 2 << false;
    QTest::newRow("the QML group, any case") << QStringList{"--check", "qml"} + fields + late << "" << 0 << true;
    QTest::newRow("bad time limit") << QStringList{"--timeout", "-1"} + fields + late << "" << 2 << false;
    QTest::newRow("unknown option") << QStringList{"--copy-all"} + fields + late << "" << 2 << false;
    QTest::newRow("a process and a program")
        << QStringList{"--pid", "1"} + fields + late << "" << 2 << false;
    QTest::newRow("no such process")
        << QStringList{"--pid", "4000000000"} + fields << "" << 2 << false;
    QTest::newRow("required option missing")
        << QStringList{"--bin", "@bin", "--to", "@/deploy"} + late << "" << 2 << false;
}

void TestDeployCli::exitStatuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(bool, writes);
    const FakeQt qt(m_root);
    const QString dest = m_root + "/deploy";
    if (setup == "sub-folder is a file") {
        QDir().mkpath(dest);
        QFile f(dest + "/imageformats");
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "destination is a file") {
        QFile f(dest);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "plain file") {
        QFile f(m_root + "/plain.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "program named .app") {
        QVERIFY(QFile::copy(target, m_root + "/.app"));
        QFile::setPermissions(m_root + "/.app", QFile::permissions(target));
    }
    for (QString &a : args) {
        if (a == "@bin")
            a = qt.bin;
        else if (a == "@plugins")
            a = qt.plugins;
        else if (a == "@plugin")
            a = qt.plugin;
        else if (a == "@target")
            a = target;
        else if (a.startsWith("@/"))
            a = m_root + a.mid(1);
    }
    const CliRun run = runCli(args);
    QVERIFY2(run.status == status, qPrintable(QString::number(run.status) + ": " + run.err));

    // One line per failure, each with the program's name; a reason for every
    // failing status; nothing meant for a terminal.
    QVERIFY(!run.err.contains('\r') && !run.err.contains('\033'));
    for (const QString &line : run.errLines())
        QVERIFY2(line.startsWith("vantrell-deploy: "), qPrintable(line));
    QCOMPARE(run.errLines().isEmpty(), status == 0);

    if (writes) {
        QVERIFY(QFileInfo::exists(m_root + "/list.json"));
        QVERIFY(listHas(readList(m_root + "/list.json"), qt.plugin));
        QVERIFY(QFileInfo(dest + "/watch_target").isFile());
        QCOMPARE(QFileInfo(dest + "/imageformats/libwatchplugin.so").isFile(), status != 1);
        QVERIFY(run.out.contains(" modules seen, "));
    } else {
        QVERIFY(!QFileInfo::exists(m_root + "/list.json"));
        QCOMPARE(QFileInfo::exists(dest), setup == "destination is a file");
        if (setup == "destination is a file")
            QVERIFY(QFileInfo(dest).isFile());
        QVERIFY(!run.out.contains(" modules seen, "));
    }
}

void TestDeployCli::secondRunFindsEverythingThere()
{
    const FakeQt qt(m_root);
    const QStringList args{"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy",
                           "--", target, "late", "500", qt.plugin, "0"};
    const CliRun first = runCli(args);
    QVERIFY2(first.status == 0, first.err.constData());
    QVERIFY2(first.out.contains(": 2 copied, 0 already there, 0 failed"), first.out.constData());
    const CliRun second = runCli(args);
    QVERIFY2(second.status == 0, second.err.constData());
    QVERIFY2(second.out.contains(": 0 copied, 2 already there, 0 failed"), second.out.constData());
}

void TestDeployCli::timeLimitEndsTheProgram_data()
{
    QTest::addColumn<QStringList>("programArgs");
    QTest::newRow("ends when asked") << QStringList{"late", "600000", "/none"};
    QTest::newRow("ignores the request, is killed") << QStringList{"term-ignored"};
}

void TestDeployCli::timeLimitEndsTheProgram()
{
    QFETCH(QStringList, programArgs);
    const FakeQt qt(m_root);
    QElapsedTimer timer;
    timer.start();
    const CliRun run = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to",
                                          m_root + "/deploy", "--timeout", "1", "--", target}
                              + programArgs);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY(timer.elapsed() < 20000);
    QVERIFY(run.out.contains("time limit"));
    const qint64 pid = readyPid(run.out);
    QVERIFY(pid > 0);
    // Ended and reaped: the id names no process any more.
    QVERIFY(::kill(pid_t(pid), 0) != 0 && errno == ESRCH);
}

void TestDeployCli::dryRunWritesNothing()
{
    const FakeQt qt(m_root);
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--dry-run",
                               "--", target, "late", "500", qt.plugin, "0"});
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY(!QFileInfo::exists(dest));
    QVERIFY2(run.out.contains("would copy " + qt.plugin.toUtf8() + " -> " + dest.toUtf8() + "/imageformats"),
             run.out.constData());
    QVERIFY(run.out.contains("would copy " + target.toUtf8() + " -> " + dest.toUtf8()));
    QVERIFY(run.out.contains("2 to copy, 0 already there, 0 failed"));
}

// A build tool may start it with SIGCHLD ignored, which it passes on: the
// program's end must still be seen, not taken for an end at once.
void TestDeployCli::startedWithChildSignalIgnored()
{
    const FakeQt qt(m_root);
    QProcess cli;
    // The shell's "trap '' CHLD" ignores the signal for what it starts.
    QStringList command{DEPLOY_CLI_PATH, "--bin", qt.bin, "--plugins", qt.plugins, "--to",
                        m_root + "/deploy", "--list", m_root + "/list.json", "--",
                        target, "late", "800", qt.plugin, "0"};
    for (QString &c : command)
        c = "'" + c + "'";
    cli.start("sh", {"-c", "trap '' CHLD; exec " + command.join(' ')});
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
    QVERIFY(listHas(readList(m_root + "/list.json"), qt.plugin));
}

// On a terminal the watch and the copy show their progress on standard
// error; piped (every other test here) they show none.
void TestDeployCli::progressOnlyOnATerminal()
{
    if (QStandardPaths::findExecutable("script").isEmpty())
        QSKIP("needs script (util-linux) for a terminal");
    const FakeQt qt(m_root);
    QStringList command{DEPLOY_CLI_PATH, "--bin", qt.bin, "--plugins", qt.plugins, "--to",
                        m_root + "/deploy", "--", target, "late", "500", qt.plugin, "0"};
    for (QString &c : command)
        c = "'" + c + "'";
    QProcess script;
    script.start("script", {"-qec", command.join(' '), "/dev/null"});
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 0);
    const QByteArray all = script.readAllStandardOutput();
    QVERIFY2(all.contains("\rwatching process ") || all.contains("\r\033[Kwatching process "),
             all.constData());
    QVERIFY(all.contains("copying 2/2"));
}

QTEST_MAIN(TestDeployCli)
#include "test_deploy_cli.moc"
