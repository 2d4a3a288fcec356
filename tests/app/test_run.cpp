// Run against real programs: the environment the target receives, failed
// starts, awkward names, a crash, a second Run.

#include "probe.h"
#include "testutil.h"

#include <QtTest>

namespace {

// NAME=value lines written by `env`.
QMap<QString, QString> readEnvironment(const QString &path)
{
    QMap<QString, QString> env;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return env;
    // A value that itself contains a line break is cut at the break, and only its first part is
    // kept under its name.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Split at the first '=', so "A=b=c" gives A with the value "b=c". Requiring a position
        // above 0 drops lines without '=' (-1), among them the empty piece after the last line
        // break, and lines with an empty name (0).
        const int eq = line.indexOf('=');
        if (eq > 0)
            env.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return env;
}

// Sets or removes a variable of this process, so that Run copies it.
void setVariable(const char *name, const QByteArray &value)
{
    // Null and empty differ here: a null array removes the variable, while QByteArray("") sets it
    // to an empty value.
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

} // namespace

// Each test, and each row of a data-driven test, gets its own folder and window from init(). The
// tests fill the fields, click Run and then compare the lines of the message list, what the target
// wrote into the folder, or the state of the process.
class TestRun : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void environment_data();
    void environment();
    void systemRoot();
    void failedStarts_data();
    void failedStarts();
    void awkwardNames_data();
    void awkwardNames();
    void crash();
    void secondRunWhileRunning();
    void workingDirectoryFixedAtStartUp();
    void targetsOwnFolderWhenNoneIsFixed();

private:
    QTemporaryDir *dir = nullptr;
    MyWidget *w = nullptr;
    Ui::Form *ui = nullptr;
    QByteArray savedLibraryPath, savedPath;
};

void TestRun::init()
{
    savedLibraryPath = qgetenv("LD_LIBRARY_PATH");
    // Keeps an absent variable as null, so that cleanup() removes it again instead of leaving it
    // set but empty.
    if (!qEnvironmentVariableIsSet("LD_LIBRARY_PATH"))
        savedLibraryPath = QByteArray();
    savedPath = qgetenv("PATH");
    dir = new QTemporaryDir;
    // Set before the window is built, because it looks for settings.ini in the current folder; in
    // a new folder there is none.
    QDir::setCurrent(dir->path());
    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
}

void TestRun::cleanup()
{
    // The window goes first, while its folder and the changed environment are still in place.
    delete w;
    setVariable("LD_LIBRARY_PATH", savedLibraryPath);
    qputenv("PATH", savedPath);
    // Set by systemRoot(); left in place, it would reach the tests that follow.
    qunsetenv("SYSTEMROOT");
    // Step out of the folder before deleting dir, which removes it from disk.
    QDir::setCurrent(QDir::tempPath());
    delete dir;
}

void TestRun::environment_data()
{
    // The Qt::CheckState as a number: 0 unchecked, 1 partially checked, 2 checked.
    QTest::addColumn<int>("box");
    QTest::addColumn<QByteArray>("before"); // null: variable absent
    QTest::addColumn<QString>("bin");
    QTest::addColumn<QString>("after");     // "<absent>" when the target must not have it

    const QByteArray absent;
    const QString gone = "<absent>";
    QTest::newRow("checked, absent") << 2 << absent << "/qt/lib" << "/qt/lib";
    QTest::newRow("checked, appended last") << 2 << QByteArray("/a:/b") << "/qt/lib" << "/a:/b:/qt/lib";
    QTest::newRow("checked, empty") << 2 << QByteArray("") << "/qt/lib" << "/qt/lib";
    // ":/a::/b:" splits into "", "/a", "", "/b", "". The three empty elements go and bin is added
    // at the end. The dynamic loader would take an empty element as the current folder.
    QTest::newRow("checked, empty elements dropped")
        << 2 << QByteArray(":/a::/b:") << "/qt/lib" << "/a:/b:/qt/lib";
    QTest::newRow("checked, bin with blanks") << 2 << QByteArray("/a") << "/q t/lib" << "/a:/q t/lib";
    QTest::newRow("checked, empty bin") << 2 << QByteArray("/a") << "" << "/a";
    // With no element left the variable is missing from the target's environment, not set to an
    // empty value.
    QTest::newRow("checked, empty bin and absent") << 2 << absent << "" << gone;
    QTest::newRow("checked, empty bin and empty") << 2 << QByteArray("") << "" << gone;
    // Without the check mark the value passes through untouched, even its trailing colon.
    QTest::newRow("clear") << 0 << QByteArray("/a:") << "/qt/lib" << "/a:";
    QTest::newRow("clear, absent") << 0 << absent << "/qt/lib" << gone;
    // Only the full check mark adds bin; the partial state behaves like a clear box.
    QTest::newRow("partially checked") << 1 << QByteArray("/a") << "/qt/lib" << "/a";
}

void TestRun::environment()
{
    QFETCH(int, box);
    QFETCH(QByteArray, before);
    QFETCH(QString, bin);
    QFETCH(QString, after);

    const QString out = dir->filePath("env.txt");
    // The script learns its output path from DUMP_TO, so the file appears only if the target
    // received this process's variables.
    ui->lineEditName->setText(writeScript(dir->filePath("dump"), "env > \"$DUMP_TO\"\n"));
    ui->lineEditBin->setText(bin);
    ui->checkBoxAddBin->setCheckState(Qt::CheckState(box));
    // Changed after the window was built: the environment that counts is the one at the click on
    // Run.
    setVariable("LD_LIBRARY_PATH", before);
    qputenv("DUMP_TO", out.toUtf8());
    qputenv("PATH", "/usr/bin:/bin");

    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    // Start and end are reported through the event loop, hence the polling. Once "Process
    // finished" is there, the script has ended and its output is complete.
    QTRY_COMPARE(messageLines(ui), (QStringList{"Process started", "Process finished"}));
    QVERIFY(!MyWidgetProbe::processRunning(*w));

    const auto env = readEnvironment(out);
    QCOMPARE(env.value("DUMP_TO"), out); // a copy of this process's environment
    QCOMPARE(env.value("PATH"), QString("/usr/bin:/bin")); // PATH left alone
    // The default comes back only when the name is missing, so a variable that is set but empty
    // would not pass as absent.
    QCOMPARE(env.value("LD_LIBRARY_PATH", "<absent>"), after);
    qunsetenv("DUMP_TO");
}

void TestRun::systemRoot()
{
    // Without SYSTEMROOT: the folder of the C library this program uses.
    ui->lineEditName->setText("/bin/true");
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    const QString libc = MyWidgetProbe::systemRoot(*w);
    QVERIFY(!libc.isEmpty());
    QVERIFY(QFileInfo::exists(libc + "/libc.so.6"));
    // The path must already be in canonical form, with no symbolic links left in it.
    QCOMPARE(QFileInfo(libc).canonicalFilePath(), libc);

    // Taken again at every Run, even one that starts nothing.
    qputenv("SYSTEMROOT", "/sysroot");
    // An empty name starts nothing, yet the new SYSTEMROOT must be picked up.
    ui->lineEditName->setText("");
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QCOMPARE(MyWidgetProbe::systemRoot(*w), QString("/sysroot"));
}

void TestRun::failedStarts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("line");

    QTest::newRow("empty") << "" << "No program defined";
    // An empty line column means the text is not fixed here; it is only compared with the
    // process's own error string.
    QTest::newRow("missing") << "/no/such/program" << "";
    // '@' stands for the test's folder, whose path is known only when the test runs.
    QTest::newRow("not executable") << "@/plain.txt" << "";
    QTest::newRow("a folder") << "@" << "";
}

void TestRun::failedStarts()
{
    QFETCH(QString, name);
    QFETCH(QString, line);

    // Created as an ordinary file without execute permission, which is what makes the start fail.
    QFile plain(dir->filePath("plain.txt"));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    ui->lineEditName->setText(QString(name).replace('@', dir->path()));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_COMPARE(ui->listWidget->count(), 1);
    // Leaves time for a second line, such as a stray "Process finished", to arrive before the
    // lines are counted.
    QTest::qWait(100);
    const QStringList all = messageLines(ui);
    QCOMPARE(all.size(), 1);
    QCOMPARE(all.first(), MyWidgetProbe::process(*w)->errorString());
    if (!line.isEmpty())
        QCOMPARE(all.first(), line);
    QVERIFY(!MyWidgetProbe::processRunning(*w));
}

void TestRun::awkwardNames_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");

    QTest::newRow("blanks") << "my apps" << "demo app";
    // Read as a command line, this name would break up into a program and arguments.
    QTest::newRow("double quote") << "x" << "a\" -c \"b";
    QTest::newRow("quotes only") << "q\"" << "\"";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Приложения") << QString::fromUtf8("démo");
    // 200 characters each, below the usual limit of 255 bytes for one path component.
    QTest::newRow("long") << QString(200, 'd') << QString(200, 'f');
}

void TestRun::awkwardNames()
{
    QFETCH(QString, folder);
    QFETCH(QString, file);

    // The whole field is one program started without arguments.
    QVERIFY(QDir(dir->path()).mkpath(folder));
    const QString marker = dir->filePath("ran");
    const QString path = dir->path() + '/' + folder + '/' + file;
    // "$#" is the number of arguments the script received, so the marker must hold 0.
    writeScript(path, "echo \"$#\" > '" + marker.toUtf8() + "'\n");
    ui->lineEditName->setText(path);
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_COMPARE(messageLines(ui), (QStringList{"Process started", "Process finished"}));
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().trimmed(), QByteArray("0"));
}

void TestRun::crash()
{
    // The shell ends itself with SIGSEGV, which QProcess reports as a crash: first the error, then
    // the end of the process.
    ui->lineEditName->setText(writeScript(dir->filePath("crasher"), "kill -SEGV $$\n"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_COMPARE(ui->listWidget->count(), 3);
    const QStringList all = messageLines(ui);
    QCOMPARE(all.at(0), QString("Process started"));
    QCOMPARE(all.at(1), MyWidgetProbe::process(*w)->errorString()); // the crash, first
    QCOMPARE(all.at(2), QString("Process finished"));
    QVERIFY(!MyWidgetProbe::processRunning(*w));
}

void TestRun::secondRunWhileRunning()
{
    const QString count = dir->filePath("count");
    // Each start appends one line, so a second start would show in the file. With exec, sleep
    // takes over the shell's process id, and killing that id leaves no child behind.
    ui->lineEditName->setText(writeScript(
        dir->filePath("once"), "echo x >> '" + count.toUtf8() + "'\nexec sleep 1000\n"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_VERIFY(MyWidgetProbe::processRunning(*w));
    const qint64 pid = MyWidgetProbe::process(*w)->processId();
    ui->lineEditName->setText("/bin/true"); // not taken while the target lives
    // Qt's own warning about the second start. The test also fails if this message does not
    // appear.
    QTest::ignoreMessage(QtWarningMsg, "QProcess::start: Process is already running");
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    // Time for a wrongly started second target to leave its mark.
    QTest::qWait(200);
    QCOMPARE(messageLines(ui), QStringList{"Process started"});
    QCOMPARE(MyWidgetProbe::process(*w)->processId(), pid);
    QFile f(count);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("x\n"));
    // The target would sleep on for 1000 seconds; end it before cleanup() deletes the window.
    MyWidgetProbe::process(*w)->kill();
    QTRY_VERIFY(!MyWidgetProbe::processRunning(*w));
}

void TestRun::workingDirectoryFixedAtStartUp()
{
    // The stored name fixes where targets run, whatever is chosen later.
    QDir(dir->path()).mkpath("first");
    QDir(dir->path()).mkpath("second");
    {
        // The inner block matters: the destructor writes the file, and that must happen before the
        // new window reads it.
        QSettings s(dir->filePath("settings.ini"), QSettings::IniFormat);
        // No such program is ever created; its folder alone is what counts.
        s.setValue("Paths/name", dir->filePath("first/app"));
    }
    // The window from init() was built without stored settings, so a new one is needed. ui pointed
    // into the old one and has to be fetched again.
    delete w;
    w = new MyWidget;
    ui = MyWidgetProbe::ui(*w);
    const QString marker = dir->filePath("where");
    ui->lineEditName->setText(
        writeScript(dir->filePath("second/app"), "pwd > '" + marker.toUtf8() + "'\n"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_COMPARE(messageLines(ui), (QStringList{"Process started", "Process finished"}));
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The script lies in "second" but must report "first". The expected path is resolved, in case
    // the temporary folder is reached through a symbolic link.
    QCOMPARE(QString::fromUtf8(f.readAll().trimmed()), QDir(dir->path()).canonicalPath() + "/first");
}

void TestRun::targetsOwnFolderWhenNoneIsFixed()
{
    // No stored name fixes a folder: each target runs in its own, not in
    // this program's current folder, and nothing stays fixed.
    QCOMPARE(MyWidgetProbe::process(*w)->workingDirectory(), QString());
    QDir(dir->path()).mkpath("elsewhere");
    const QString marker = dir->filePath("where");
    ui->lineEditName->setText(
        writeScript(dir->filePath("elsewhere/app"), "pwd > '" + marker.toUtf8() + "'\n"));
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QTRY_COMPARE(messageLines(ui), (QStringList{"Process started", "Process finished"}));
    QFile f(marker);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(f.readAll().trimmed()), QDir(dir->path()).canonicalPath() + "/elsewhere");
    // Still empty after the run: the folder applied to that one start.
    QCOMPARE(MyWidgetProbe::process(*w)->workingDirectory(), QString());
}

QTEST_MAIN(TestRun)
#include "test_run.moc"
