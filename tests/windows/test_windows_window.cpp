// The window on Windows: settings and the four-argument launch in their
// Windows form, the executable picker's filter, the environment Run gives
// the target, and closing with a running target.

#include "probe.h"
#include "testutil.h"

#include <QFileDialog>
#include <QtTest>

#include <windows.h>

namespace {

using Fields = QMap<QString, QString>;

// Resolves against the test executable's own folder, not the current one, which init moves to a
// temporary folder; the helper programs must lie beside the test.
QString testProgram(const QString &fileName)
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + '/' + fileName);
}

// Runs the window in dir with the given arguments; returns what it showed.
Fields launch(const QString &dir, const QStringList &arguments, bool close = false)
{
    // An empty map stands for failure: the probe did not start, took over 30 seconds or ended with
    // a code other than 0. Callers that need a clear failure check for it before comparing fields.
    QProcess probe;
    probe.setWorkingDirectory(dir);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    if (close)
        env.insert("PROBE_CLOSE", "1");
    probe.setProcessEnvironment(env);
    probe.start(testProgram("settings_probe.exe"), arguments);
    Fields fields;
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return fields;
    for (QString line : QString::fromUtf8(probe.readAllStandardOutput()).split('\n')) {
        // Splitting at "\n" leaves the "\r" of a Windows line end on each value, which would break
        // the exact comparisons.
        line.remove('\r');
        // Only the first "=" separates, so a value may contain more of them; lines without a name
        // before it, such as the blank last one, are dropped.
        const int eq = line.indexOf('=');
        if (eq > 0)
            fields.insert(line.left(eq), line.mid(eq + 1));
    }
    return fields;
}

// NAME=value lines of the target's environment; names in upper case, as
// Windows does not tell them apart by case.
QMap<QString, QString> readEnvironment(const QString &path)
{
    QMap<QString, QString> env;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return env;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Searching from index 1 gives "=C:=C:\dir" its split at index 3: the name is "=C:" and
        // the value "C:\dir". From index 0 the name would be empty and the entry lost.
        const int eq = line.indexOf('=', 1); // "=C:=C:\..." entries start with "="
        if (eq > 0)
            env.insert(QString::fromUtf8(line.left(eq)).toUpper(), QString::fromUtf8(line.mid(eq + 1)));
    }
    return env;
}

// True once the process has ended, false if it still runs after ms milliseconds. A pid that cannot
// be opened counts as ended, 0 included, so the pid has to be taken while the target is known to
// run.
bool waitForEnd(qint64 pid, DWORD ms)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, DWORD(pid));
    if (!process)
        return true; // gone already
    const bool ended = WaitForSingleObject(process, ms) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

} // namespace

// Qt Test calls init and cleanup around every test function and every data row, so each starts
// with its own folder, current directory and environment. Tests of start-up arguments and stored
// settings run the window in a separate probe process; the others call makeWindow and drive it in
// this one.
class TestWindowsWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void launchArguments_data();
    void launchArguments();
    void storedWindowsPaths();
    void runEnvironment_data();
    void runEnvironment();
    void systemRootFromEnvironment();
    void runWithoutFixedFolderStartsInTargetsFolder();
    void updateFindsRunningProgramByName_data();
    void updateFindsRunningProgramByName();
    void executablePicker();
    void closeAsksTargetToEnd();
    void targetIgnoringTheRequestDiesWithTheWindow();

private:
    void makeWindow();

    // Owned; made by init and deleted by cleanup. It is also the current directory during a test.
    QTemporaryDir *dir = nullptr;
    // Owned, and null unless makeWindow was called. A test that deletes it must set it to null
    // again, or cleanup deletes it twice.
    MyWidget *w = nullptr;
    // Belongs to w and dangles once w is deleted; makeWindow sets it anew.
    Ui::Form *ui = nullptr;
    QByteArray savedPath, savedSystemRoot;
};

void TestWindowsWindow::init()
{
    // Taken before a test can change them; cleanup puts them back, and some tests compare
    // savedSystemRoot with what the window found.
    savedPath = qgetenv("PATH");
    savedSystemRoot = qgetenv("SYSTEMROOT");
    dir = new QTemporaryDir;
    QVERIFY(dir->isValid());
    // The window's settings.ini lands in the current directory, so each test begins without stored
    // settings and leaves none behind for the next.
    QDir::setCurrent(dir->path());
}

void TestWindowsWindow::makeWindow()
{
    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
}

void TestWindowsWindow::cleanup()
{
    // The window goes first, while its folder and the test's environment are still in place;
    // deleting null is fine for tests that made no window.
    delete w;
    w = nullptr;
    qputenv("PATH", savedPath);
    qputenv("SYSTEMROOT", savedSystemRoot);
    // Targets inherit this process's environment, so a variable left set would change how the
    // target of a later test behaves.
    for (const char *name : {"VT_DUMP_TO", "VT_READY", "VT_STUBBORN"})
        qunsetenv(name);
    // Windows does not remove a folder that is some process's current directory, so this one has
    // to be left before it is deleted.
    QDir::setCurrent(QDir::tempPath());
    delete dir;
}

void TestWindowsWindow::launchArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("workdir");

    // "@" stands for the temporary folder of the run, in Qt's form (with
    // "/"); the arguments use backslashes, as Windows users write them.
    QTest::newRow("release in Russian")
        << QStringList{"C:\\proj", QString::fromUtf8("Выпуск"), "app", "@\\sdk\\bin"}
        << "C:\\proj\\release\\app.exe" << "@\\sdk\\bin" << "@\\sdk\\plugins" << "C:\\proj";
    // The project folder is joined as typed: "C:\proj\" plus "\debug" gives two backslashes in the
    // name, and workdir keeps its trailing one.
    QTest::newRow("debug in Russian, trailing backslash")
        << QStringList{"C:\\proj\\", QString::fromUtf8("Отладка"), "app", "@\\sdk\\bin"}
        << "C:\\proj\\\\debug\\app.exe" << "@\\sdk\\bin" << "@\\sdk\\plugins" << "C:\\proj\\";
    // bin keeps its trailing backslash, yet plugins is still the folder beside bin, not one below
    // it.
    QTest::newRow("Debug unchanged")
        << QStringList{"D:\\my proj", "Debug", "my app", "@\\sdk\\bin\\"}
        << "D:\\my proj\\Debug\\my app.exe" << "@\\sdk\\bin\\" << "@\\sdk\\plugins" << "D:\\my proj";
    // Only plugins becomes absolute: "sdk\bin" is found from the probe's working directory, which
    // is the temporary folder, while name, bin and workdir stay relative.
    QTest::newRow("relative") << QStringList{"b", "release", "app", "sdk\\bin"}
                              << "b\\release\\app.exe" << "sdk\\bin" << "@\\sdk\\plugins" << "b";
    // A stored name comes back with Windows separators, whatever form it
    // was stored in.
    QTest::newRow("three: the file decides")
        << QStringList{"C:\\proj", "release", "app"} << "C:\\stored\\tool.exe" << "C:\\Qt\\bin"
        << "C:\\Qt\\plugins" << "C:/stored";
}

void TestWindowsWindow::launchArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, name);
    QFETCH(QString, bin);
    QFETCH(QString, plugins);
    QFETCH(QString, workdir);

    // The expected plugins path is compared as text, so the temporary folder is taken in its
    // canonical form from the start.
    const QString root = QDir(dir->path()).canonicalPath();
    // bin has to exist for plugins to be expected beside it; storedWindowsPaths covers a missing
    // bin, where plugins goes below it.
    QVERIFY(QDir(root).mkpath("sdk/bin"));
    {
        // The block ends before the launch because QSettings writes the file at the latest when
        // destroyed. The stored paths differ from those of the four-argument rows, so a row passes
        // only if its arguments win over the file.
        QSettings stored(root + "/settings.ini", QSettings::IniFormat);
        stored.setValue("Paths/name", "C:\\stored\\tool.exe");
        stored.setValue("Paths/bin", "C:\\Qt\\bin");
        stored.setValue("Paths/plugins", "C:\\Qt\\plugins");
        stored.setValue("Paths/to", "<ExeDir>\\deploy\\<BaseName>");
        stored.setValue("Other/addBinToEnvironment", 2);
    }
    // root has forward slashes, so "@\sdk\bin" becomes a mixed path such as "C:/tmp/x\sdk\bin".
    for (QString &a : arguments)
        a.replace('@', root);

    const Fields f = launch(root, arguments);
    // Without this a failed launch would show up only as a puzzling comparison with an empty name.
    QVERIFY(!f.isEmpty());
    QCOMPARE(f["name"], name);
    // bin comes back exactly as given, mixed separators included, whereas plugins is expected with
    // backslashes throughout.
    QCOMPARE(f["bin"], QString(bin).replace('@', root));
    QCOMPARE(f["plugins"], QString(plugins).replace('@', QDir::toNativeSeparators(root)));
    QCOMPARE(f["workdir"], workdir);
    QCOMPARE(f["to"], QString("<ExeDir>\\deploy\\<BaseName>"));
    QCOMPARE(f["check"], QString("2"));
}

void TestWindowsWindow::storedWindowsPaths()
{
    // Saved at closing, read at the next start: blanks and non-ASCII letters
    // come back unchanged, every field with Windows separators.
    const QString root = dir->path();
    // Closing is what saves the fields, hence the true; the returned fields are not needed here.
    launch(root, {"C:\\Program Files\\proj", QString::fromUtf8("Выпуск"), QString::fromUtf8("démo"),
                  "C:\\Qt\\5.15.2\\mingw81_64\\bin"},
           true);
    const Fields next = launch(root, {});
    QCOMPARE(next["name"], QString::fromUtf8("C:\\Program Files\\proj\\release\\démo.exe"));
    QCOMPARE(next["bin"], QString("C:\\Qt\\5.15.2\\mingw81_64\\bin"));
    // No such bin folder here: plugins goes below it.
    QCOMPARE(next["plugins"], QString("C:\\Qt\\5.15.2\\mingw81_64\\bin\\plugins"));
    // After a start from the file, workdir is the folder of the stored executable, with forward
    // slashes; after the four-argument launch it was the project folder.
    QCOMPARE(next["workdir"], QString("C:/Program Files/proj/release"));
    QCOMPARE(launch(root, {}), next);
}

void TestWindowsWindow::runEnvironment_data()
{
    // The number of a Qt::CheckState: 0 is unchecked, 1 partially checked, 2 checked. Only 2 adds
    // bin, at the end of PATH.
    QTest::addColumn<int>("box");
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("after"); // "@" stands for the PATH before

    QTest::newRow("checked") << 2 << "Z:\\qt\\bin" << "@;Z:\\qt\\bin";
    QTest::newRow("checked, blanks") << 2 << "C:\\Qt 5\\bin" << "@;C:\\Qt 5\\bin";
    QTest::newRow("partially checked") << 1 << "Z:\\qt\\bin" << "@";
    QTest::newRow("clear") << 0 << "Z:\\qt\\bin" << "@";
}

void TestWindowsWindow::runEnvironment()
{
    QFETCH(int, box);
    QFETCH(QString, bin);
    QFETCH(QString, after);

    makeWindow();
    const QString out = QDir::toNativeSeparators(dir->filePath("env.txt"));
    const QString before = "C:\\windows\\system32;C:\\windows;C:\\tools";
    // Set after the window was made, so the expected value also requires that Run uses the PATH of
    // the moment. A fixed value keeps the comparison exact.
    qputenv("PATH", before.toUtf8());
    qputenv("VT_DUMP_TO", out.toUtf8());
    ui->lineEditName->setText(testProgram("win_target.exe"));
    ui->lineEditBin->setText(bin);
    ui->checkBoxAddBin->setCheckState(Qt::CheckState(box));

    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messageLines(ui), (QStringList{"Process started", "Process finished"}),
                              20000);
    // Read only after "Process finished" has appeared, when the target can no longer be writing
    // the file.
    const auto env = readEnvironment(out);
    QCOMPARE(env.value("VT_DUMP_TO"), out); // a copy of this process's environment
    QCOMPARE(env.value("PATH"), QString(after).replace('@', before));
}

void TestWindowsWindow::systemRootFromEnvironment()
{
    // Wine's system folder is C:\windows, named by SYSTEMROOT.
    makeWindow();
    // With no name there is nothing to start, but the click still has to refresh the system
    // folder.
    ui->lineEditName->setText("");
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QCOMPARE(MyWidgetProbe::systemRoot(*w), QString::fromLocal8Bit(savedSystemRoot));
    QCOMPARE(MyWidgetProbe::systemRoot(*w).toLower(), QString("c:\\windows"));

    // Taken again at every Run, even one that starts nothing.
    qputenv("SYSTEMROOT", "D:\\sysroot");
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QCOMPARE(MyWidgetProbe::systemRoot(*w), QString("D:\\sysroot"));
}

void TestWindowsWindow::runWithoutFixedFolderStartsInTargetsFolder()
{
    // No stored name: no folder fixed at start-up. The target starts in its
    // own folder, not in this program's current one, where Windows would
    // find this program's DLLs first.
    makeWindow();
    // For QProcess an empty working directory means that the child inherits this process's current
    // one, so Run has to choose the target's folder itself.
    QCOMPARE(MyWidgetProbe::process(*w)->workingDirectory(), QString());
    const QString folder = QDir::toNativeSeparators(QDir(dir->path()).canonicalPath() + "/target here");
    QVERIFY(QDir().mkpath(folder));
    // The copy lies in a subfolder, so the target's folder differs from both the current directory
    // and the test program's folder; the blank in its name is tested along the way.
    QVERIFY(QFile::copy(testProgram("win_target.exe"), folder + "\\win_target.exe"));
    const QString out = QDir::toNativeSeparators(dir->filePath("env.txt"));
    qputenv("VT_DUMP_TO", out.toUtf8());
    ui->lineEditName->setText(folder + "\\win_target.exe");

    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(messageLines(ui), (QStringList{"Process started", "Process finished"}),
                              20000);
    QCOMPARE(readEnvironment(out).value("VT_CURRENT_FOLDER").toLower(), folder.toLower());
    // Nothing stays fixed: the next target runs in its own folder too.
    QCOMPARE(MyWidgetProbe::process(*w)->workingDirectory(), QString());
}

void TestWindowsWindow::updateFindsRunningProgramByName_data()
{
    QTest::addColumn<QString>("typed"); // "@" stands for the program's folder, "#" for its name

    QTest::newRow("as it runs") << "@\\#";
    QTest::newRow("name in upper case") << "@\\#upper";
    QTest::newRow("lower-case drive, slashes") << "@lower/#";
}

void TestWindowsWindow::updateFindsRunningProgramByName()
{
    // A program already running, not started by Run: Update finds it by its
    // file name in any letter case, and files the system's DLLs under System.
    QFETCH(QString, typed);
    const QString folder = QDir::toNativeSeparators(QDir(dir->path()).canonicalPath());
    // The process id makes the name unique, so the search by name cannot hit a target of another
    // test run.
    const QString name = "VtNamed-" + QString::number(QCoreApplication::applicationPid()) + ".exe";
    QVERIFY(QFile::copy(testProgram("win_target.exe"), folder + '\\' + name));
    const QString ready = QDir::toNativeSeparators(dir->filePath("ready"));
    QProcess running;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VT_READY", ready);
    running.setProcessEnvironment(env);
    running.start(folder + '\\' + name, QStringList());
    QVERIFY(running.waitForStarted(20000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 20000);

    // The longer placeholders must go before the single characters: replacing "#" first would turn
    // "#upper" into "VtNamed-7.exeupper". With folder "C:\tmp\x", "@lower/#" ends as
    // "c:/tmp/x/VtNamed-7.exe".
    if (typed.contains("#upper"))
        typed.replace("#upper", name.toUpper());
    typed.replace('#', name);
    if (typed.startsWith("@lower"))
        typed.replace("@lower", QDir::fromNativeSeparators(folder.left(1).toLower() + folder.mid(1)));
    typed.replace('@', folder);
    makeWindow();
    ui->lineEditName->setText(typed);
    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const QStringList lines = messageLines(ui);
    QVERIFY2(lines.size() == 1 && lines.first().startsWith("Found "), qPrintable(lines.join('\n')));
    QVERIFY(!MyWidgetProbe::processRunning(*w)); // no second copy started
    QCOMPARE(MyWidgetProbe::systemRoot(*w), QString::fromLocal8Bit(savedSystemRoot));

    // Top-level item 2 holds the system's DLLs; item 3, checked below, lists the program itself
    // first.
    QTreeWidgetItem *system = ui->treeWidget->topLevelItem(2);
    QVERIFY(system->childCount() > 0);
    QVERIFY2(rows(system).contains(MyWidgetProbe::systemRoot(*w) + "\\system32\\kernel32.dll",
                                   Qt::CaseInsensitive),
             qPrintable(rows(system).join('\n')));
    QCOMPARE(rows(ui->treeWidget->topLevelItem(3)).value(0).toLower(), (folder + '\\' + name).toLower());

    // A running executable cannot be deleted on Windows, so it must be gone before cleanup removes
    // the folder.
    running.kill();
    QVERIFY(running.waitForFinished(20000));
}

void TestWindowsWindow::executablePicker()
{
    makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(QDir(dir->path()).mkpath("start"));
    const QString start = QDir(dir->path()).canonicalPath() + "/start";
    QFile(start + "/app.exe").open(QIODevice::WriteOnly);
    QFile(start + "/notes.txt").open(QIODevice::WriteOnly);
    ui->lineEditName->setText(QDir::toNativeSeparators(start + "/app.exe"));

    QStringList seenFilters, seenFiles;
    QTimer poll; // until the dialog is up
    poll.setInterval(20);
    // The click on the tool button does not return while the modal dialog is open, so the timer
    // has to be running beforehand and act from within the dialog's event loop. Rejecting the
    // dialog lets the click return, and the name must then be unchanged.
    connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll.stop();
        seenFilters = dialog->nameFilters();
        dialog->reject();
    });
    poll.start();
    QTest::mouseClick(ui->toolButtonName, Qt::LeftButton);
    QCOMPARE(seenFilters, QStringList{"Executable(*.exe)"});
    QCOMPARE(ui->lineEditName->text(), QDir::toNativeSeparators(start + "/app.exe"));
}

void TestWindowsWindow::closeAsksTargetToEnd()
{
    makeWindow();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QString ready = QDir::toNativeSeparators(dir->filePath("ready"));
    qputenv("VT_READY", ready.toUtf8());
    ui->lineEditName->setText(testProgram("win_target.exe"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 20000);
    // Taken while the target runs; once it has ended, QProcess reports 0, which waitForEnd would
    // count as ended.
    const qint64 pid = MyWidgetProbe::process(*w)->processId();

    QVERIFY(w->close());
    QVERIFY(waitForEnd(pid, 10000)); // its window was asked to close
    // The system sees the end before QProcess does, which needs the event loop to notice it, hence
    // the retry.
    QTRY_VERIFY(!MyWidgetProbe::processRunning(*w));
    QVERIFY(QFile::exists(dir->filePath("settings.ini")));
}

void TestWindowsWindow::targetIgnoringTheRequestDiesWithTheWindow()
{
    makeWindow();
    const QString ready = QDir::toNativeSeparators(dir->filePath("ready"));
    qputenv("VT_READY", ready.toUtf8());
    qputenv("VT_STUBBORN", "1");
    ui->lineEditName->setText(testProgram("win_target.exe"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 20000);
    const qint64 pid = MyWidgetProbe::process(*w)->processId();

    w->close();
    // False here means the target is still alive half a second after the close request.
    QVERIFY(!waitForEnd(pid, 500)); // asked, not forced
    // The target must end through the window's destruction, not through closing; w is set to null
    // so that cleanup does not delete it again.
    delete w;
    w = nullptr;
    QVERIFY(waitForEnd(pid, 10000));
}

int main(int argc, char **argv)
{
    // The standard dialogs as Qt widgets, so that the test can drive them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication app(argc, argv);
    TestWindowsWindow test;
    // The exit code is the number of failed tests, so 0 means that all passed.
    return QTest::qExec(&test, argc, argv);
}
#include "test_windows_window.moc"
