// vantrell-deploy against real programs: what a whole run loads, the same
// sorting as the window, and the exit statuses a build script relies on.

#include "clitest.h"
#include "modulelist.h"
#include "probe.h"
#include "testutil.h"
#include "treesnapshot.h"

#include <signal.h>

#include <functional>

namespace {

// Runs the deploy program as a child process against small test programs and judges it from
// outside: by its exit status, its output, the list file and what lies in the destination folder.
// A test usually builds a FakeQt below m_root, passes its folders as the bin and plugins fields,
// and gives the program to watch after "--". Functions ending in _data supply rows that the
// function of the same name fetches, and init gives each row an empty root. Expected statuses are
// 0 for success, 1 for a folder that is not whole, 2 for rejected input, 3 for a program that
// ended before it was ready and 4 for a process that could not be watched.
const QString target = QStringLiteral(WATCH_TARGET_PATH);

// The process id the watch target prints in its first line ("ready PID").
qint64 readyPid(const QByteArray &out)
{
    // The first match wins, and mid(6) drops "ready " with its space, so "ready 4711" gives 4711.
    // Text that is no number converts to 0, the same value as for no such line, so a caller has to
    // check for a result above 0 before using it as a process id.
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("ready "))
            return line.mid(6).toLongLong();
    return 0;
}

// Every "ready PID" line of the output.
QList<qint64> readyPids(const QByteArray &out)
{
    QList<qint64> pids;
    // Works as readyPid does but keeps going, so the list follows the order in the output. A line
    // whose number can not be read adds a 0, which ProcessGuard skips.
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("ready "))
            pids << line.mid(6).toLongLong();
    return pids;
}

// Tells from /proc whether the process still executes. A process that has ended but was not yet
// reaped by its parent still has an entry there, so the entry alone is not enough and the state
// letter decides.
bool isRunning(qint64 pid)
{
    QFile stat("/proc/" + QString::number(pid) + "/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The second field is the program's name in parentheses and may itself hold spaces or a ")",
    // so the search runs from the end. In "12 (a b) S 1" the last ")" is at index 7 and the state
    // letter "S" at index 9, which is close + 2.
    const int close = text.lastIndexOf(')');
    // The size check keeps at() within the text should the read come back short or empty. The
    // letter Z marks a zombie, which counts as ended.
    return close > 0 && text.size() > close + 2 && text.at(close + 2) != 'Z';
}

// Ends the processes whose ids it was given, should the test leave them
// running: only those that still run the watch target, the test's own.
struct ProcessGuard
{
    // Filled in once the run's output is known. Until then the destructor has nothing to do, so
    // the guard can be declared before the run and still cover an early return from a failed
    // check.
    QList<qint64> pids;
    ~ProcessGuard()
    {
        // The exe link in /proc names the resolved file, so the target's path is resolved too
        // before the two are compared. Without that, a build folder reached through a link would
        // match no process.
        const QString program = QFileInfo(target).canonicalFilePath();
        // The test for a positive id comes first because kill() takes 0 and negative numbers as
        // process groups, and 0 would hit the test's own group. Comparing the exe link protects a
        // process that has since been given the same id.
        for (qint64 pid : pids)
            if (pid > 0 && isRunning(pid)
                && QFileInfo("/proc/" + QString::number(pid) + "/exe").symLinkTarget() == program)
                ::kill(pid_t(pid), SIGKILL);
    }
};

// Makes one shell word of any text. Inside single quotes the shell treats nothing as special
// except the closing quote, so each quote in the text closes the word, adds an escaped quote and
// opens it again: it's becomes 'it'\''s'. The copy is needed because replace() changes the string
// it is called on.
QString quoted(const QString &text)
{
    return "'" + QString(text).replace("'", "'\\''") + "'";
}

// Runs its function when it goes out of scope, on failure too.
struct AtEnd
{
    std::function<void()> run;
    ~AtEnd() { run(); }
};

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
    void deployAgainAfterAChange_data();
    void deployAgainAfterAChange();
    void timeLimitEndsTheProgram_data();
    void timeLimitEndsTheProgram();
    void dryRunWritesNothing();
    void startedWithChildSignalIgnored();
    void progressOnlyOnATerminal();
    void wholeTreeIsWatched_data();
    void wholeTreeIsWatched();
    void helperProgramsDeployed_data();
    void helperProgramsDeployed();
    void filesReadAreDeployed();
    void timeLimitEndsTheWholeTree();
    void unreadableProcessCanNotBeWatched();
    void pluginsThroughALinkSameTargets();
    void programsOwnLibraryThroughAScript_data();
    void programsOwnLibraryThroughAScript();
    void libraryAskedForByItsFileName();
    void libraryOpenedByAnotherName();
    void librariesOfAProgramNotDeployedNotChecked();
    void pluginsOfASystemLibraryNotDeployed();
    void pluginsByAFixedPathNamed();
    void listedPluginFolderWhole_data();
    void listedPluginFolderWhole();
    void programsOwnModuleChecked_data();
    void programsOwnModuleChecked();
    void qtFoldersThatAreNotTheProgramsNamed_data();
    void qtFoldersThatAreNotTheProgramsNamed();
    void relativeFoldersPlaceQmlModules_data();
    void relativeFoldersPlaceQmlModules();
    void runningProcessAndItsNewChildren();
    void listPlaceRefused_data();
    void listPlaceRefused();
    void privateFileBelowAQtPrefixInTheHome();
    void fixUpToolEndsWithAKilledDeployment();
    void qtFoundByItself_data();
    void qtFoundByItself();
    void qtFromTheQmakeOnPath_data();
    void qtFromTheQmakeOnPath();
    void listIntoAFolderThatDoesNotExist();
    void versionOfTheProject();
    void newestCLibraryNamed();
    void licencesOfEveryPackage_data();
    void licencesOfEveryPackage();

private:
    // Owns the folder of the current row. Replacing or destroying the object removes the folder
    // with all that the test put in it.
    QScopedPointer<QTemporaryDir> m_tmp;
    // The folder's path with links resolved; tests build their paths from this and not from
    // m_tmp->path().
    QString m_root;
};

void TestDeployCli::init()
{
    // A new folder for each row keeps a deployment of one row from being found "already there" by
    // the next.
    m_tmp.reset(new QTemporaryDir);
    QVERIFY(m_tmp->isValid());
    // Paths of loaded libraries come back resolved, and the tests compare them as plain text. If
    // the system's temporary folder were itself a link, an unresolved root would make those
    // comparisons fail.
    m_root = QDir(m_tmp->path()).canonicalPath();
}

void TestDeployCli::unionKeepsWhatWasLoadedLater_data()
{
    QTest::addColumn<bool>("onCommand");
    // Used by the rows that load the plugin after a delay. With 0 the program has next to no life
    // left after loading, so a watcher that looks from time to time could miss the plugin. The
    // command row carries a 0 that is not read.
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
        // A control run without the deploy program. It shows that the plugin is absent at the
        // moment the program looks ready, without which the main part of the test would prove
        // nothing about later loads.
        QProcess once;
        once.start(target, programArgs);
        QVERIFY(once.waitForReadyRead(10000));
        waitForProcessReady(ProcessId(once.processId()), 5000);
        // Extra time after readiness, still well before the 2500 ms at which the late rows load
        // the plugin. Lengthening it towards that value would make the check below fail.
        sleepMilliseconds(500);
        const QStringList snapshot = modulesOf(once.processId());
        // An empty snapshot would satisfy the next check too, so a failed look at the process is
        // ruled out first.
        QVERIFY(!snapshot.isEmpty());
        QVERIFY2(!snapshot.contains(qt.plugin), "the plugin was loaded too early for this test");
        once.kill();
        once.waitForFinished();
    }

    const QString dest = m_root + "/deploy";
    const QString list = m_root + "/list.json";
    QProcess cli;
    // Started without waiting, because the command row has to talk to the program while it is
    // watched. The program's standard input is reached through that of the deploy program.
    startCli(cli, QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--list",
                              list, "--timeout", "30", "--"}
                      << target << programArgs);
    if (onCommand) {
        QByteArray out;
        // Reading takes the text out of the process's buffer, and the condition is evaluated again
        // and again, so the pieces are gathered in out. A word split over two reads is still found
        // this way. What is gathered here no longer appears in run.out further down.
        QTRY_VERIFY2_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("ready"),
                                  out + cli.readAllStandardError(), 10000);
        QTest::qWait(800); // long past readiness
        cli.write("load\n");
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("loaded"), 10000);
        cli.write("quit\n");
    }
    // Closes standard input and waits. In the command row the program has already been told to
    // quit, and run.out then holds what came after the last read, the closing summary included.
    const CliRun run = finishCli(cli);
    QVERIFY2(run.status == 0, run.err.constData());

    const QList<ListedModule> listed = readList(list);
    QVERIFY(listed.contains(ListedModule{"Plugins", qt.plugin, true}));
    QVERIFY(QFile::exists(dest + "/imageformats/libwatchplugin.so"));
    QVERIFY(QFile::exists(dest + "/" + QFileInfo(target).fileName()));
    // The summary's number and the list file must agree: with 12 entries in the list the output
    // has to say "12 modules seen".
    QVERIFY2(run.out.contains(QByteArray::number(listed.size()) + " modules seen"), run.out.constData());
    QVERIFY(run.out.contains(" 0 failed"));
    QVERIFY(run.err.isEmpty());
}

void TestDeployCli::listMatchesTheWindow_data()
{
    // An empty value leaves the default check marks alone. The last row writes "system" in lower
    // case, so it also covers that --check takes a group's name in any case.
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
    // A child process inherits the environment as it is when it starts. The variable is set before
    // the click that makes the window start the program and removed right after, so programs
    // started later do not load the plugin because of it.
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
    // The window's process is still running and is handed to --pid below, so both sides sort one
    // and the same process rather than two runs that might differ.
    const qint64 pid = MyWidgetProbe::process(w)->processId();
    QVERIFY(pid > 0);

    // Collected in the order of the tree, group by group. The comparison with the list file is one
    // of whole lists, so group, path, check mark and order all have to be the same.
    QList<ListedModule> window;
    for (int g = 0; g < tree->topLevelItemCount(); ++g) {
        // The group's mark is set before its children are read, since their marks are expected to
        // follow it. Reading them first would record the defaults and the rows with a group would
        // compare the wrong state.
        QTreeWidgetItem *group = tree->topLevelItem(g);
        if (!checkGroup.isEmpty() && group->text(0).compare(checkGroup, Qt::CaseInsensitive) == 0)
            group->setData(0, Qt::CheckStateRole, int(Qt::Checked));
        for (int i = 0; i < group->childCount(); ++i)
            window.append({group->text(0), group->child(i)->text(0),
                           group->child(i)->checkState(0) == Qt::Checked});
    }
    // Two lists that both lack the test's own files would be equal as well. These checks make sure
    // the comparison covers a plugin and a library from the bin folder.
    QVERIFY(listHas(window, qt.plugin));
    QVERIFY(listHas(window, qt.bin + "/libfixturecore.so"));

    const QString list = m_root + "/list.json";
    // The process does not end by itself, so the short limit of 0.3 seconds ends the watch. The
    // dry run still writes the list, which is all this test needs, and leaves the destination
    // unmade.
    QStringList args{"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy",
                     "--list", list, "--dry-run", "--timeout", "0.3", "--pid", QString::number(pid)};
    if (!checkGroup.isEmpty())
        args << "--check" << checkGroup;
    const CliRun run = runCli(args);
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(readList(list), window);
    QVERIFY(!QFileInfo::exists(m_root + "/deploy"));
    QVERIFY2(run.out.contains("only mapped files were read"), run.out.constData());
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
    QTest::newRow("destination is a dangling link") << fields + late << "dangling link" << 2 << false;
    QTest::newRow("destination below a dangling link")
        << QStringList{"--bin", "@bin", "--plugins", "@plugins", "--to", "@/deploy/inner", "--list", "@/list.json"} + late
        << "dangling link" << 2 << false;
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
    QTest::newRow("plugins by module: no")
        << QStringList{"--plugins-by-module=no"} + fields + late << "" << 0 << true;
    QTest::newRow("plugins by module: neither yes nor no")
        << QStringList{"--plugins-by-module", "off"} + fields + late << "" << 2 << false;
    QTest::newRow("a process and a program")
        << QStringList{"--pid", "1"} + fields + late << "" << 2 << false;
    QTest::newRow("no such process")
        << QStringList{"--pid", "4000000000"} + fields << "" << 2 << false;
    QTest::newRow("required option missing")
        << QStringList{"--bin", "@bin", "--plugins", "@plugins"} + late << "" << 2 << false;
    QTest::newRow("an empty bin folder")
        << QStringList{"--bin", "", "--plugins", "@plugins", "--to", "@/deploy"} + late << "" << 2
        << false;
    QTest::newRow("--verify with --dry-run")
        << QStringList{"--verify", "--dry-run"} + fields + late << "" << 2 << false;
    QTest::newRow("--verify-only with --to")
        << QStringList{"--verify-only"} + fields + late << "" << 2 << false;
    QTest::newRow("--expect without --verify-only")
        << QStringList{"--expect", "@/list.json"} + fields + late << "" << 2 << false;
    QTest::newRow("--verify-only, no such list")
        << QStringList{"--verify-only", "--bin", "@bin", "--plugins", "@plugins", "--expect",
                       "@/none.json"} + late << "" << 2 << false;
    QTest::newRow("--desktops, an unknown one")
        << QStringList{"--verify", "--desktops", "x11,mir"} + fields + late << "" << 2 << false;
    QTest::newRow("--desktops, one twice")
        << QStringList{"--verify", "--desktops", "x11,wayland,x11"} + fields + late << "" << 2 << false;
    QTest::newRow("--desktops, none")
        << QStringList{"--verify", "--desktops", ""} + fields + late << "" << 2 << false;
    QTest::newRow("--desktops without a check")
        << QStringList{"--desktops", "x11"} + fields + late << "" << 2 << false;
    QTest::newRow("--desktops given twice")
        << QStringList{"--verify", "--desktops", "x11", "--desktops", "ibus"} + fields + late << "" << 2
        << false;
}

void TestDeployCli::exitStatuses()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setup);
    QFETCH(int, status);
    QFETCH(bool, writes);
    // The files of the fake installation have to exist before the run, as missing folders are a
    // status of their own in this table.
    const FakeQt qt(m_root);
    const QString dest = m_root + "/deploy";
    if (setup == "sub-folder is a file") {
        QDir().mkpath(dest);
        QFile f(dest + "/imageformats");
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "destination is a file") {
        QFile f(dest);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "dangling link") {
        // The first argument is what the link points to, the second the link itself. Nothing
        // exists at the target, and the checks at the end make sure the run did not create it by
        // writing through the link.
        QVERIFY(QFile::link(m_root + "/nowhere", dest));
    } else if (setup == "plain file") {
        QFile f(m_root + "/plain.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == "program named .app") {
        QVERIFY(QFile::copy(target, m_root + "/.app"));
        QFile::setPermissions(m_root + "/.app", QFile::permissions(target));
    }
    // Changes the arguments in place. The short names must match whole, so "@plugin" and
    // "@plugins" do not get in each other's way; for paths just the "@" is dropped, which turns
    // "@/deploy" into the root followed by "/deploy". Anything else, such as "-1" or "<BaseName>",
    // is passed as it stands.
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
    // Holds in both directions: a successful run is silent on standard error, and a failing one
    // gives at least one line there.
    QCOMPARE(run.errLines().isEmpty(), status == 0);

    if (writes) {
        QVERIFY(QFileInfo::exists(m_root + "/list.json"));
        QVERIFY(listHas(readList(m_root + "/list.json"), qt.plugin));
        QVERIFY(QFileInfo(dest + "/watch_target").isFile());
        // In the row expecting 1 the plugin is what could not be copied. In the rows expecting 0
        // or 3 it has to be there, so a program that ended early still gets its modules deployed.
        QCOMPARE(QFileInfo(dest + "/imageformats/libwatchplugin.so").isFile(), status != 1);
        QVERIFY(run.out.contains(" modules seen, "));
    } else {
        QVERIFY(!QFileInfo::exists(m_root + "/list.json"));
        // exists() follows links, so a dangling link counts as absent and this holds for the link
        // rows as well. The row with a file in the way is the exception, as the file was there
        // before, and it must still be a plain file.
        QCOMPARE(QFileInfo::exists(dest), setup == "destination is a file");
        if (setup == "destination is a file")
            QVERIFY(QFileInfo(dest).isFile());
        QVERIFY(!QFileInfo::exists(m_root + "/nowhere"));
        QVERIFY(!run.out.contains(" modules seen, "));
    }
}

void TestDeployCli::secondRunFindsEverythingThere()
{
    const FakeQt qt(m_root);
    // The two files counted below are the program and its plugin. The fixture library in the bin
    // folder is not among them, since the program does not load it in this mode.
    const QStringList args{"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy",
                           "--", target, "late", "500", qt.plugin, "0"};
    const CliRun first = runCli(args);
    QVERIFY2(first.status == 0, first.err.constData());
    QVERIFY2(first.out.contains(": 2 copied, 0 already there, 0 failed"), first.out.constData());
    const CliRun second = runCli(args);
    QVERIFY2(second.status == 0, second.err.constData());
    QVERIFY2(second.out.contains(": 0 copied, 2 already there, 0 failed"), second.out.constData());
}

// A second deployment into the folder after a rebuild: what the first
// placed, unchanged since, whose source changed, takes the new file's place;
// a file the user changed there is kept, with a line; without the list
// beside the folder nothing is replaced.
void TestDeployCli::deployAgainAfterAChange_data()
{
    QTest::addColumn<QString>("changed");  // "program" or "plugin": its source changes;
                                           // "touched": the program's time only
    QTest::addColumn<bool>("userChanged"); // the user changed its file in the folder
    QTest::addColumn<bool>("listKept");    // the list beside the folder is still there
    QTest::addColumn<int>("replaced");
    QTest::newRow("the program rebuilt") << "program" << false << true << 1;
    QTest::newRow("the plugin of a newer Qt") << "plugin" << false << true << 1;
    QTest::newRow("the program changed in the folder") << "program" << true << true << 0;
    QTest::newRow("no list beside the folder") << "program" << false << false << 0;
    QTest::newRow("the program built again, the same bytes") << "touched" << false << true << 0;
}

void TestDeployCli::deployAgainAfterAChange()
{
    QFETCH(QString, changed);
    QFETCH(bool, userChanged);
    QFETCH(bool, listKept);
    QFETCH(int, replaced);
    const FakeQt qt(m_root);
    // The program of the tests' own build, copied so that it can be rebuilt.
    const QString program = m_root + "/build/watch_target", dest = m_root + "/deploy";
    QVERIFY(QDir().mkpath(m_root + "/build"));
    QVERIFY(QFile::copy(target, program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(target)));
    const QStringList args{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest,
                           "--", program, "late", "500", qt.plugin, "0"};
    const CliRun first = runCli(args);
    QVERIFY2(first.status == 0, first.err.constData());
    QVERIFY2(first.out.contains(": 2 copied, 0 already there, 0 failed"), first.out.constData());
    QVERIFY(QFileInfo(dest + ".json").isFile());

    const QString source = changed == "plugin" ? qt.plugin : program;
    const QString deployed = changed == "plugin" ? dest + "/imageformats/libwatchplugin.so"
                                                 : dest + "/watch_target";
    const auto append = [](const QString &file, const QByteArray &bytes) {
        QFile f(file);
        return f.open(QIODevice::Append) && f.write(bytes) == bytes.size();
    };
    // Bytes at the end change the file, not what it does.
    const QByteArray rebuilt = "a new window title";
    if (changed == "touched") {
        QFile f(source);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                              QFileDevice::FileModificationTime));
    } else {
        QVERIFY(append(source, rebuilt));
    }
    if (userChanged)
        QVERIFY(append(deployed, "the user's"));
    if (!listKept)
        QVERIFY(QFile::remove(dest + ".json"));
    QFile before(deployed);
    QVERIFY(before.open(QIODevice::ReadOnly));
    const QByteArray was = before.readAll();
    before.close();

    const CliRun second = runCli(args);
    QVERIFY2(second.status == 0, second.err.constData());
    const QByteArray closing = replaced
        ? ": 0 copied, 1 already there, 1 replaced, 0 failed"
        : ": 0 copied, 2 already there, 0 failed";
    QVERIFY2(second.out.contains(closing), second.out.constData());
    QFile after(deployed);
    QVERIFY(after.open(QIODevice::ReadOnly));
    const QByteArray is = after.readAll();
    QCOMPARE(is != was, replaced == 1);
    QCOMPARE(is.contains(rebuilt), replaced == 1);
    QCOMPARE(second.out.contains("Kept " + deployed.toUtf8()
                                 + ": changed since it was deployed, not replaced by "
                                 + source.toUtf8()),
             userChanged);
    if (userChanged)
        QVERIFY(is.endsWith("the user's"));
    // What the second run placed is recorded as the first's was.
    const CliRun third = runCli(args);
    QVERIFY2(third.status == 0, third.err.constData());
    QVERIFY2(third.out.contains(": 0 copied, 2 already there, 0 failed"), third.out.constData());
}

void TestDeployCli::timeLimitEndsTheProgram_data()
{
    // Both programs would outlast the limit of one second by far. The first ends when asked to;
    // the second has to be ended by force.
    QTest::addColumn<QStringList>("programArgs");
    QTest::newRow("ends when asked") << QStringList{"late", "600000", "/none"};
    QTest::newRow("ignores the request, is killed") << QStringList{"term-ignored"};
}

void TestDeployCli::timeLimitEndsTheProgram()
{
    QFETCH(QStringList, programArgs);
    const FakeQt qt(m_root);
    // The bound of 20 seconds lies well under the 60 after which finishCli kills the deploy
    // program, so a limit that does not work shows up here as a failure of its own.
    QElapsedTimer timer;
    timer.start();
    const CliRun run = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to",
                                          m_root + "/deploy", "--timeout", "1", "--", target}
                              + programArgs);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY(timer.elapsed() < 20000);
    QVERIFY(run.out.contains("time limit"));
    // Checked to be above 0 before it is used: kill() with 0 would ask about the test's own
    // process group and succeed.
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
    // The same two files as in a real run, counted under the dry run's own wording: they are "to
    // copy", not "copied".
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
    // An ignored signal stays ignored across exec, and exec makes the deploy program take the
    // shell's place, so the exit code read below is its own. With SIGCHLD ignored the kernel reaps
    // children by itself and a wait for them reports no status, which is the condition this test
    // sets up.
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
    // The options keep script quiet, make it return the command's exit code and give the command
    // to run; its record of the session goes to /dev/null. Without the second one the check for
    // exit code 0 would say nothing about the deploy program.
    script.start("script", {"-qec", command.join(' '), "/dev/null"});
    QVERIFY(script.waitForFinished(60000));
    QCOMPARE(script.exitCode(), 0);
    // The terminal carries standard output and standard error as one stream, so the progress text
    // is found in what script prints on its standard output.
    const QByteArray all = script.readAllStandardOutput();
    QVERIFY2(all.contains("\rwatching process ") || all.contains("\r\033[Kwatching process "),
             all.constData());
    QVERIFY(all.contains("copying 2/2"));
}

void TestDeployCli::wholeTreeIsWatched_data()
{
    QTest::addColumn<QString>("how");
    // In the first row the program loads the plugin in a child. In the second the shell stays as
    // the parent of the program, and in the third the shell's own process turns into the program,
    // so the file behind a watched id changes.
    QTest::newRow("a child process loads the plugin") << "fork";
    QTest::newRow("a script runs the program as its child") << "script";
    QTest::newRow("a script execs the program") << "script exec";
}

// The plugin is loaded by another process than the one started: a child of
// it, or the program a started script runs.
void TestDeployCli::wholeTreeIsWatched()
{
    QFETCH(QString, how);
    const FakeQt qt(m_root);
    const QString dest = m_root + "/deploy";
    QStringList program;
    if (how == "fork") {
        program = QStringList{target, "fork", qt.plugin};
    } else {
        const QString line = quoted(target) + " late 300 " + quoted(qt.plugin) + " 200";
        program << writeScript(m_root + "/start.sh",
                               ((how == "script exec" ? "exec " : "") + line + "\n").toUtf8());
    }
    const CliRun run = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest,
                                          "--list", m_root + "/list.json", "--"} + program);
    // 3 is accepted next to 0 because these programs are short-lived: whether one is seen as ready
    // before it ends depends on timing. The files have to be deployed in both cases, so the checks
    // below do not tell them apart.
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(QFileInfo(dest + "/imageformats/libwatchplugin.so").isFile(), run.out.constData());
    QVERIFY(listHas(readList(m_root + "/list.json"), qt.plugin));
    // The program, never the script, is the executable deployed.
    QVERIFY2(QFileInfo(dest + "/watch_target").isFile(), run.out.constData());
    QVERIFY(!QFileInfo::exists(dest + "/start.sh"));
    if (how != "fork")
        QVERIFY2(run.out.contains("start.sh is a script: deployed " + target.toUtf8()), run.out.constData());
    QVERIFY2(run.out.contains("executables: " + target.toUtf8()), run.out.constData());
}

void TestDeployCli::helperProgramsDeployed_data()
{
    // The first column is relative to the test's root, the second to the destination. A helper
    // from the Qt installation keeps its libexec folder, one from the program's own folder goes
    // into the root beside the program.
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QString>("deployedAs");
    QTest::newRow("the program's own, beside it") << "build/helper" << "helper";
    QTest::newRow("the Qt installation's, in libexec") << "qt/libexec/qthelper" << "libexec/qthelper";
}

// The started program runs a helper that loads the Qt installation's QtCore
// (the fixture library under QtCore's file name): both are deployed as
// executables, each with its fix-ups.
void TestDeployCli::helperProgramsDeployed()
{
    QFETCH(QString, helper);
    QFETCH(QString, deployedAs);
    const FakeQt qt(m_root);
    QVERIFY(QFile::copy(qt.bin + "/libfixturecore.so", qt.bin + "/libQt5Core.so.5"));
    const QString helperPath = m_root + '/' + helper;
    QVERIFY(QDir().mkpath(QFileInfo(helperPath).path()));
    QVERIFY(QFile::copy(target, helperPath));
    QFile::setPermissions(helperPath, QFile::permissions(target));
    const QString dest = m_root + "/deploy";
    // The started program gets the helper's path followed by the helper's own arguments. The
    // library is thus loaded by the helper, and the deployment has to collect it from a process
    // that it did not start itself.
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--", target,
                               "spawn", helperPath, "late", "300", qt.bin + "/libQt5Core.so.5", "200"});
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY(QFileInfo(dest + "/watch_target").isFile());
    QVERIFY2(QFileInfo(dest + '/' + deployedAs).isFile(), run.out.constData());
    QVERIFY(QFileInfo(dest + '/' + deployedAs).isExecutable());
    // The library is looked for as libfixturecore.so, although the helper loaded it under the file
    // name libQt5Core.so.5.
    QVERIFY(QFileInfo(dest + "/libfixturecore.so").isFile());
    QVERIFY2(run.out.contains(helperPath.toUtf8() + " as " + deployedAs.toUtf8()), run.out.constData());
    // It finds the libraries in the root, and Qt's prefix is the root.
    QProcess readelf;
    readelf.start("readelf", {"-d", dest + '/' + deployedAs});
    QVERIFY(readelf.waitForFinished());
    const QByteArray dynamic = readelf.readAllStandardOutput();
    // $ORIGIN stands for the folder of the executable. From libexec/qthelper the libraries in the
    // root are one folder up, from a helper in the root they are in the same folder, and with the
    // wrong one of the two the loader would not find them.
    QVERIFY2(dynamic.contains(deployedAs.contains('/') ? "[$ORIGIN/..]" : "[$ORIGIN]"), dynamic.constData());
    if (deployedAs.contains('/')) {
        // Qt looks for qt.conf in the executable's own folder, so a helper one level down needs a
        // file there. Its prefix of ".." leads back to the deployed root.
        QFile conf(dest + "/libexec/qt.conf");
        QVERIFY(conf.open(QIODevice::ReadOnly));
        QVERIFY(conf.readAll().contains("Prefix = ..\n"));
    }
}

// Files read from the Qt installation at run time (a QML module without a
// plugin, a translation) go where the deployed Qt looks for them; files read
// elsewhere do not.
void TestDeployCli::filesReadAreDeployed()
{
    const FakeQt qt(m_root);
    const QString qtRoot = m_root + "/qt";
    // Relative to the Qt installation. The first three keep their paths in the destination, while
    // the file below plugins loses that first folder and lands in imageformats directly, where the
    // plugins go too.
    const QStringList files{"qml/My/Module/qmldir", "qml/My/Module/Thing.qml",
                            "translations/app_de.qm", "plugins/imageformats/formats.json"};
    // The added path climbs out of the Qt installation into the test's root. It is read like the
    // others but has to stay behind.
    for (const QString &file : files + QStringList{"../elsewhere.txt"}) {
        QVERIFY(QDir().mkpath(QFileInfo(qtRoot + '/' + file).path()));
        QFile f(qtRoot + '/' + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("data\n");
    }
    // A link in the QML folder to a file outside the Qt installation.
    QFile secret(m_root + "/secret.txt");
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("the secret\n");
    secret.close();
    QVERIFY(secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    // By its name the link belongs to a QML module, by its content to a file outside the
    // installation. Deploying it would carry that content into the folder, so the place of the
    // real file has to decide.
    QVERIFY(QFile::link(secret.fileName(), qtRoot + "/qml/My/Module/leak.qml"));
    QStringList reads;
    // Cleaning removes the ".." from the path by text alone and does not resolve links, so the
    // program opens leak.qml by its name in the module.
    for (const QString &file : files + QStringList{"../elsewhere.txt", "qml/My/Module/leak.qml"})
        reads << QDir::cleanPath(qtRoot + '/' + file);
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--",
                                          target, "read"} + reads);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    // Shows that the program got through its reading; otherwise the files expected to be absent
    // could be absent just because nobody opened them.
    QVERIFY(run.out.contains("read\n"));
    QVERIFY2(QFileInfo(dest + "/qml/My/Module/qmldir").isFile(), run.out.constData());
    QVERIFY(QFileInfo(dest + "/qml/My/Module/Thing.qml").isFile());
    QVERIFY(QFileInfo(dest + "/translations/app_de.qm").isFile());
    QVERIFY(QFileInfo(dest + "/imageformats/formats.json").isFile());
    QVERIFY(!QFileInfo::exists(dest + "/elsewhere.txt"));
    QVERIFY(!QFileInfo::exists(dest + "/qt"));
    QVERIFY(!QFileInfo::exists(dest + "/qml/My/Module/leak.qml"));
    // That note belongs to a run with --pid, as listMatchesTheWindow expects it. For a program
    // started by the run, files that were merely read count as well.
    QVERIFY(!run.out.contains("only mapped files"));
}

// At the time limit every process of the run is ended, the ones the started
// program started included, even one that ignores the request.
void TestDeployCli::timeLimitEndsTheWholeTree()
{
    const FakeQt qt(m_root);
    // The first program runs in the background and ignores the request to end; the second keeps
    // the shell waiting. At the limit there are three processes in the run: the shell and two
    // programs.
    const QString script = writeScript(m_root + "/tree.sh",
                                       (quoted(target) + " term-ignored &\n" + quoted(target)
                                        + " late 600000 /none\n")
                                           .toUtf8());
    ProcessGuard guard;
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy",
                               "--timeout", "1", "--", script});
    guard.pids = readyPids(run.out);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY(run.out.contains("time limit"));
    // Checked before the loop, which would pass without a single look if no id had been found.
    QCOMPARE(guard.pids.size(), 2);
    // Both programs are children of the shell, so reaping them may fall to another process.
    // isRunning counts a zombie as ended and so does not depend on when that happens.
    for (qint64 pid : guard.pids)
        QVERIFY2(!isRunning(pid), qPrintable(QString::number(pid)));
}

// Another user's process can not be read: it could not be watched (4), not
// bad input.
void TestDeployCli::unreadableProcessCanNotBeWatched()
{
    if (::geteuid() != 0)
        QSKIP("needs root to run vantrell-deploy as another user");
    if (QStandardPaths::findExecutable("setpriv").isEmpty())
        QSKIP("needs setpriv (util-linux)");
    const FakeQt qt(m_root);
    // A temporary folder is open to its owner alone. Without these rights the other user could not
    // reach the bin and plugins folders, and the run could fail over those instead of over the
    // process.
    QVERIFY(QFile::setPermissions(m_root, QFile::permissions(m_root) | QFile::ReadOther | QFile::ExeOther));
    QProcess mine;
    mine.start(target, {"command", "/none"});
    QVERIFY(mine.waitForReadyRead(10000));
    QProcess cli;
    cli.start("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", DEPLOY_CLI_PATH,
                          "--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy",
                          "--timeout", "1", "--pid", QString::number(mine.processId())});
    const CliRun run = finishCli(cli);
    // The watched program is ended before the results are checked, because a failing QVERIFY
    // leaves the function at once.
    mine.write("quit\n");
    mine.closeWriteChannel();
    if (!mine.waitForFinished(10000)) {
        mine.kill();
        mine.waitForFinished();
    }
    QVERIFY2(run.status == 4, qPrintable(QString::number(run.status) + ": " + run.err));
    QVERIFY(run.err.startsWith("vantrell-deploy: "));
    QVERIFY(!QFileInfo::exists(m_root + "/deploy"));
}

// A plugins field typed through a link: the dry run names the places the
// real run writes, and a second run finds everything there.
void TestDeployCli::pluginsThroughALinkSameTargets()
{
    const FakeQt qt(m_root);
    const QString link = m_root + "/plugins-link";
    QVERIFY(QFile::link(qt.plugins, link));
    const QString dest = m_root + "/deploy";
    const QStringList args{"--bin", qt.bin, "--plugins", link, "--to", dest,
                           "--", target, "late", "500", qt.plugin, "0"};
    // Runs while the destination does not exist yet, so its lines are a forecast that the real run
    // below has to meet. The option goes in front because args already contains the "--".
    const CliRun dry = runCli(QStringList{"--dry-run"} + args);
    QVERIFY2(dry.status == 0, dry.err.constData());
    // The field names the link, but the program loads the plugin by its real path. The two have to
    // be recognised as the same folder for the plugin to go to imageformats.
    QVERIFY2(dry.out.contains("would copy " + qt.plugin.toUtf8() + " -> " + dest.toUtf8()
                              + "/imageformats/libwatchplugin.so"),
             dry.out.constData());
    const CliRun first = runCli(args);
    QVERIFY2(first.status == 0, first.err.constData());
    QVERIFY(QFileInfo(dest + "/imageformats/libwatchplugin.so").isFile());
    const CliRun again = runCli(QStringList{"--dry-run"} + args);
    QVERIFY2(again.out.contains("0 to copy, 2 already there, 0 failed"), again.out.constData());
    const CliRun second = runCli(args);
    QVERIFY2(second.status == 0, second.err.constData());
    QVERIFY2(second.out.contains(": 0 copied, 2 already there, 0 failed"), second.out.constData());
}

void TestDeployCli::programsOwnLibraryThroughAScript_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("link"); // started by a link to it in another folder
    QTest::newRow("the program") << false << false;
    QTest::newRow("a script that runs it") << true << false;
    QTest::newRow("a link to it") << false << true;
}

// The program needs a library of its own (Other, found through its
// run-path): deployed whether the program is started itself or by a
// script or through a link, and the deployed program starts with its source
// library gone.
// The script's interpreter is no part of the application: what only it
// needs stays behind.
void TestDeployCli::programsOwnLibraryThroughAScript()
{
    QFETCH(bool, script);
    QFETCH(bool, link);
    const FakeQt qt(m_root);
    const QString app = m_root + "/build/app";
    // Keeps the library's file name in a lib folder beside the program, which is where the
    // run-path "$ORIGIN/lib" leads.
    const QString lib = m_root + "/build/lib/" + QFileInfo(OWN_LIB_PATH).fileName();
    QVERIFY(QDir().mkpath(m_root + "/build/lib"));
    QVERIFY(QFile::copy(OWN_APP_PATH, app));
    QVERIFY(QFile::copy(OWN_LIB_PATH, lib));
    QString started = app;
    QString deployed = QStringLiteral("app"); // the name in the folder
    if (link) {
        QVERIFY(QDir().mkpath(m_root + "/usr/bin"));
        // The link has another name and lies in another folder than the program. The deployed file
        // takes the link's name, while the run-path still starts from the folder of the real
        // program.
        started = m_root + "/usr/bin/own";
        QVERIFY(QFile::link(app, started));
        deployed = QStringLiteral("own");
    }
    if (script) {
        // bash, whose libraries (libtinfo) the program does not need.
        QVERIFY(QFileInfo("/bin/bash").isExecutable());
        started = m_root + "/build/start.sh";
        QFile f(started);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // There is no exec here, so bash stays alive as the parent and its libraries belong to the
        // watched processes. That gives the check on libtinfo something to exclude.
        f.write("#!/bin/bash\n" + quoted(app).toUtf8() + "\n");
        f.close();
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--", started});
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("own 42\n"), run.out.constData());
    // A link is named as it was started, a script is replaced by the program it ran. The line
    // break at the end makes sure no second executable, such as bash, follows.
    QVERIFY2(run.out.contains("executables: " + (link ? started : app).toUtf8() + '\n'),
             run.out.constData());
    QVERIFY2(QFileInfo(dest + "/libown.so.1").isFile(), run.out.constData());
    QVERIFY2(!QFileInfo::exists(dest + "/libtinfo.so.6"), run.out.constData());

    // With the original gone, the program can start just from what was deployed. If a path back to
    // the build folder were left in it, the run below would fail.
    QVERIFY(QDir(m_root + "/build/lib").removeRecursively());
    QProcess alone;
    alone.start(dest + '/' + deployed, QStringList());
    QVERIFY(alone.waitForFinished(30000));
    QVERIFY2(alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0,
             alone.readAllStandardError().constData());
    QCOMPARE(alone.readAllStandardOutput(), QByteArray("own 42\n"));
}

// The program asks for its library by the real file's name
// (libasked.so.7.0) while the library's soname is libasked.so.7, laid out as
// a distribution does it (the file and a link under the soname): the folder
// holds it under both names and starts with the source library gone, a
// second run finds it all there.
void TestDeployCli::libraryAskedForByItsFileName()
{
    const FakeQt qt(m_root);
    const QString app = m_root + "/build/app";
    const QString libs = m_root + "/build/lib";
    QVERIFY(QDir().mkpath(libs));
    QVERIFY(QFile::copy(ASKED_APP_PATH, app));
    QVERIFY(QFile::copy(ASKED_LIB_PATH, libs + "/libasked.so.7.0"));
    // The link's target is a bare name, which is resolved in the link's own folder, as
    // distributions install their libraries.
    QVERIFY(QFile::link("libasked.so.7.0", libs + "/libasked.so.7"));
    const QString dest = m_root + "/deploy";
    const QStringList args{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--", app};
    const CliRun run = runCli(args);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("own 42\n"), run.out.constData());
    // The program asks for one name and other libraries would ask for the soname, so either one
    // missing would leave the folder incomplete. The message starts with the name that failed.
    for (const char *name : {"libasked.so.7", "libasked.so.7.0"})
        QVERIFY2(QFileInfo(dest + '/' + name).isFile(), (name + ('\n' + run.out)).constData());
    const CliRun again = runCli(args);
    QVERIFY2(again.status == 0 || again.status == 3, again.err.constData());
    QVERIFY2(again.out.contains(" 0 failed"), again.out.constData());

    QVERIFY(QDir(libs).removeRecursively());
    QProcess alone;
    alone.start(dest + "/app", QStringList());
    QVERIFY(alone.waitForFinished(30000));
    QVERIFY2(alone.exitStatus() == QProcess::NormalExit && alone.exitCode() == 0,
             alone.readAllStandardError().constData());
    QCOMPARE(alone.readAllStandardOutput(), QByteArray("own 42\n"));
}

// The program opens its library at run time by the unversioned name of a
// link beside it (as Qt opens libssl.so): the folder holds the library under
// that name too, and starts with the source library gone.
void TestDeployCli::libraryOpenedByAnotherName()
{
    const FakeQt qt(m_root);
    const QString app = m_root + "/build/app";
    const QString libs = m_root + "/build/lib";
    QVERIFY(QDir().mkpath(libs));
    QVERIFY(QFile::copy(DLOPEN_APP_PATH, app));
    QVERIFY(QFile::setPermissions(app, QFile::permissions(DLOPEN_APP_PATH)));
    QVERIFY(QFile::copy(ASKED_LIB_PATH, libs + "/libasked.so.7.0"));
    QVERIFY(QFile::link("libasked.so.7.0", libs + "/libasked.so.7"));
    QVERIFY(QFile::link("libasked.so.7", libs + "/libasked.so"));
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--check", "Other",
                               "--to", dest, "--", app, "libasked.so"});
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("own 42\n"), run.out.constData());
    for (const char *name : {"libasked.so.7", "libasked.so"})
        QVERIFY2(QFileInfo(dest + '/' + name).isFile(), (name + ('\n' + run.out)).constData());

    QVERIFY(QDir(libs).removeRecursively());
    QProcess alone;
    alone.start(dest + "/app", {"libasked.so"});
    QVERIFY(alone.waitForFinished(30000));
    QCOMPARE(alone.readAllStandardOutput(), QByteArray("own 42\n"));
}

// The program runs a tool that loads no Qt (not deployed) and loads a
// library of the bin folder that nothing deployed mapped: not checked, not
// deployed.
void TestDeployCli::librariesOfAProgramNotDeployedNotChecked()
{
    const FakeQt qt(m_root);
    const QString target = m_root + "/build/watch_target";
    const QString tool = m_root + "/build/tool";
    QVERIFY(QDir().mkpath(m_root + "/build"));
    for (const QString &copy : {target, tool}) {
        QVERIFY(QFile::copy(WATCH_TARGET_PATH, copy));
        QVERIFY(QFile::setPermissions(copy, QFile::permissions(WATCH_TARGET_PATH)));
    }
    const QString toolsLibrary = qt.bin + "/libtoolsown.so";
    QVERIFY(QFile::copy(WATCH_PLUGIN_PATH, toolsLibrary));
    const QString dest = m_root + "/deploy";
    const QString list = m_root + "/list.json";
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--list",
                               list, "--", target, "spawn", tool, "late", "300", toolsLibrary});
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("loaded"), run.out.constData());
    QVERIFY(QFileInfo(dest + "/watch_target").isFile());
    QVERIFY(!QFileInfo::exists(dest + "/tool"));
    QVERIFY2(!QFileInfo::exists(dest + "/libwatchplugin.so"), run.out.constData());
    QVERIFY(readList(list).contains(ListedModule{"Bin", toolsLibrary, false}));
}

// A system library loads its plugins from a sub-folder of the bin folder by
// the path built into it: they go with it, and it is not deployed.
void TestDeployCli::pluginsOfASystemLibraryNotDeployed()
{
    const FakeQt qt(m_root);
    const QString bin = QFileInfo(HOST_PLUGIN_PATH).dir().absoluteFilePath("..");
    const QString dest = m_root + "/deploy";
    const QString list = m_root + "/list.json";
    const CliRun run = runCli({"--bin", bin, "--plugins", qt.plugins, "--to", dest, "--list", list,
                               "--", WATCH_TARGET_PATH, "late", "300", HOST_LIB_PATH});
    QVERIFY2(run.out.contains("loaded"), run.out.constData());
    const QString plugin = QFileInfo(HOST_PLUGIN_PATH).canonicalFilePath();
    QVERIFY2(listHas(readList(list), plugin), run.out.constData());
    QVERIFY2(readList(list).contains(ListedModule{"Bin", plugin, false}), run.out.constData());
    QVERIFY(!QFileInfo::exists(dest + "/spa-0.2"));
    QVERIFY2(run.out.contains("plugins of libraries not deployed, not deployed: "), run.out.constData());
}

// A program that loads its plugins from a folder whose absolute path is built
// into it: no folder can serve it; one line names it and the folder, exit 1.
void TestDeployCli::pluginsByAFixedPathNamed()
{
    const FakeQt qt(m_root);
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--",
                               FIXED_APP_PATH});
    QVERIFY2(run.out.contains("own 42\n"), run.out.constData());
    QCOMPARE(run.status, 1);
    const QString folder = QFileInfo(FIXED_PLUGIN_PATH).canonicalPath();
    QVERIFY2(run.errLines().contains("vantrell-deploy: " FIXED_APP_PATH " loads its plugins from "
                                     + folder + " by a fixed path: the folder's copies are not used"),
             run.err.constData());
}

void TestDeployCli::listedPluginFolderWhole_data()
{
    QTest::addColumn<bool>("inBin"); // the framework lies in the bin folder, else beside the program
    QTest::addColumn<bool>("needy"); // a fourth plugin needs a library the run did not load
    QTest::newRow("the program's own framework") << false << false;
    QTest::newRow("a framework in the bin folder") << true << false;
    QTest::newRow("a plugin not loaded needs a library the folder would not hold: not whole")
        << true << true;
}

// A framework lists its plugin folder beside its library and loads one of
// its three plugins: the folder holds all three, at their place beside the
// deployed framework, where the moved program's framework finds them.
// Unless a plugin the run did not load needs a library that neither the
// folder, the deployment nor the base system holds: then the plugins the
// run loaded go alone, at their places, and the check passes.
void TestDeployCli::listedPluginFolderWhole()
{
    QFETCH(bool, inBin);
    QFETCH(bool, needy);
    const FakeQt qt(m_root);
    const QString app = m_root + "/own/player";
    const QString lib = inBin ? qt.bin : m_root + "/own/lib";
    QVERIFY(QDir().mkpath(lib + "/fw-plugins") && QDir().mkpath(m_root + "/own"));
    QVERIFY(QFile::copy(FRAMEWORK_APP_PATH, app));
    QVERIFY(QFile::setPermissions(app, QFile::permissions(FRAMEWORK_APP_PATH)));
    QVERIFY(QFile::copy(FRAMEWORK_LIB_PATH, lib + "/libframework.so.1"));
    for (const char *plugin : {"liba.so", "libb.so", "libc.so"})
        QVERIFY(QFile::copy(WATCH_PLUGIN_PATH, lib + "/fw-plugins/" + plugin));
    if (needy)
        QVERIFY(QFile::copy(FRAMEWORK_NEEDY_PLUGIN_PATH, lib + "/fw-plugins/libd.so"));
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest}
                              + (needy ? QStringList{"--verify"} : QStringList{})
                              + QStringList{"--", app, "libb.so"});
    QVERIFY2(run.out.contains(QByteArray("plugins found ") + (needy ? "4" : "3") + "\nplugin 11\n"),
             run.out.constData());
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY(QFileInfo(dest + "/libframework.so.1").isFile());
    if (needy) {
        QVERIFY2(run.out.contains("plugin folder " + lib.toUtf8()
                                  + "/fw-plugins not deployed whole: libd.so needs libown.so.1, "
                                    "which the folder would not hold"),
                 run.out.constData());
        QVERIFY2(!run.out.contains("deployed whole to"), run.out.constData());
        QVERIFY2(run.out.contains("verify: ran alone"), run.out.constData());
        QVERIFY(QFileInfo(dest + "/fw-plugins/libb.so").isFile());
        for (const char *plugin : {"liba.so", "libc.so", "libd.so"})
            QVERIFY2(!QFileInfo::exists(dest + "/fw-plugins/" + plugin), plugin);
    } else {
        QVERIFY2(run.out.contains("plugin folder " + lib.toUtf8()
                                  + "/fw-plugins deployed whole to fw-plugins: 3 files, listed by the run"),
                 run.out.constData());
        for (const char *plugin : {"liba.so", "libb.so", "libc.so"})
            QVERIFY2(QFileInfo(dest + "/fw-plugins/" + plugin).isFile(), plugin);
    }
    QVERIFY(!QFileInfo::exists(dest + "/libb.so"));

    // Moved, with the source's plugin folder gone, its framework finds in
    // the folder the plugins deployed, the one it loads among them.
    QVERIFY(QDir(lib + "/fw-plugins").removeRecursively());
    QVERIFY(QDir().rename(dest, m_root + "/moved"));
    QProcess moved;
    moved.setProcessEnvironment(QProcessEnvironment());
    moved.start(m_root + "/moved/player", {"libb.so"});
    QVERIFY(moved.waitForFinished(30000));
    QCOMPARE(moved.readAllStandardOutput(),
             QByteArray("plugins found ") + (needy ? "1" : "3") + "\nplugin 11\n");
    QCOMPARE(moved.exitCode(), 0);
}

void TestDeployCli::programsOwnModuleChecked_data()
{
    QTest::addColumn<QString>("program"); // below the test's folder
    QTest::addColumn<QString>("library"); // the same
    QTest::addColumn<QString>("runPath"); // set on the program; empty: as built ($ORIGIN/lib)
    QTest::addColumn<QString>("opened");  // the name it opens; @ for the library's full path
    QTest::addColumn<QString>("buildTree"); // where CMakeCache.txt is; empty: none
    // Where it is deployed: a module of the program's own folder below its
    // prefix makes the folder a prefix, where it keeps its place.
    QTest::addColumn<QString>("target");
    QTest::newRow("beside it, through its run-path")
        << "build/viewer" << "build/lib/libasked.so.7" << "" << "libasked.so.7" << ""
        << "libasked.so.7";
    QTest::newRow("through a run-path outside its folder")
        << "usr/bin/viewer" << "usr/lib/libasked.so.7" << "$ORIGIN/../lib" << "libasked.so.7" << ""
        << "libasked.so.7";
    QTest::newRow("in <prefix>/lib/<name>/")
        << "usr/bin/viewer" << "usr/lib/viewer/libasked.so.7" << "" << "@" << ""
        << "lib/viewer/libasked.so.7";
    QTest::newRow("in <prefix>/lib/<arch>/<name>/")
        << "usr/bin/viewer" << "usr/lib/x86_64-linux-gnu/viewer/libasked.so.7" << "" << "@" << ""
        << "lib/x86_64-linux-gnu/viewer/libasked.so.7";
    QTest::newRow("in its build tree") << "tree/app/viewer" << "tree/plugins/pdf/libasked.so.7"
                                       << "" << "@" << "tree" << "libasked.so.7";
}

// A module the program opens itself, of its own (beside it, found through
// its run-path, in a folder of its name below its prefix's lib/): checked
// by default, and deployed.
void TestDeployCli::programsOwnModuleChecked()
{
    QFETCH(QString, program);
    QFETCH(QString, library);
    QFETCH(QString, runPath);
    QFETCH(QString, opened);
    QFETCH(QString, buildTree);
    QFETCH(QString, target);
    const FakeQt qt(m_root);
    if (!buildTree.isEmpty()) {
        QVERIFY(QDir().mkpath(m_root + "/own/" + buildTree));
        QFile cache(m_root + "/own/" + buildTree + "/CMakeCache.txt");
        QVERIFY(cache.open(QIODevice::WriteOnly));
    }
    const QString app = m_root + "/own/" + program;
    const QString lib = m_root + "/own/" + library;
    QVERIFY(QDir().mkpath(QFileInfo(app).path()));
    QVERIFY(QDir().mkpath(QFileInfo(lib).path()));
    QVERIFY(QFile::copy(DLOPEN_APP_PATH, app));
    QVERIFY(QFile::setPermissions(app, QFile::permissions(DLOPEN_APP_PATH)));
    QVERIFY(QFile::copy(ASKED_LIB_PATH, lib));
    if (!runPath.isEmpty())
        QCOMPARE(QProcess::execute("patchelf", {"--set-rpath", runPath, app}), 0);
    const QString dest = m_root + "/deploy";
    const QString list = m_root + "/list.json";
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--list",
                               list, "--", app, opened == "@" ? lib : opened});
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("own 42\n"), run.out.constData());
    QVERIFY2(readList(list).contains(ListedModule{"Other", lib, true}), run.out.constData());
    QVERIFY2(QFileInfo(dest + '/' + target).isFile(), run.out.constData());
}

void TestDeployCli::qtFoldersThatAreNotTheProgramsNamed_data()
{
    const QString lib = "/usr/lib/x86_64-linux-gnu";
    QTest::addColumn<QString>("program");
    // The "@" is filled in by the test, since the root differs from row to row. It may stand for a
    // whole field or inside the expected line.
    QTest::addColumn<QString>("bin");     // @ for an empty folder of the test's own
    QTest::addColumn<QString>("plugins"); // as bin
    QTest::addColumn<QString>("line");    // the failure line's text; empty for none
    QTest::newRow("the program's Qt") << GUI_APP5_PATH << lib << lib + "/qt5/plugins" << "";
    QTest::newRow("an empty plugins folder")
        << GUI_APP5_PATH << lib << "@"
        << "the program loaded its Qt plugins from " + lib + "/qt5/plugins, not from the "
               "plugins folder @";
    QTest::newRow("a bin folder without the program's QtCore")
        << GUI_APP5_PATH << "@" << lib + "/qt5/plugins"
        << "the program loaded QtCore from " + lib + ", not from the bin folder @";
    // With an empty path for the Qt 6 program the table ends here, and the rows for Qt 5 still
    // run.
    if (QByteArray(GUI_APP6_PATH).isEmpty())
        return;
    QTest::newRow("Qt 5's plugins folder for a Qt 6 program")
        << GUI_APP6_PATH << lib << lib + "/qt5/plugins"
        << "the program loaded its Qt plugins from " + lib + "/qt6/plugins, not from the "
               "plugins folder " + lib + "/qt5/plugins";
}

// A bin or plugins field that is not the Qt the program loaded: one failure
// line names the folder the program loaded it from, and the exit status
// says the folder is not whole.
void TestDeployCli::qtFoldersThatAreNotTheProgramsNamed()
{
    QFETCH(QString, program);
    QFETCH(QString, bin);
    QFETCH(QString, plugins);
    QFETCH(QString, line);
    if (!QFileInfo(QString("/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms")).isDir())
        QSKIP("the distribution's Qt 5 is not installed here");
    const QString empty = m_root + "/empty";
    QVERIFY(QDir().mkpath(empty));
    // Replaces each "@" with the path of the empty folder, in the expected line as well, so "the
    // plugins folder @" turns into the text the program should print.
    bin.replace("@", empty);
    plugins.replace("@", empty);
    line.replace("@", empty);
    const CliRun run = runCli({"--bin", bin, "--plugins", plugins, "--to", m_root + "/deploy",
                               "--dry-run", "--", program});
    // The program's own output comes first. This rules out a program that did not start, which
    // would have no Qt folders to compare.
    QVERIFY2(run.out.startsWith("gui\n"), (run.out + run.err).constData());
    if (line.isEmpty()) {
        QVERIFY2(run.status == 0 || run.status == 3, (run.out + run.err).constData());
        QVERIFY2(!run.err.contains("the program loaded"), run.err.constData());
        return;
    }
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains("vantrell-deploy: " + line.toUtf8() + '\n'), run.err.constData());
    // The full line was matched above with its line break; the count makes sure that no second
    // complaint of this kind comes with it.
    QCOMPARE(run.err.count("the program loaded"), 1);
}

void TestDeployCli::relativeFoldersPlaceQmlModules_data()
{
    // The installation is at x/qt below the root in both rows. What differs is the folder the run
    // starts in and thus how the same place is typed: "qt" from x, "../x/qt" from y.
    QTest::addColumn<QString>("current"); // the folder vantrell-deploy runs in
    QTest::addColumn<QString>("qt");      // the Qt installation, as typed there
    QTest::newRow("below the current folder") << "x" << "qt";
    QTest::newRow("up and over") << "y" << "../x/qt";
}

// Bin, plugins and the destination typed relative to the current folder: a
// QML module the program loaded lands once, at its place below DEST/qml,
// with the module its qmldir names.
void TestDeployCli::relativeFoldersPlaceQmlModules()
{
    QFETCH(QString, current);
    QFETCH(QString, qt);
    const FakeQt fake(m_root + "/x");
    const QString qml = m_root + "/x/qt/qml";
    const QString plugin = qml + "/Own/Shapes/libshapesplugin.so";
    QVERIFY(QDir().mkpath(qml + "/Own/Shapes") && QDir().mkpath(qml + "/Own/Theme"));
    QVERIFY(QDir().mkpath(m_root + '/' + current));
    QVERIFY(QFile::copy(QStringLiteral(WATCH_PLUGIN_PATH), plugin));
    // The program loads the Shapes plugin and nothing else. Theme has no plugin that could be seen
    // in a process, so it can be deployed just by following the "depends" line in the qmldir of
    // Shapes.
    const QList<QPair<QString, QByteArray>> files{
        {"Own/Shapes/qmldir", "module Own.Shapes\nplugin shapesplugin\ndepends Own.Theme 1.0\n"},
        {"Own/Theme/qmldir", "module Own.Theme\nsingleton Palette 1.0 Palette.qml\n"},
        {"Own/Theme/Palette.qml", "pragma Singleton\n"}};
    for (const auto &file : files) {
        QFile f(qml + '/' + file.first);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file.second);
    }
    const QString dest = m_root + '/' + current + "/out";
    QProcess cli;
    // Has to be set before the start. The fields, "out" and "list.json" are all relative and are
    // resolved in this folder, not in the one the test runs in.
    cli.setWorkingDirectory(m_root + '/' + current);
    startCli(cli, {"--bin", qt + "/lib", "--plugins", qt + "/plugins", "--to", "out", "--list",
                   "list.json", "--", target, "late", "500", plugin, "0"});
    const CliRun run = finishCli(cli);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    // The plugin's path is absolute in the list even though the fields were typed relative, and
    // its group is QML, not Plugins or Other.
    QVERIFY(readList(m_root + '/' + current + "/list.json").contains(ListedModule{"QML", plugin, true}));
    QVERIFY2(QFileInfo(dest + "/qml/Own/Shapes/libshapesplugin.so").isFile(), run.out.constData());
    QVERIFY(QFileInfo(dest + "/qml/Own/Shapes/qmldir").isFile());
    QVERIFY(QFileInfo(dest + "/qml/Own/Theme/qmldir").isFile());
    QVERIFY(QFileInfo(dest + "/qml/Own/Theme/Palette.qml").isFile());
    // With one entry at the top there is no second copy of the module under another path, which a
    // wrongly resolved relative folder could produce.
    QCOMPARE(QDir(dest + "/qml").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"Own"});
    QVERIFY(!QFileInfo::exists(dest + "/libshapesplugin.so"));
    // The program, the plugin and the three other files of the modules.
    QVERIFY2(run.out.contains(": 5 copied, 0 already there, 0 failed"), run.out.constData());
}

// The process id of the tracer of pid, 0 when none, -1 when it is gone.
qint64 tracerOf(qint64 pid)
{
    // The line reads "TracerPid:", a tab and the number. mid(10) drops the label and trimmed() the
    // tab, so a tracer with id 812 gives 812. The separate -1 lets a caller tell a process that is
    // gone from one that runs untraced.
    QFile status("/proc/" + QString::number(pid) + "/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toLongLong();
    return -1;
}

// --pid: the process and the children it starts from then on are watched,
// and left running at the end.
void TestDeployCli::runningProcessAndItsNewChildren()
{
    const FakeQt qt(m_root);
    QProcess running;
    // In this mode the program waits for commands on its standard input, so the test decides when
    // it starts a child.
    running.start(target, {"command", qt.plugin});
    QVERIFY(running.waitForReadyRead(10000));
    const qint64 pid = running.processId();
    const QString list = m_root + "/list.json";
    QProcess cli;
    // The process does not end by itself, so the watch lasts until the limit of 3 seconds. The
    // child has to load the plugin within that time.
    startCli(cli, {"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy", "--list",
                   list, "--dry-run", "--timeout", "3", "--pid", QString::number(pid)});
    // Once it watches, a child of the process loads the plugin and ends.
    QTRY_VERIFY_WITH_TIMEOUT(tracerOf(pid) > 0 || cli.state() == QProcess::NotRunning, 10000);
    // The wait above also stops when the deploy program has ended. This tells the two apart, so
    // the command is not sent to a process that nobody watches.
    QVERIFY(tracerOf(pid) > 0);
    running.write("fork\n");
    QByteArray out;
    // Waits until the child has reported the load before the run is collected; the output is
    // gathered in pieces, as reading empties the buffer.
    QTRY_VERIFY_WITH_TIMEOUT((out += running.readAllStandardOutput()).contains("loaded"), 10000);
    const CliRun run = finishCli(cli);
    QVERIFY2(run.status == 0, run.err.constData());
    QVERIFY2(listHas(readList(list), qt.plugin), run.out.constData());
    QVERIFY(run.out.contains("time limit"));
    // Left running, and no longer traced.
    QCOMPARE(running.state(), QProcess::Running);
    // 0 and not -1: the process is still there and has been let go. A tracer left attached would
    // show its id.
    QCOMPARE(tracerOf(pid), 0);
    running.write("quit\n");
    running.closeWriteChannel();
    if (!running.waitForFinished(10000)) {
        running.kill();
        running.waitForFinished();
    }
    // The process went on to take a command and end in its normal way, so being watched and
    // released did not disturb it.
    QCOMPARE(running.exitCode(), 0);
}

// A --list that would land inside the destination (through links too, and
// where the destination is a link itself), or replace a file that is no
// module list, is refused before anything starts: exit 2, one line, and
// nothing written. A module list there is replaced.
void TestDeployCli::listPlaceRefused_data()
{
    QTest::addColumn<QString>("to");       // "@" for the test's folder
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("refused");

    QTest::newRow("onto a deployed library")
        << "@/deploy" << "@/deploy/libfixturecore.so" << "deployed" << true;
    QTest::newRow("onto the deployed program")
        << "@/deploy" << "@/deploy/watch_target" << "deployed" << true;
    QTest::newRow("onto the program, into an empty destination")
        << "@/deploy" << "@/deploy/watch_target" << "empty" << true;
    QTest::newRow("inside an empty destination")
        << "@/deploy" << "@/deploy/list.json" << "empty" << true;
    QTest::newRow("below a destination not made yet")
        << "@/deploy" << "@/deploy/imageformats/list.json" << "" << true;
    QTest::newRow("a link to a deployed file")
        << "@/deploy" << "@/list.json" << "deployed, list links to the program" << true;
    QTest::newRow("through a link to the destination")
        << "@/deploy" << "@/via/list.json" << "deployed, via links to the destination" << true;
    QTest::newRow("inside a destination that is a link")
        << "@/deploy" << "@/real/list.json" << "the destination links to real" << true;
    QTest::newRow("onto a file that is no list")
        << "@/deploy" << "@/notes.txt" << "notes" << true;
    QTest::newRow("a module list beside the destination, replaced")
        << "@/deploy" << "@/list.json" << "a list of another destination" << false;
}

void TestDeployCli::listPlaceRefused()
{
    QFETCH(QString, to);
    QFETCH(QString, list);
    QFETCH(QString, setup);
    QFETCH(bool, refused);
    to.replace('@', m_root);
    list.replace('@', m_root);
    const FakeQt qt(m_root);
    const QString dest = m_root + "/deploy";
    const QStringList program{"--", target, "late", "500", qt.plugin, "0"};
    if (setup.startsWith("deployed")) {
        // The library as a module of the run: the watch target loads it.
        const CliRun first = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to",
                                                dest, "--", target, "late", "500",
                                                qt.bin + "/libfixturecore.so", "0"});
        QVERIFY2(first.status == 0, first.err.constData());
        QVERIFY(QFileInfo(dest + "/libfixturecore.so").isFile());
    }
    if (setup == "empty")
        QVERIFY(QDir().mkpath(dest));
    if (setup.endsWith("list links to the program"))
        QVERIFY(QFile::link(dest + "/watch_target", m_root + "/list.json"));
    if (setup.endsWith("via links to the destination"))
        QVERIFY(QFile::link(dest, m_root + "/via"));
    if (setup == "the destination links to real") {
        QVERIFY(QDir().mkpath(m_root + "/real"));
        QVERIFY(QFile::link(m_root + "/real", dest));
    }
    if (setup == "notes")
        QVERIFY(writeFile(m_root + "/notes.txt", "my notes\n"));
    if (setup == "a list of another destination") {
        const CliRun other = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to",
                                                m_root + "/other", "--dry-run", "--list", list}
                                    + program);
        QVERIFY2(other.status == 0, other.err.constData());
        QVERIFY(readList(list).size() > 0);
    }
    const QMap<QString, QByteArray> before = snapshot(m_root);

    const CliRun run = runCli(QStringList{"--bin", qt.bin, "--plugins", qt.plugins, "--to", to,
                                          "--list", list}
                              + program);
    if (!refused) {
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY(listHas(readList(list), qt.plugin));
        QFile written(list);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains(dest.toUtf8()));
        return;
    }
    QVERIFY2(run.status == 2, qPrintable(QString::number(run.status) + ": " + run.out + run.err));
    QCOMPARE(run.errLines().size(), 1);
    QVERIFY2(run.errLines().first().startsWith("vantrell-deploy: "), run.err.constData());
    QVERIFY2(run.errLines().first().contains(list), run.err.constData());
    QVERIFY(!run.out.contains("ready "));
    QCOMPARE(snapshot(m_root), before);
}

// A Qt whose prefix is the home's ~/.local: a file of the user's the run
// read below it (a key ring the user alone may read, below ~/.local/share)
// is no file of Qt's, while Qt's plugins folder's own files still are.
void TestDeployCli::privateFileBelowAQtPrefixInTheHome()
{
    const QString home = m_root + "/home";
    const QString local = home + "/.local";
    QVERIFY(QDir().mkpath(local + "/lib"));
    QVERIFY(QDir().mkpath(local + "/plugins/imageformats"));
    QVERIFY(QFile::copy(WATCH_PLUGIN_PATH, local + "/plugins/imageformats/libwatchplugin.so"));
    QVERIFY(QFile::copy(FIXTURE_CORE_PATH, local + "/lib/libfixturecore.so"));
    const QString keyring = local + "/share/keyrings/login.keyring";
    const QString settings = local + "/etc/app.conf";
    const QString secret = local + "/lib/secret.txt";
    const QString formats = local + "/plugins/imageformats/formats.json";
    QVERIFY(writeFile(keyring, "the key ring\n", 0600));
    QVERIFY(writeFile(settings, "a setting\n", 0644));
    QVERIFY(writeFile(secret, "a secret\n", 0600));
    QVERIFY(writeFile(formats, "{}\n", 0644));

    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    cli.setProcessEnvironment(environment);
    const QString dest = m_root + "/deploy";
    startCli(cli, {"--bin", local + "/lib", "--plugins", local + "/plugins", "--to", dest, "--",
                   target, "read", keyring, settings, secret, formats});
    const CliRun run = finishCli(cli);
    QVERIFY2(run.status == 0 || run.status == 3, run.err.constData());
    QVERIFY2(run.out.contains("read\n"), run.out.constData());
    QVERIFY2(QFileInfo(dest + "/imageformats/formats.json").isFile(), run.out.constData());
    QVERIFY2(!QFileInfo::exists(dest + "/share"), run.out.constData());
    QVERIFY2(!QFileInfo::exists(dest + "/etc"), run.out.constData());
    QVERIFY2(!QFileInfo::exists(dest + "/secret.txt"), run.out.constData());
}

// A deployment killed while its fix-up tool runs takes the tool with it: a
// stand-in patchelf of the test's own, first on PATH, says its process id
// and waits for a file that never comes.
void TestDeployCli::fixUpToolEndsWithAKilledDeployment()
{
    const FakeQt qt(m_root);
    const QString tools = m_root + "/tools";
    QVERIFY(QDir().mkpath(tools));
    const QString pidFile = m_root + "/patchelf.pid";
    const QString release = m_root + "/release";
    writeScript(tools + "/patchelf",
                ("echo $$ > " + quoted(pidFile + ".new") + " && mv " + quoted(pidFile + ".new")
                 + " " + quoted(pidFile) + "\nwhile [ ! -e " + quoted(release)
                 + " ]; do sleep 0.05; done\n")
                    .toUtf8());
    QProcess cli;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", tools + ":" + environment.value("PATH"));
    cli.setProcessEnvironment(environment);
    qint64 tool = 0;
    AtEnd cleanUp{[&] {
        writeFile(release, "");
        if (tool > 0 && isRunning(tool))
            ::kill(pid_t(tool), SIGKILL);
        if (cli.state() != QProcess::NotRunning) {
            cli.kill();
            cli.waitForFinished();
        }
    }};
    startCli(cli, {"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy", "--",
                   target, "late", "500", qt.plugin, "0"});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pidFile), 60000);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    tool = file.readAll().trimmed().toLongLong();
    QVERIFY(tool > 0);
    QVERIFY(isRunning(tool));
    QCOMPARE(::kill(pid_t(cli.processId()), SIGKILL), 0);
    QVERIFY(cli.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(!isRunning(tool), 30000);
}

void TestDeployCli::qtFoundByItself_data()
{
    const QString lib = "/usr/lib/x86_64-linux-gnu";
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("plugins");
    QTest::newRow("Qt 5") << GUI_APP5_PATH << lib + "/qt5/plugins";
    if (!QByteArray(GUI_APP6_PATH).isEmpty())
        QTest::newRow("Qt 6") << GUI_APP6_PATH << lib + "/qt6/plugins";
}

// Without --bin and --plugins, the Qt whose QtCore the program loaded is
// taken, and one line names it: its platform plugin is deployed, and no
// line says that a field is not the program's Qt.
void TestDeployCli::qtFoundByItself()
{
    QFETCH(QString, program);
    QFETCH(QString, plugins);
    if (!QFileInfo(plugins + "/platforms").isDir())
        QSKIP("the distribution's Qt is not installed here");
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli({"--to", dest, "--licenses", "none", "--", program});
    QVERIFY2(run.status == 0 || run.status == 3, (run.out + run.err).constData());
    const QByteArray line = "Qt taken from the program's QtCore: bin /usr/lib/x86_64-linux-gnu, plugins "
        + plugins.toUtf8() + '\n';
    QVERIFY2(run.out.contains(line), run.out.constData());
    QVERIFY2(!run.err.contains("the program loaded"), run.err.constData());
    QVERIFY2(QFileInfo(dest + "/platforms/libqoffscreen.so").isFile(), run.out.constData());
}

void TestDeployCli::qtFromTheQmakeOnPath_data()
{
    QTest::addColumn<bool>("qmake"); // a qmake of the test's own on PATH
    QTest::addColumn<bool>("check"); // --verify-only: nothing runs yet to ask
    QTest::newRow("a qmake on PATH") << true << false;
    QTest::newRow("none") << false << false;
    QTest::newRow("--verify-only") << true << true;
}

// A program that loads no QtCore, without --bin and --plugins: the Qt the
// qmake on PATH names is taken (its plugin deployed), or, with none, the
// run is bad input and nothing is written. The check of a folder asks the
// qmake before it starts anything.
void TestDeployCli::qtFromTheQmakeOnPath()
{
    QFETCH(bool, qmake);
    QFETCH(bool, check);
    const FakeQt qt(m_root);
    const QString tools = m_root + "/tools";
    QVERIFY(QDir().mkpath(tools));
    if (qmake) {
        QFile script(tools + "/qmake");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\necho QT_INSTALL_LIBS:" + qt.bin + "\necho QT_INSTALL_PLUGINS:"
                      + qt.plugins + "\n").toUtf8());
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
    }
    const QString dest = m_root + "/deploy";
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without a qmake of its own, PATH holds no qmake at all.
    environment.insert("PATH", qmake ? tools + ':' + environment.value("PATH") : tools);
    process.setProcessEnvironment(environment);
    startCli(process, check ? QStringList{"--verify-only", "--timeout", "1", "--", target}
                            : QStringList{"--to", dest, "--", target, "late", "600", qt.plugin, "0"});
    const CliRun run = finishCli(process);
    const QByteArray line = ("Qt taken from " + tools + "/qmake: bin " + qt.bin + ", plugins "
                             + qt.plugins + '\n').toUtf8();
    if (check) {
        // Whether the watch target runs alone is not the question here.
        QVERIFY2(run.status != 2 && run.out.startsWith(line), (run.out + run.err).constData());
        return;
    }
    if (!qmake) {
        QCOMPARE(run.status, 2);
        QCOMPARE(run.errLines(),
                 QStringList({"vantrell-deploy: no Qt found (no QtCore the program loaded, no "
                              "qmake on PATH): give --bin and --plugins"}));
        QVERIFY(!QFileInfo::exists(dest));
        return;
    }
    QVERIFY2(run.status == 0, (run.out + run.err).constData());
    QVERIFY2(run.out.contains(line), run.out.constData());
    QVERIFY(QFileInfo(dest + "/imageformats/libwatchplugin.so").isFile());
}

// A list file named in a folder that does not exist: bad input before
// anything starts, and the line says why.
void TestDeployCli::listIntoAFolderThatDoesNotExist()
{
    const FakeQt qt(m_root);
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", m_root + "/deploy",
                               "--list", m_root + "/none/list.json", "--", target, "late", "0",
                               qt.plugin, "0"});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.errLines(), QStringList({"vantrell-deploy: can not write the list to " + m_root
                                          + "/none/list.json: the folder " + m_root
                                          + "/none does not exist"}));
    QVERIFY(!QFileInfo::exists(m_root + "/deploy"));
}

// --version prints the version of the project, which its package carries.
void TestDeployCli::versionOfTheProject()
{
    const CliRun run = runCli({"--version"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, QByteArray("vantrell-deploy " VANTRELL_VERSION "\n"));
    QVERIFY(run.err.isEmpty());
}

// The program's library gives its function the version GLIBC_9.1, newer
// than any the machine's C library gives: the folder's line and its list
// name it.
void TestDeployCli::newestCLibraryNamed()
{
    const FakeQt qt(m_root);
    const QString dest = m_root + "/deploy";
    const CliRun run = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", dest, "--list",
                               m_root + "/list.json", "--", GLIBC_NEED_APP_PATH});
    QVERIFY2(run.status == 0 || run.status == 3, (run.out + run.err).constData());
    QVERIFY2(run.out.contains("\nruns on systems with glibc 9.1 or newer\n"), run.out.constData());
    QVERIFY(QFileInfo(dest + "/lib/libglibcneed.so.1").isFile()
            || QFileInfo(dest + "/libglibcneed.so.1").isFile());
    QFile list(m_root + "/list.json");
    QVERIFY(list.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(list.readAll()).object();
    QCOMPARE(object.value("glibc").toString(), QString("9.1"));
    QVERIFY(object.contains("modules"));
}

void TestDeployCli::licencesOfEveryPackage_data()
{
    QTest::addColumn<bool>("wanted");
    QTest::newRow("all") << true;
    QTest::newRow("--licenses none") << false;
}

// The Qt 5 program's folder holds the copyright file of every package a
// deployed file comes from (each file a dry run would copy), each once, as
// dpkg names the package; with --licenses none it holds none.
void TestDeployCli::licencesOfEveryPackage()
{
    QFETCH(bool, wanted);
    if (QStandardPaths::findExecutable("dpkg").isEmpty()
        || !QFileInfo(QString("/usr/lib/x86_64-linux-gnu/qt5/plugins/platforms")).isDir())
        QSKIP("no dpkg or no distribution's Qt 5 here");
    const QString dest = m_root + "/deploy";
    // The sources of every deployed file, as a dry run names them, and the
    // packages dpkg says they are of (a merged /usr: also by their names
    // outside it).
    const CliRun dry = runCli({"--to", dest, "--dry-run", "--", GUI_APP5_PATH});
    QStringList names;
    for (const QByteArray &line : dry.out.split('\n')) {
        if (!line.startsWith("would copy "))
            continue;
        const QString path = QString::fromUtf8(line.mid(11, line.indexOf(" -> ") - 11));
        names << path;
        if (path.startsWith("/usr/"))
            names << path.mid(4);
    }
    QStringList args{"--to", dest};
    if (!wanted)
        args << "--licenses" << "none";
    const CliRun run = runCli(args + QStringList{"--", GUI_APP5_PATH});
    QVERIFY2(run.status == 0 || run.status == 3, (run.out + run.err).constData());
    if (!wanted) {
        QVERIFY(!QFileInfo::exists(dest + "/licenses"));
        QVERIFY(!run.out.contains("licences: "));
        return;
    }
    QVERIFY(names.size() > 4);
    QProcess dpkg;
    dpkg.start("dpkg", QStringList{"-S"} + names);
    QVERIFY(dpkg.waitForFinished(60000));
    QSet<QString> packages;
    for (const QByteArray &line : dpkg.readAllStandardOutput().split('\n')) {
        const int colon = line.indexOf(": /");
        if (colon <= 0)
            continue;
        for (QByteArray package : line.left(colon).split(',')) {
            package = package.trimmed();
            if (package.contains(':'))
                package.truncate(package.indexOf(':'));
            if (QFileInfo("/usr/share/doc/" + package + "/copyright").isFile())
                packages.insert(QString::fromUtf8(package));
        }
    }
    QVERIFY(packages.contains("libqt5core5a"));
    const QStringList folders = QDir(dest + "/licenses").entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QStringList expected(packages.begin(), packages.end());
    expected.sort();
    QCOMPARE(folders, expected);
    for (const QString &package : packages) {
        QFile copied(dest + "/licenses/" + package + "/copyright");
        QFile source("/usr/share/doc/" + package + "/copyright");
        QVERIFY(copied.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
        QVERIFY2(copied.readAll() == source.readAll(), qPrintable(package));
    }
    QVERIFY2(run.out.contains(("licences: " + QString::number(packages.size()) + " packages, into "
                               + dest + "/licenses\n").toUtf8()),
             run.out.constData());
}

// Supplies main() with the application object that the window in listMatchesTheWindow needs. The
// moc file is included below because the class with Q_OBJECT is defined in this source file and
// not in a header.
QTEST_MAIN(TestDeployCli)
#include "test_deploy_cli.moc"
