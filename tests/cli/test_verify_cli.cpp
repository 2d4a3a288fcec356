// vantrell-deploy's check of a folder and its summary, run as a build script
// runs them, on the watch target and a Qt installation of the test's own.

#include "clitest.h"
#include "exitcodes.h"

#include <QtTest>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

namespace {

// Gone, or ended and waiting for its parent to notice.
bool ended(pid_t pid)
{
    // A process that has been reaped has no /proc entry, so a failed open is read as gone.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    // The second field of stat is the command name in parentheses, which may itself hold spaces
    // and parentheses. Only the last ')' is sure to close it: in "7 (a) b) Z 1" the state letter
    // stands two characters after that one.
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    // An empty text, as when the process goes between open and read, has no ')' and counts as
    // ended. Z is the state of a zombie, which still has its entry but runs no more.
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The environment must be set before startCli(), since QProcess hands it over at the start. It
// replaces the inherited one whole, so callers begin from systemEnvironment() and change single
// variables.
CliRun runWith(const QStringList &arguments, const QProcessEnvironment &environment,
               int timeoutMs = 120000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    startCli(process, arguments);
    return finishCli(process, timeoutMs);
}

// Joins status and both streams into the message of a failed check. Callers take constData() of
// the returned temporary, which is valid only until the end of that full expression, so it must
// not be stored.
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
    void settingsKeptCachesHidden();
    void userCacheWritable();
    void checkedThroughALink();
    void sourceOpenedByItsPath_data();
    void sourceOpenedByItsPath();
    void dataReadOutsideNamed();
    void interpreterRefused();
    void interpreterWithAQtChildRefused();
    void pluginHostDeployed();
    void scratchGoes_data();
    void scratchGoes();
    void scratchOfAKilledCheckGoes();
};

// The column holds extra options, put in before the "--" that parts the tool's own arguments from
// the program and its arguments. Both rows must give the same count of 2.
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
    // The folder given to --to does not exist yet, so both files are copied: 2 checked = 2 copied
    // + 0 there + 0 failed. The space before the 2 in the wanted text keeps a count such as 12
    // from matching.
    const CliRun first = runCli(arguments);
    QVERIFY2(first.status == 0, shownRun(first).constData());
    QVERIFY2(first.out.contains(" 2 checked: 2 copied, 0 already there, 0 failed"), shownRun(first).constData());
    // The same arguments against the folder the first run filled: the two files move from "copied"
    // to "already there", and the total stays 2.
    const CliRun second = runCli(arguments);
    QVERIFY2(second.status == 0, shownRun(second).constData());
    QVERIFY2(second.out.contains(" 2 checked: 0 copied, 2 already there, 0 failed"),
             shownRun(second).constData());
}

// The two rows differ in what a look at the environment can tell: in the first there is no display
// to try, in the second one is named, and only trying it shows that nothing answers.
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
    // Gives the copy the permissions of the built program, execute bits included, so that the
    // missing display is the one reason left for not starting it.
    QFile::setPermissions(folder + "/watch_target", QFile::permissions(WATCH_TARGET_PATH));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // All three go, or the machine running the test decides the result: a Wayland session is a
    // display as well, and QT_QPA_PLATFORM can choose a platform such as offscreen that needs
    // none.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    if (!display.isEmpty())
        environment.insert("DISPLAY", display);
    const CliRun run = runWith({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--",
                                folder + "/watch_target", "late", "500", qt.plugin, "0"},
                               environment);
    QVERIFY2(run.status == int(ExitWatchFailed), shownRun(run).constData());
    // Compared whole, not searched: a second line on the error stream, from the tool or from Qt,
    // fails the test.
    QVERIFY2(run.err == "vantrell-deploy: verify: no display to start " + folder.toLocal8Bit()
                 + "/watch_target on\n",
             shownRun(run).constData());
    // The watch target prints "ready" on its standard output once it is up, as scratchGoes()
    // relies on, so its absence here shows that the program did not get that far.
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
    // This run writes the list that --expect reads below. The plugin is removed only afterwards,
    // so the list still names a file the folder has lost.
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--list", list,
                                    "--", WATCH_TARGET_PATH, "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString plugin = folder + "/imageformats/libwatchplugin.so";
    QVERIFY(QFile::remove(plugin));

    // The clock is started after the deployment, so that it measures the check alone. The check
    // may take up to 60 s by its --timeout; an end within 5000 ms shows that it did not wait for
    // the plugin.
    QElapsedTimer clock;
    clock.start();
    const CliRun run = runCli({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--timeout", "60",
                               "--expect", list, "--", folder + "/watch_target", "late", "600000", plugin});
    QVERIFY2(run.status == int(ExitNotAlone), shownRun(run).constData());
    QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    // The line must name the plugin by its path in the deployed folder, not by the path it was
    // copied from.
    QVERIFY2(run.err.contains("vantrell-deploy: verify: " + plugin.toLocal8Bit() + " is missing from the folder"),
             shownRun(run).constData());
}

// A program that stops without its settings file passes with the user's
// settings in the home, while the user's cache is out of sight and the run
// has an empty one of its own.
void TestVerifyCli::settingsKeptCachesHidden()
{
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--", WATCH_TARGET_PATH,
                                    "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString home = tmp.path() + "/home";
    // Two empty files are enough: the script below asks only whether the settings file exists and
    // whether the cache folder lists anything.
    for (const QString &file : {home + "/.config/app.conf", home + "/.cache/app/stale"}) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString start = folder + "/start.sh";
    QFile script(start);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // Each guard ends the script with exit code 3 before the program starts, so a wrong home shows
    // as a failed check. ls -A prints nothing for an empty cache folder and nothing on its
    // standard output for an absent one, so either passes. The last guard wants XDG_CACHE_HOME to
    // be an existing folder other than the home's. exec then puts watch_target in the shell's
    // place, in the same process.
    script.write("#!/bin/sh\n"
                 "[ -f \"$HOME/.config/app.conf\" ] || { echo 'no settings' >&2; exit 3; }\n"
                 "[ -z \"$(ls -A \"$HOME/.cache\")\" ] || { echo \"the user's cache\" >&2; exit 3; }\n"
                 "[ \"$XDG_CACHE_HOME\" != \"$HOME/.cache\" ] && [ -d \"$XDG_CACHE_HOME\" ] || exit 3\n"
                 "exec \"$(dirname \"$0\")/watch_target\" \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // HOME points at the test's home, and the XDG variables are removed because they would take
    // precedence over it: with an inherited XDG_CACHE_HOME the user's cache would not be the
    // .cache made above.
    environment.insert("HOME", home);
    environment.remove("XDG_CONFIG_HOME");
    environment.remove("XDG_CACHE_HOME");
    const CliRun run = runWith({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--", start, "late",
                                "500", folder + "/imageformats/libwatchplugin.so", "0"},
                               environment);
    QVERIFY2(run.status == 0, shownRun(run).constData());
}

// A program that writes into ~/.cache by that path, and stops when it can
// not, runs: the user's cache is out of sight, and in its place is an empty
// writable folder of the run's own. The user's own cache is left as it is.
void TestVerifyCli::userCacheWritable()
{
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--", WATCH_TARGET_PATH,
                                    "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString home = tmp.path() + "/home";
    QVERIFY(QDir().mkpath(home + "/.cache/app"));
    const QString start = folder + "/start.sh";
    QFile script(start);
    QVERIFY(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n"
                 "mkdir -p \"$HOME/.cache/app/state\" && echo run > \"$HOME/.cache/app/state/last\" || exit 3\n"
                 "[ \"$(cat \"$HOME/.cache/app/state/last\")\" = run ] || exit 3\n"
                 "exec \"$(dirname \"$0\")/watch_target\" \"$@\"\n");
    script.close();
    QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.remove("XDG_CACHE_HOME");
    const CliRun run = runWith({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--", start, "late",
                                "500", folder + "/imageformats/libwatchplugin.so", "0"},
                               environment);
    QVERIFY2(run.status == 0, shownRun(run).constData());
    QVERIFY2(!run.err.contains("Read-only file system"), shownRun(run).constData());
    QVERIFY(QDir(home + "/.cache/app").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// --verify-only through a link to the program of a folder elsewhere: the
// folder judged is the one the program really lies in, so a plugin it loads
// from outside that folder fails the check, as it does without the link.
void TestVerifyCli::checkedThroughALink()
{
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--", WATCH_TARGET_PATH,
                                    "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString links = tmp.path() + "/links";
    QVERIFY(QDir().mkpath(links));
    QVERIFY(QFile::link(folder + "/watch_target", links + "/prog"));
    // A plugin of the test's own outside both folders.
    const QString outside = tmp.path() + "/elsewhere/libwatchplugin.so";
    QVERIFY(QDir().mkpath(tmp.path() + "/elsewhere"));
    QVERIFY(QFile::copy(WATCH_PLUGIN_PATH, outside));
    for (const QString &program : {folder + "/watch_target", links + "/prog"}) {
        const CliRun run = runCli({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--", program,
                                   "late", "0", outside, "3000"});
        QVERIFY2(run.status == int(ExitNotAlone), shownRun(run).constData());
        QVERIFY2(run.err.contains(outside.toUtf8() + " was loaded from outside the folder"),
                 shownRun(run).constData());
        QVERIFY2(run.err.contains(folder.toUtf8() + " does not run alone"), shownRun(run).constData());
    }
}

// A program that loads its plugin by the absolute path of the source (a
// path built into it), or each file of the source's folder (a plugin folder
// built into it, listed for its files only), and goes on without it: the
// check, with the list of the deployment, names the source it opens and the
// folder's copy it leaves unused, and fails.
void TestVerifyCli::sourceOpenedByItsPath_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("the plugin's path") << "try";
    QTest::newRow("the plugin's folder listed") << "scan";
}

void TestVerifyCli::sourceOpenedByItsPath()
{
    QFETCH(QString, mode);
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    const QString list = tmp.path() + "/list.json";
    // The listed folder is one of the program's own, below its executable's,
    // whose files the check hides one by one.
    QString program = WATCH_TARGET_PATH, source = qt.plugin, at = qt.plugin, copy = "imageformats/libwatchplugin.so";
    if (mode == "scan") {
        const QString own = tmp.path() + "/app";
        QVERIFY(QDir().mkpath(own + "/plugins"));
        program = own + "/watch_target";
        source = own + "/plugins/libwatchplugin.so";
        at = own + "/plugins";
        copy = "libwatchplugin.so";
        QVERIFY(QFile::copy(WATCH_TARGET_PATH, program) && QFile::copy(WATCH_PLUGIN_PATH, source));
    }
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--list", list,
                                    "--", program, mode, "0", at, "1000"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    QVERIFY2(QFileInfo(folder + "/" + copy).isFile(), shownRun(deployed).constData());
    const CliRun run = runCli({"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--expect", list, "--",
                               folder + "/watch_target", mode, "0", at, "1000"});
    QVERIFY2(run.status == int(ExitNotAlone), shownRun(run).constData());
    QVERIFY2(run.out.contains("not loaded"), shownRun(run).constData());
    QVERIFY2(run.err.contains(folder.toUtf8() + "/watch_target opens " + source.toUtf8()
                              + " by its absolute path; the folder's copy " + folder.toUtf8() + "/" + copy.toUtf8()
                              + " is not used"),
             shownRun(run).constData());
}

// A program that reads its menus from a folder of the test's own outside
// the folder, its settings below the home and a file of the folder: the
// closing line names the menus' folder, and the run passes.
void TestVerifyCli::dataReadOutsideNamed()
{
    QTemporaryDir tmp;
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    const FakeQt qt(root);
    const QString folder = root + "/dest";
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--",
                                    WATCH_TARGET_PATH, "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString home = root + "/home";
    const QStringList files{root + "/menus/a.rc", root + "/menus/b.rc", home + "/.config/app.conf",
                            folder + "/app.dat"};
    for (const QString &file : files) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("data") == 4);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home);
    environment.remove("XDG_CONFIG_HOME");
    const CliRun run = runWith(QStringList{"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--",
                                           folder + "/watch_target", "read"} + files,
                               environment);
    QVERIFY2(run.status == 0, shownRun(run).constData());
    QVERIFY2(run.out.contains(" every one from the folder or the system; read 2 files below "
                              + root.toLocal8Bit() + "/menus, not in the folder\n"),
             shownRun(run).constData());
}

// A PyQt5 script: python3 loads Qt through PyQt's modules. One line, exit
// status 2, nothing written.
void TestVerifyCli::interpreterRefused()
{
    QTemporaryDir tmp;
    const QString script = tmp.path() + "/app.py";
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script would leave its event loop by itself after 300 ms, so a tool that did run it
    // would see an ordinary end well within the 30 s limit.
    file.write("import sys\nfrom PyQt5.QtCore import QCoreApplication, QTimer\n"
               "app = QCoreApplication(sys.argv)\nQTimer.singleShot(300, app.quit)\napp.exec_()\n");
    file.close();
    const QString dest = tmp.path() + "/dest";
    // These are the distribution's own Qt folders, not a FakeQt, since PyQt5 loads the Qt
    // installed there. The test therefore needs python3, PyQt5 and this x86_64 Debian layout on
    // the machine.
    const CliRun run = runCli({"--bin", "/usr/lib/x86_64-linux-gnu", "--plugins", "/usr/lib/x86_64-linux-gnu/qt5/plugins",
                               "--to", dest, "--timeout", "30", "--", "/usr/bin/python3", script});
    QVERIFY2(run.status == int(ExitBadInput), shownRun(run).constData());
    const QStringList lines = run.errLines();
    // The size is tested first, so front() is not reached on an empty list.
    QVERIFY2(lines.size() == 1
                 && lines.front().endsWith(" is an interpreter running a script; Vantrell deploys compiled Qt programs")
                 && lines.front().contains("python3"),
             shownRun(run).constData());
    // The refusal must come before the destination is created: even an empty folder left behind
    // fails here.
    QVERIFY(!QFileInfo::exists(dest));
}

// A PyQt5 script of its own ("#!/usr/bin/python3") that shows a label and
// starts a compiled Qt program: still a script's run, refused; never the
// child deployed as "the executable".
void TestVerifyCli::interpreterWithAQtChildRefused()
{
    QTemporaryDir tmp;
    const QString script = tmp.path() + "/browser";
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/usr/bin/python3\nimport subprocess, sys\n"
               "from PyQt5.QtWidgets import QApplication, QLabel\n"
               "app = QApplication(sys.argv)\nlabel = QLabel('browser')\nlabel.show()\n"
               "subprocess.run(['" + QByteArray(CLI_E2E_APP_PATH) + "', '--quit'])\n");
    file.close();
    QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
    const QString dest = tmp.path() + "/dest";
    const CliRun run = runCli({"--bin", "/usr/lib/x86_64-linux-gnu", "--plugins", "/usr/lib/x86_64-linux-gnu/qt5/plugins",
                               "--to", dest, "--timeout", "30", "--", script});
    QVERIFY2(run.status == int(ExitBadInput), shownRun(run).constData());
    QVERIFY2(run.err.contains("python3") && run.err.contains(" is an interpreter running a script; "
                                                             "Vantrell deploys compiled Qt programs"),
             shownRun(run).constData());
    QVERIFY(!QFileInfo::exists(dest));
}

// A compiled host that links no Qt and loads the installation's Qt through
// its interface plugin (as a media player does): deployed as the executable,
// and its folder runs.
void TestVerifyCli::pluginHostDeployed()
{
    QTemporaryDir tmp;
    const QString dest = tmp.path() + "/dest";
    const CliRun run = runCli({"--bin", "/usr/lib/x86_64-linux-gnu", "--plugins", "/usr/lib/x86_64-linux-gnu/qt5/plugins",
                               "--to", dest, "--verify", "--", HOST_APP_PATH, "--quit"});
    QVERIFY2(run.status == 0, shownRun(run).constData());
    QVERIFY2(run.out.contains("shown") && run.out.contains("executables: " HOST_APP_PATH "\n"),
             shownRun(run).constData());
    for (const char *name : {"host", "libplug.so", "libQt5Widgets.so.5", "platforms/libqxcb.so"})
        QVERIFY2(QFileInfo(dest + '/' + name).isFile(), name);
}

// The number is both the signal to send and the choice of course: 0 lets the check finish, any
// other value keeps the program waiting until the signal is sent.
void TestVerifyCli::scratchGoes_data()
{
    QTest::addColumn<int>("signal"); // 0: the check runs to its end
    QTest::newRow("a read-only folder in the run's cache") << 0;
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// The check's scratch folder (in the test's own TMPDIR) is gone after the
// run, though the program made a read-only folder in it, and when
// vantrell-deploy is ended by a signal while it waits.
void TestVerifyCli::scratchGoes()
{
    QFETCH(int, signal);
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    const QString list = tmp.path() + "/list.json";
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--list", list,
                                    "--", WATCH_TARGET_PATH, "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString start = folder + "/start.sh";
    {
        QFile script(start);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Removing an entry needs write permission on the folder that holds it. With mode 500 on
        // both, neither f in inner nor inner in kept can be removed by an ordinary user until the
        // permissions are given back, so a plain recursive removal would leave the scratch folder
        // behind.
        script.write("#!/bin/sh\nmkdir -p \"$XDG_CACHE_HOME/kept/inner\" && touch \"$XDG_CACHE_HOME/kept/inner/f\"\n"
                     "chmod 500 \"$XDG_CACHE_HOME/kept/inner\" \"$XDG_CACHE_HOME/kept\"\n"
                     "exec \"$(dirname \"$0\")/watch_target\" \"$@\"\n");
        script.close();
        // Others need to read and execute the script because, when the test runs as root, the
        // first row starts it as nobody.
        QVERIFY(script.setPermissions(script.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                     | QFileDevice::ExeOther));
    }
    const QString temp = tmp.path() + "/temp";
    QVERIFY(QDir().mkpath(temp));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The tool's temporary files go to a folder that starts empty and serves nothing else, so
    // whatever is in it at the end was left by the run.
    environment.insert("TMPDIR", temp);
    const QStringList arguments{"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--timeout", "60",
                                "--expect", list, "--", start, "late", signal ? "600000" : "500",
                                folder + "/imageformats/libwatchplugin.so", "0"};
    QProcess process;
    // A folder the owner may not write keeps only those out who lack root's
    // privilege: that run is nobody's.
    const passwd *nobody = ::getpwnam("nobody");
    if (!signal && ::geteuid() == 0 && nobody) {
        // QTemporaryDir makes its folder for the owner alone. Without these bits nobody could not
        // even pass through it to the deployed files below.
        QVERIFY(QFile::setPermissions(tmp.path(), QFile::permissions(tmp.path()) | QFileDevice::ReadOther
                                                       | QFileDevice::ExeOther));
        // The tool, as nobody, must be able to create its scratch folder here.
        QVERIFY(::chown(QFile::encodeName(temp).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        // The X authority file is usually readable by its owner only. Nobody gets a copy of its
        // own, or the program could not connect to the display.
        if (environment.contains("XAUTHORITY")) {
            const QString key = tmp.path() + "/xauthority";
            QVERIFY(QFile::copy(environment.value("XAUTHORITY"), key));
            QVERIFY(::chown(QFile::encodeName(key).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
            environment.insert("XAUTHORITY", key);
        }
        process.setProcessEnvironment(environment);
        // setpriv drops user, group and supplementary groups and then executes the tool in its own
        // process, so the exit status read below is the tool's.
        process.start("setpriv", QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                             DEPLOY_CLI_PATH} + arguments);
    } else {
        process.setProcessEnvironment(environment);
        startCli(process, arguments);
    }
    QByteArray out;
    pid_t program = 0;
    // A failed QVERIFY returns from the function at once, so the clean-up hangs on the scope. It
    // captures by reference and so sees the value program gets later; 0 means none was started.
    // Being declared after process, it runs before that is destroyed.
    const auto cleanup = qScopeGuard([&] {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        if (program && !ended(program))
            ::kill(program, SIGKILL);
    });
    if (signal) {
        // Started, and waiting for its plugin.
        QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput()).contains("ready "), 30000);
        // "ready " has six characters, so "ready 4711\n" gives 4711. Text that is no number gives
        // 0, which the next line catches before it could be used as a process id.
        program = pid_t(out.mid(out.indexOf("ready ") + 6).split('\n').front().toInt());
        QVERIFY(program > 0);
        // Shows that the scratch folder does exist while the check waits; otherwise the empty
        // folder at the end would prove nothing.
        QCOMPARE(QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
        QVERIFY(::kill(pid_t(process.processId()), signal) == 0);
    }
    QVERIFY(process.waitForFinished(60000));
    out += process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    // QProcess reports a process killed by a signal as CrashExit. The tool must therefore clean up
    // and still end by the signal, not return an ordinary exit code, so that a calling script can
    // tell it was interrupted.
    if (signal)
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    else
        QVERIFY2(process.exitCode() == 0, (out + err).constData());
    // Hidden entries are listed too, so a leftover whose name starts with a dot is also found.
    QVERIFY2(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty(),
             qPrintable(QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                            .join(' ')));
}

// A check killed with SIGKILL leaves its scratch folder in TMPDIR: a later
// check leaves it while its owner runs, and removes it once the owner is
// gone.
void TestVerifyCli::scratchOfAKilledCheckGoes()
{
    QTemporaryDir tmp;
    const FakeQt qt(tmp.path());
    const QString folder = tmp.path() + "/dest";
    const CliRun deployed = runCli({"--bin", qt.bin, "--plugins", qt.plugins, "--to", folder, "--",
                                    WATCH_TARGET_PATH, "late", "500", qt.plugin, "0"});
    QVERIFY2(deployed.status == 0, shownRun(deployed).constData());
    const QString temp = tmp.path() + "/temp";
    QVERIFY(QDir().mkpath(temp));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temp);
    const auto scratchFolders = [&] {
        return QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList quick{"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--", folder + "/watch_target",
                            "late", "0", folder + "/imageformats/libwatchplugin.so", "0"};

    // The first check waits for a plugin it will not see for long.
    QProcess first;
    first.setProcessEnvironment(environment);
    startCli(first, {"--verify-only", "--bin", qt.bin, "--plugins", qt.plugins, "--timeout", "600", "--",
                     folder + "/watch_target", "late", "600000", folder + "/imageformats/libwatchplugin.so", "0"});
    QByteArray out;
    pid_t program = 0;
    const auto cleanup = qScopeGuard([&] {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished();
        }
        if (program && !ended(program))
            ::kill(program, SIGKILL);
    });
    QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("ready "), 30000);
    program = pid_t(out.mid(out.indexOf("ready ") + 6).split('\n').front().toInt());
    QVERIFY(program > 0);
    const QStringList left = scratchFolders();
    QCOMPARE(left.size(), 1);

    // Its owner runs: another check leaves it.
    const CliRun second = runWith(quick, environment);
    QVERIFY2(second.status == 0, shownRun(second).constData());
    QCOMPARE(scratchFolders(), left);

    // Killed: its folder stays behind, until the next check.
    first.kill();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(scratchFolders(), left);
    const CliRun third = runWith(quick, environment);
    QVERIFY2(third.status == 0, shownRun(third).constData());
    QVERIFY2(scratchFolders().isEmpty(), qPrintable(scratchFolders().join(' ')));
}

// The test itself needs only a QCoreApplication. The programs it starts bring their own display
// needs.
QTEST_GUILESS_MAIN(TestVerifyCli)
#include "test_verify_cli.moc"
