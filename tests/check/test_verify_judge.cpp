// The judging of a check's run, from plain records: no program is started.
// A folder of the test's own holds the files a row names (the recording
// step's gatherFacts reads them, as it reads a checked folder; the judge
// reads no file); "@" in a row stands for that folder, "%" for the test's
// folder that holds it.

#include "exitcodes.h"
#include "nativestring.h"
#include "verifyjudge.h"

#include <QtTest>

namespace {

// A real folder of a Debian-style system: some rows copy libraries out of it, so they need the
// distribution's Qt 5 to be installed there.
const QString kSystem = QStringLiteral("/usr/lib/x86_64-linux-gnu");

ModuleList nativeList(const QStringList &paths)
{
    ModuleList list;
    for (const QString &p : paths)
        list.push_back(toNative(p));
    return list;
}

// Works on its own copy of the list. With the folder /tmp/t/dest, "@/app" becomes /tmp/t/dest/app
// and "%/levels/a.dat" becomes /tmp/t/levels/a.dat. It serves paths and expected messages alike,
// since the marks are replaced wherever they stand in the text.
QStringList placed(QStringList paths, const QString &folder)
{
    for (QString &p : paths)
        p.replace(QLatin1Char('@'), folder).replace(QLatin1Char('%'), QFileInfo(folder).path());
    return paths;
}

// "exit:N", "signal:N": how a run ended by itself.
void endFrom(const QString &end, bool &known, int &code, int &signal)
{
    // "exit:3" gives known, code 3, signal 0; "signal:6" gives known, code 0, signal 6. Other
    // words, such as "stopped" and "timeout", leave known false and both numbers 0: the run did
    // not end by itself.
    known = end.startsWith(QLatin1String("exit:")) || end.startsWith(QLatin1String("signal:"));
    code = end.startsWith(QLatin1String("exit:")) ? end.mid(5).toInt() : 0;
    signal = end.startsWith(QLatin1String("signal:")) ? end.mid(7).toInt() : 0;
}

} // namespace

// The judging tests fill a VerifyRequest (what was asked) and a VerifyRecord (what the run
// showed), hand both to judgeRun() and compare the status and the lines it returns. judged() and
// otherDesktop() make a real folder and let gatherFacts() read it; imports(), filesBeside() and
// keptInSight() write the facts by hand for a folder that need not exist. The desktop tests cover
// the step before: parsing the names asked for and planning the starts.
class TestVerifyJudge : public QObject
{
    Q_OBJECT
private slots:
    void judged_data();
    void judged();
    void imports_data();
    void imports();
    void filesBeside_data();
    void filesBeside();
    void keptInSight_data();
    void keptInSight();
    void otherDesktop_data();
    void otherDesktop();
    void desktopsParsed_data();
    void desktopsParsed();
    void desktopsPlanned_data();
    void desktopsPlanned();
};

// A row is a small notation that judged() turns into files and records. In files, "NAME<SOURCE"
// copies a real file, "elf:NAME" copies a test program, "NAME#SONAME" and "NAME>NEEDED" add a fact
// about an empty file. In modules, "~" marks one that was dropped again; in expected, "!" marks a
// placed program. The first entry of launcher is the program itself, the rest its modules.
void TestVerifyJudge::judged_data()
{
    QTest::addColumn<QStringList>("files");      // in the folder, beside @/app
    QTest::addColumn<QStringList>("modules");    // loaded by @/app
    QTest::addColumn<QStringList>("launcher");   // a program @/app runs, and its modules
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("expected");   // modules the deployment's run loaded
    QTest::addColumn<QString>("end");            // stopped, timeout, exit:N, signal:N
    QTest::addColumn<QString>("deploymentEnd");  // empty: --verify-only
    QTest::addColumn<QString>("gaps");           // untraced, unread
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");      // in this order, each in a line
    QTest::addColumn<QString>("notSaid");

    // Made as empty files, so a row built on these tests where modules came from, not what the
    // libraries need. Rows about needed names copy a real library instead.
    const QStringList qtFiles{"libQt5Core.so.5", "platforms/libqxcb.so", "qt.conf"};
    const QStringList qtModules{"@/libQt5Core.so.5", "@/platforms/libqxcb.so", kSystem + "/libc.so.6"};
    const QStringList none;
    // The closing line of a run that passed. Failing rows use it as the text that must not appear,
    // so that a failure and this sentence cannot stand side by side.
    const QString pass = QStringLiteral("every one from the folder or the system");

    // The base case most rows vary by one detail: Qt and its platform plugin come from the folder,
    // the C library from the system, and the check itself ended the run.
    QTest::newRow("a complete folder") << qtFiles << qtModules << none << none << none << "stopped" << ""
                                       << "" << int(ExitDeployed) << QStringList{pass} << "failure";
    QTest::newRow("no qt.conf beside the program")
        << QStringList{"libQt5Core.so.5", "platforms/libqxcb.so"} << qtModules << none << none << none
        << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"@/app loaded its Qt and plugins from the folder, but has no qt.conf beside it",
                       "1 failure: @ does not run alone"}
        << pass;
    // The folder is complete here and qt.conf is there; one module from Qt's own bin folder is
    // enough for a failure.
    QTest::newRow("Qt's library from outside")
        << qtFiles << QStringList{"/qt/lib/libQt5Gui.so.5"} + qtModules << none << none << none << "stopped"
        << "" << "" << int(ExitNotAlone)
        << QStringList{"/qt/lib/libQt5Gui.so.5 was loaded from outside the folder"} << pass;
    // What the folder's files need by name is the folder's to hold: the
    // system's copy of it is no way out, unless it is of the base system.
    const QString core = QStringLiteral("libQt5Core.so.5<") + kSystem + "/libQt5Core.so.5";
    // The distribution's QtCore, copied into the folder, names this library among those it needs.
    // That is what turns a module of the system's folder into a failure in the next row, while
    // libc.so.6, needed as well, belongs to the base system and is accepted.
    const QString conversion = kSystem + "/libdouble-conversion.so.3";
    QTest::newRow("a library the folder's QtCore needs, from the system's folder")
        << QStringList{core, "platforms/libqxcb.so", "qt.conf"}
        << QStringList{"@/libQt5Core.so.5", "@/platforms/libqxcb.so", conversion, kSystem + "/libc.so.6"}
        << none << none << none << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"libdouble-conversion.so.3, which @/libQt5Core.so.5 needs, is not in the folder "
                       "(loaded from " + conversion + ")",
                       "1 failure: @ does not run alone"}
        << "nothing deployed needs it";
    // The same rule for a plugin: the copied libqxcb.so needs libQt5XcbQpa.so.5, which the folder
    // lacks. The message must name the file that needs it, not just the library.
    QTest::newRow("a library a plugin of the folder needs, from the system's folder")
        << QStringList{"libQt5Core.so.5", "platforms/libqxcb.so<" + kSystem + "/qt5/plugins/platforms/libqxcb.so",
                       "qt.conf"}
        << QStringList{"@/libQt5Core.so.5", "@/platforms/libqxcb.so", kSystem + "/libQt5XcbQpa.so.5"}
        << none << none << none << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"libQt5XcbQpa.so.5, which @/platforms/libqxcb.so needs, is not in the folder "
                       "(loaded from " + kSystem + "/libQt5XcbQpa.so.5)"}
        << "nothing deployed needs it";
    // The same load as two rows above, but now the folder holds the library. The finding changes
    // from "not in the folder" to "loaded from outside", because copying it there would no longer
    // help.
    QTest::newRow("a library the folder holds under the name asked for, loaded from elsewhere")
        << QStringList{core, "libdouble-conversion.so.3", "platforms/libqxcb.so", "qt.conf"}
        << QStringList{"@/libQt5Core.so.5", "@/platforms/libqxcb.so", conversion} << none << none << none
        << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{conversion + " was loaded from outside the folder", "1 failure: @ does not run alone"}
        << "is not in the folder (loaded";
    // A library the program loaded and dropped again before the check
    // ended the run ("~" in front) is not judged; one it still holds is.
    QTest::newRow("a library of Qt's folder loaded for a moment only")
        << qtFiles << qtModules + QStringList{"~/qt/lib/libsoftokn3.so"} << none << none << none
        << "stopped" << "" << "" << int(ExitDeployed)
        << QStringList{"/qt/lib/libsoftokn3.so was loaded for a moment only", pass}
        << "outside the folder";
    // Without the "~" the same library is a failure. The second entry is one of the folder's own
    // that was dropped again: it must draw no remark, which the last column checks.
    QTest::newRow("a library of Qt's folder still loaded at the end")
        << qtFiles << qtModules + QStringList{"/qt/lib/libsoftokn3.so", "~@/libgone.so"} << none << none
        << none << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"/qt/lib/libsoftokn3.so was loaded from outside the folder"} << "for a moment";
    // "NAME#SONAME": a library of the folder asked for by SONAME. Placed
    // under two names, it is loaded under either.
    QTest::newRow("an expected library loaded under its other name")
        << qtFiles + QStringList{"libsndio.so.7#libsndio.so.7", "libsndio.so.7.0#libsndio.so.7"}
        << qtModules + QStringList{"@/libsndio.so.7.0"} << none << none << QStringList{"@/libsndio.so.7"}
        << "stopped" << "" << "" << int(ExitDeployed) << QStringList{pass} << "was not loaded";
    // Counterpart of the row above: the library that was loaded has another SONAME, so it does not
    // count as the expected one. That gives a note, yet no failure, as nothing shows that the
    // program tried to load it.
    QTest::newRow("an expected library, another one of its folder loaded")
        << qtFiles + QStringList{"libsndio.so.7#libsndio.so.7", "libother.so.7#libother.so.7"}
        << qtModules + QStringList{"@/libother.so.7"} << none << none << QStringList{"@/libsndio.so.7"}
        << "stopped" << "" << "" << int(ExitDeployed)
        << QStringList{"@/libsndio.so.7 was not loaded", pass} << "failure";
    // Programs of the system that the program starts are no part of the deployment. Neither their
    // place outside the folder nor their modules may be held against it.
    QTest::newRow("a shell and readlink the program runs")
        << qtFiles << qtModules
        << QStringList{"/usr/bin/dash", "/usr/bin/readlink", kSystem + "/libc.so.6"} << none << none
        << "stopped" << "" << "" << int(ExitDeployed) << QStringList{pass} << "dash";
    // Even a library from Qt's bin folder is let pass here, because the process that loaded it is
    // a system program without Qt. The next row shows the limit: a system program that loads Qt's
    // own library from outside does fail the folder.
    QTest::newRow("a program of the system the program runs, with its libraries of the bin folder")
        << qtFiles << qtModules
        << QStringList{"/usr/bin/mpv", "/qt/lib/libavformat.so.59", kSystem + "/libc.so.6"} << none << none
        << "stopped" << "" << "" << int(ExitDeployed) << QStringList{pass} << "libavformat";
    QTest::newRow("a launcher that loads Qt from outside")
        << qtFiles << qtModules << QStringList{"/usr/bin/dash", "/qt/lib/libQt5Core.so.5"} << none
        << none << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"/qt/lib/libQt5Core.so.5 was loaded from outside the folder"} << "/usr/bin/dash";

    // The folder's program a launcher that loads no Qt: the program it
    // starts, on Qt, is the application; outside the folder, one line
    // names it.
    const QStringList launcherOnly{kSystem + "/libc.so.6"};
    // Everything the started program loaded lies outside too, but the expected total is one
    // failure: the line about the program covers its modules, which would otherwise each be
    // reported.
    QTest::newRow("a launcher whose application lies outside the folder")
        << none << launcherOnly
        << QStringList{"%/elsewhere/app", "%/elsewhere/libQt5Core.so.5", "%/elsewhere/platforms/libqxcb.so",
                       kSystem + "/libc.so.6"}
        << none << none << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"@/app starts %/elsewhere/app, which lies outside the folder: the folder does not "
                       "hold the program it starts",
                       "1 failure: @ does not run alone"}
        << pass;
    // Here the program at the top loads just the C library, and the one in bin/ loads Qt. The two
    // rows that follow differ in where qt.conf lies.
    const QStringList inSubFolder{"bin/app", "bin/libQt5Core.so.5", "bin/platforms/libqxcb.so"};
    const QStringList subFolderRun{"@/bin/app", "@/bin/libQt5Core.so.5", "@/bin/platforms/libqxcb.so",
                                   kSystem + "/libc.so.6"};
    QTest::newRow("a launcher whose application lies in a sub-folder")
        << inSubFolder + QStringList{"bin/qt.conf"} << launcherOnly << subFolderRun << none << none
        << "stopped" << "" << "" << int(ExitDeployed) << QStringList{pass} << "qt.conf";
    // A qt.conf is in the folder, but at its top. Qt looks for it beside the running program, so
    // the one that counts would be @/bin/qt.conf.
    QTest::newRow("a launcher whose application in a sub-folder has no qt.conf")
        << inSubFolder + QStringList{"qt.conf"} << launcherOnly << subFolderRun << none << none << "stopped"
        << "" << "" << int(ExitNotAlone)
        << QStringList{"@/bin/app loaded its Qt and plugins from the folder, but has no qt.conf beside it",
                       "1 failure: @ does not run alone"}
        << "lies outside";

    // The deployment's run, from the program's source, ended in the same way, so the end says
    // nothing against the folder. It is noted, and the program's error output is left out.
    QTest::newRow("exit code 3, as in the deployment's run")
        << qtFiles << qtModules << none << none << none << "exit:3" << "exit:3" << "" << int(ExitDeployed)
        << QStringList{"@/app ended with exit code 3, as it did in the deployment's run", pass}
        << "error output";
    // The same end with no earlier run to compare it to: now it is a failure, and the last lines
    // of the error output are shown to explain it.
    QTest::newRow("exit code 3, checked alone")
        << qtFiles << qtModules << none << none << none << "exit:3" << "" << "" << int(ExitNotAlone)
        << QStringList{"@/app ended before it was ready, with exit code 3",
                       "the last lines of its error output:", "  the program's last words"}
        << pass;
    // The system's C library was covered in this run, so the loader complains of a file that is
    // too short. That text would mislead a reader: the judge has to replace it by the name the
    // folder lacks and the file that needs it, and keep the rest of the error output.
    QTest::newRow("a name the folder lacks, its source covered")
        << qtFiles + QStringList{"elf:libneeds.so.1"} << qtModules << none << none << none << "exit:127" << ""
        << "" << int(ExitNotAlone)
        << QStringList{"@/app ended before it was ready, with exit code 127",
                       "libc.so.6, which @/libneeds.so.1 needs, is not in the folder under that name",
                       "the program's last words"}
        << "file too short";
    // An early end is excused when it matches the deployment's run; a signal does not match an
    // exit code.
    QTest::newRow("a signal where the deployment's run had exit code 3")
        << qtFiles << qtModules << none << none << none << "signal:6" << "exit:3" << "" << int(ExitNotAlone)
        << QStringList{"@/app ended before it was ready, with signal 6 (SIGABRT)"} << pass;

    // Missing from the disk is a failure whatever the run did. The path in brackets is the source
    // that judged() enters for the plugin.
    QTest::newRow("an expected plugin missing from the folder")
        << qtFiles << qtModules << none << none << QStringList{"@/imageformats/libqgif.so"} << "stopped"
        << "" << "" << int(ExitNotAlone)
        << QStringList{"@/imageformats/libqgif.so is missing from the folder (/qt/plugins/imageformats/"
                       "libqgif.so was deployed there)"}
        << pass;
    // The plugin is in its place and nothing tried to open it. Two runs of a program may differ,
    // so this is a note and the folder still passes.
    QTest::newRow("an expected plugin never opened: another path")
        << qtFiles + QStringList{"imageformats/libqgif.so"} << qtModules << none << none
        << QStringList{"@/imageformats/libqgif.so"} << "stopped" << "" << "" << int(ExitDeployed)
        << QStringList{"@/imageformats/libqgif.so was not loaded (the deployment's run loaded "
                       "/qt/plugins/imageformats/libqgif.so): the run took another path",
                       pass}
        << "failure";
    // The program opens the source of a file the folder holds by its
    // absolute path, out of sight in the run: the folder's copy is unused.
    QTest::newRow("a plugin's source opened by its absolute path")
        << qtFiles + QStringList{"imageformats/libqgif.so"} << qtModules << none
        << QStringList{"/qt/plugins/imageformats/libqgif.so"} << QStringList{"@/imageformats/libqgif.so"}
        << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"@/app opens /qt/plugins/imageformats/libqgif.so by its absolute path; the folder's "
                       "copy @/imageformats/libqgif.so is not used",
                       "1 failure: @ does not run alone"}
        << pass;
    // A helper it placed, started by its source's path (the cover, a shell,
    // opens it there): never waited for, judged when started.
    QTest::newRow("a placed helper started by its absolute path")
        << qtFiles + QStringList{"tagreader"} << qtModules << none
        << QStringList{"/qt/lib/libexec/tagreader"} << QStringList{"!tagreader"}
        << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"@/app opens /qt/lib/libexec/tagreader by its absolute path; the folder's "
                       "copy @/tagreader is not used",
                       "1 failure: @ does not run alone"}
        << pass;
    // Differs from an expected module: a placed program that was not started is not even
    // mentioned, since a run need not reach the point where it is used.
    QTest::newRow("a placed helper not started")
        << qtFiles + QStringList{"tagreader"} << qtModules << none << none << QStringList{"!tagreader"}
        << "stopped" << "" << "" << int(ExitDeployed) << QStringList{pass} << "tagreader";
    // The loader tries names in several folders, so an opened path in the bin folder does not
    // prove that the program has this path built in. Unlike the plugin opened from /qt/plugins
    // above, this one gives no failure.
    QTest::newRow("a library of the bin folder tried by the loader")
        << qtFiles + QStringList{"libQt5Svg.so.5"} << qtModules << none
        << QStringList{"/qt/lib/libQt5Svg.so.5"} << QStringList{"@/libQt5Svg.so.5"}
        << "stopped" << "" << "" << int(ExitDeployed) << QStringList{"the run took another path", pass}
        << "by its absolute path";
    // "NAME>NEEDED": a library of the folder that asks for NEEDED. With
    // what it needs loaded, one opened and never seen loaded was loaded for
    // a moment only.
    QTest::newRow("an expected library opened, everything it needs there")
        << qtFiles + QStringList{"libsoftokn3.so>libc.so.6"} << qtModules << none
        << QStringList{"@/libsoftokn3.so"} << QStringList{"@/libsoftokn3.so"} << "stopped" << "" << ""
        << int(ExitDeployed) << QStringList{"@/libsoftokn3.so was opened but not seen loaded", pass}
        << "failure";
    // The row says nothing of what the plugin needs, unlike the one before it, whose library needs
    // just the loaded libc.so.6. Opened and then not loaded is therefore taken as a load that
    // failed.
    QTest::newRow("an expected plugin opened and not loaded")
        << qtFiles + QStringList{"imageformats/libqgif.so"} << qtModules << none
        << QStringList{"@/imageformats/libqgif.so"} << QStringList{"@/imageformats/libqgif.so"}
        << "stopped" << "" << "" << int(ExitNotAlone)
        << QStringList{"@/imageformats/libqgif.so was opened but not loaded"} << pass;

    // Seven files, to pass the limit of names in one line: five are listed and 7 - 5 = 2 are
    // counted as "2 more".
    const QStringList seven{"a/1.so", "a/2.so", "a/3.so", "a/4.so", "a/5.so", "a/6.so", "a/7.so"};
    QStringList inFolder;
    for (const QString &file : seven)
        inFolder << QStringLiteral("@/") + file;
    // The early end is the single failure. The seven unused files follow from it, so they are
    // summed up in one line and not added to the count, nor reported one by one as not loaded.
    QTest::newRow("an early end: one line for what was not used")
        << qtFiles + seven << qtModules << none << none << inFolder << "exit:1" << "" << ""
        << int(ExitNotAlone)
        << QStringList{"@/app ended before it was ready, with exit code 1",
                       "the last lines of its error output:", "  the program's last words",
                       "7 files that the deployment's run used, at their places, were not used before "
                       "it ended: @/a/1.so, @/a/2.so, @/a/3.so, @/a/4.so, @/a/5.so and 2 more",
                       "1 failure: @ does not run alone"}
        << "was not loaded";
    // With exit code 0 the end is no failure even though no earlier run is there to compare it to.
    QTest::newRow("an end by itself, exit code 0, a plugin never opened: another path")
        << qtFiles + QStringList{"imageformats/libqgif.so"} << qtModules << none << none
        << QStringList{"@/imageformats/libqgif.so"} << "exit:0" << "" << "" << int(ExitDeployed)
        << QStringList{"the run took another path", pass} << "failure";
    // The limit in the message comes from limitMs, which judged() sets to 60000, hence 60.0 s.
    // Reaching it while waiting for a module is a note, not a failure.
    QTest::newRow("the time limit with an expected module not loaded")
        << qtFiles + QStringList{"imageformats/libqgif.so"} << qtModules << none << none
        << QStringList{"@/imageformats/libqgif.so"} << "timeout" << "" << "" << int(ExitDeployed)
        << QStringList{"waited 60.0 s, the time limit, for 1 expected module that the run did not load"}
        << "failure";

    // Data read outside the folder and the system is named in the closing
    // line, per folder as a deployment names it; no failure.
    const QStringList data{"%/kxmlgui5/app/app.rc", "%/levels/a.dat", "%/levels/b.dat", "@/app.dat",
                           "/etc/passwd"};
    // Of the five files opened, three count: one .rc file and two levels, grouped by folder.
    // @/app.dat lies in the folder and /etc/passwd belongs to the system, so neither is named.
    QTest::newRow("data read outside the folder")
        << qtFiles + QStringList{"app.dat"} << qtModules << none << data << none << "stopped" << "" << ""
        << int(ExitDeployed)
        << QStringList{pass + "; read 1 file below %/kxmlgui5/app, 2 files below %/levels, not in the folder"}
        << "failure";
    QTest::newRow("data read in the folder only")
        << qtFiles + QStringList{"app.dat"} << qtModules << none << QStringList{"@/app.dat", "@/qt.conf"}
        << none << "stopped" << "" << "" << int(ExitDeployed) << QStringList{pass} << "not in the folder";

    // When the children could not be followed, the absence of findings proves nothing. The status
    // tells that the watch failed, and the closing line of a pass must not appear.
    QTest::newRow("children not followed") << qtFiles << qtModules << none << none << none << "stopped"
                                           << "" << "untraced" << int(ExitWatchFailed)
                                           << QStringList{"are not followed"} << pass;
    // A failed watch outranks a failure that was found: the failure is still counted in the lines,
    // but the status stays ExitWatchFailed and the verdict about the folder is withheld.
    QTest::newRow("a process not read, the plugin not loaded")
        << qtFiles + QStringList{"imageformats/libqgif.so"} << qtModules << none << none
        << QStringList{"@/imageformats/libqgif.so"} << "exit:1" << "" << "unread" << int(ExitWatchFailed)
        << QStringList{"could not be read while it ran", "1 failure found, in a run the watch did not see whole"}
        << "does not run alone";
    QTest::newRow("a process not read") << qtFiles << qtModules << none << none << none << "stopped" << ""
                                        << "unread" << int(ExitWatchFailed)
                                        << QStringList{"could not be read while it ran"} << pass;
}

// Builds the folder and the records from the row, lets gatherFacts() read the folder, adds the
// facts the notation states, and compares what judgeRun() says. No program is run: /qt/lib and
// /qt/plugins are mere names in the records.
void TestVerifyJudge::judged()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, modules);
    QFETCH(QStringList, launcher);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, expected);
    QFETCH(QString, end);
    QFETCH(QString, deploymentEnd);
    QFETCH(QString, gaps);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, notSaid);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    // Canonical, because the temporary folder may be reached through a symbolic link and the paths
    // in the records have to match those gathered from the disk. The extra level "dest" leaves
    // room beside it for the "%" files.
    const QString folder = QFileInfo(tmp.path()).canonicalFilePath() + QStringLiteral("/dest");
    // "elf:NAME": a copy of a real program, which needs the C library;
    // "NAME<SOURCE": a copy of SOURCE.
    for (const QString &file : files + QStringList{"app"}) {
        const bool elf = file.startsWith(QLatin1String("elf:"));
        // Cuts the notation off the file's name: "libsndio.so.7.0#libsndio.so.7" leaves
        // libsndio.so.7.0, and "elf:libneeds.so.1" leaves libneeds.so.1 once its four leading
        // characters are dropped.
        const QString name = file.section(QLatin1Char('<'), 0, 0)
                                 .section(QLatin1Char('#'), 0, 0)
                                 .section(QLatin1Char('>'), 0, 0)
                                 .mid(elf ? 4 : 0);
        // Without a '<' the section is empty, and the loop goes on to make an empty file. "elf:"
        // takes the test program's path as its source instead.
        const QString source = elf ? QStringLiteral(WATCH_TARGET_PATH) : file.section(QLatin1Char('<'), 1);
        const QString path = folder + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (!source.isEmpty()) {
            QVERIFY2(QFile::copy(source, path), qPrintable(source));
            continue;
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    // The files read outside the folder, in the test's folder.
    for (const QString &file : placed(opened.filter(QStringLiteral("%/")), folder)) {
        QVERIFY(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("data") == 4);
    }

    VerifyRequest request;
    request.program = folder + QStringLiteral("/app");
    request.folder = folder;
    request.folders = QtFolders::fromFields(QStringLiteral("/qt/lib"), QStringLiteral("/qt/plugins"));
    request.systemRoot = kSystem;
    // Each expected module came from Qt's plugins, or, directly in the
    // folder, from its bin folder. "!NAME": a program the deployment placed
    // at NAME, from Qt's bin folder's libexec/.
    for (const QString &name : expected.filter(QRegularExpression(QStringLiteral("^!")))) {
        // "!tagreader" becomes the target @/tagreader with the source /qt/lib/libexec/tagreader,
        // the path the row about its absolute path has the run open.
        const QString target = folder + QLatin1Char('/') + name.mid(1);
        request.placedPrograms.insert(target, QStringLiteral("/qt/lib/libexec/") + name.mid(1));
    }
    for (const QString &target : placed(expected.filter(QRegularExpression(QStringLiteral("^[^!]"))), folder)) {
        // The source is derived from the place in the folder: imageformats/libqgif.so has a
        // sub-folder and came from /qt/plugins/imageformats/libqgif.so, while libsndio.so.7 lies
        // at the top and came from /qt/lib/libsndio.so.7. The messages that name a source depend
        // on this.
        const QString relative = QDir(folder).relativeFilePath(target);
        request.expectedModules.insert(QDir::cleanPath(target),
                                       (relative.contains(QLatin1Char('/')) ? QStringLiteral("/qt/plugins/")
                                                                            : QStringLiteral("/qt/lib/"))
                                           + relative);
    }
    // An empty column means that the folder is checked alone; then no earlier end is recorded that
    // could excuse this one.
    if (!deploymentEnd.isEmpty()) {
        request.afterDeployment = true;
        endFrom(deploymentEnd, request.deploymentExitKnown, request.deploymentExitCode,
                request.deploymentExitSignal);
    }

    VerifyRecord record;
    // Qt's folders are out of sight of the run.
    record.hiddenFolders << QStringLiteral("/qt/lib") << QStringLiteral("/qt/plugins");
    // "~": loaded, and no longer at the last read of the program's modules.
    if (modules.filter(QRegularExpression(QStringLiteral("^~"))).size()) {
        // Set just for rows that use "~"; in the others loadedAtEnd keeps its initial value. The
        // program itself is put in as well, as it is among its own modules. This has to run before
        // the loop below removes the marks.
        QSet<QString> atEnd{request.program};
        for (const QString &m : placed(modules, folder))
            if (!m.startsWith(QLatin1Char('~')))
                atEnd.insert(m);
        record.loadedAtEnd = atEnd;
    }
    // From here on a dropped module looks like any other: it was loaded, and its absence from
    // loadedAtEnd is what sets it apart.
    for (QString &m : modules)
        if (m.startsWith(QLatin1Char('~')))
            m.remove(0, 1);
    record.limitMs = 60000;
    record.elapsedMs = 800;
    WatchedRun &run = record.watched;
    // The program comes first in its own list of modules, as in the lists the other tests build.
    const QStringList own = QStringList{request.program} + placed(modules, folder);
    run.images.push_back({toNative(request.program), {}, nativeList(own), std::nullopt});
    QStringList all = own;
    launcher = placed(launcher, folder);
    if (!launcher.isEmpty()) {
        // The second image names the program as the one that started it. This link lets the judge
        // tell a program the application runs from the application itself, or take a launcher's
        // child for the application.
        run.images.push_back({toNative(launcher.front()), toNative(request.program), nativeList(launcher),
                              std::nullopt});
        all += launcher;
    }
    // The run's own list joins the modules of both processes, while each image keeps those of its
    // own.
    run.modules = nativeList(all);
    // "untraced" takes away both sources at once: no opened files are recorded and no children are
    // followed. The row's opened files are then left out, since such a run could not have seen
    // them.
    run.openedFilesRecorded = gaps != QLatin1String("untraced");
    if (run.openedFilesRecorded)
        for (const QString &file : placed(opened, folder))
            run.openedFiles.push_back(toNative(QDir::cleanPath(file)));
    run.childrenFollowed = gaps != QLatin1String("untraced");
    // The process id is arbitrary; one entry in this list is enough to make the record incomplete.
    if (gaps == QLatin1String("unread"))
        run.unread.push_back({4242, toNative(request.program), false});
    // The three kinds of end exclude one another: stopped by the check once ready, cut off at the
    // time limit, or ended by itself with a known status. Ready goes with stopped alone, so "exit"
    // and "signal" rows are ends before the program was ready.
    record.stopped = end == QLatin1String("stopped");
    run.timedOut = end == QLatin1String("timeout");
    endFrom(end, run.exitStatusKnown, run.exitCode, run.exitSignal);
    run.ended = run.exitStatusKnown;
    run.ready = record.stopped;
    record.errorTail << QStringLiteral("the program's last words");
    // The loader's words where it met the covered C library.
    const QString libc = QFileInfo(kSystem + QStringLiteral("/libc.so.6")).canonicalFilePath();
    // Covered in every row, as a canonical path. Just the row with elf:libneeds.so.1 also gets the
    // loader's complaint, put in front of the program's last words.
    record.hiddenFiles << libc;
    if (files.contains(QStringLiteral("elf:libneeds.so.1")))
        record.errorTail.prepend(request.program + QStringLiteral(": error while loading shared libraries: ")
                                 + kSystem + QStringLiteral("/libc.so.6: file too short"));

    // The facts about the test's folder, as the recording step reads them.
    gatherFacts(request, record);
    // Added after gatherFacts(), which reads the folder into record.facts: what a row states about
    // an empty file cannot be read from that file. "libsoftokn3.so>libc.so.6" enters libc.so.6 as
    // needed by that library.
    for (const QString &file : files)
        if (file.contains(QLatin1Char('>')))
            record.facts.needed.insert(folder + QLatin1Char('/') + file.section(QLatin1Char('>'), 0, 0),
                                       {file.section(QLatin1Char('>'), 1).toUtf8()});
    // "libsndio.so.7.0#libsndio.so.7" enters the name under which the file is asked for. Two files
    // with the same entry count as one library, which is what the rows about libsndio test.
    for (const QString &file : files)
        if (file.contains(QLatin1Char('#')))
            record.facts.askedAs.insert(folder + QLatin1Char('/') + file.section(QLatin1Char('#'), 0, 0),
                                        file.section(QLatin1Char('#'), 1).toUtf8());
    const VerifyFindings findings = judgeRun(request, record);
    // Each line gets its kind in front. A row can thus forbid the word "failure" and so rule out a
    // failing line of whatever wording, as well as a count of failures in the closing line.
    QStringList said;
    for (const VerifyFinding &line : findings.lines)
        said << (line.failure ? QStringLiteral("failure ") : QStringLiteral("line ")) + line.text;
    const QString shown = said.join(QLatin1Char('\n'));
    QVERIFY2(findings.status == status, qPrintable(shown));
    // Walks the lines once, so the expected texts must appear in their order, with other lines
    // allowed in between. The index stays on a line that matched: two texts in a row may be found
    // in the same line.
    int at = 0;
    for (const QString &wanted : placed(lines, folder)) {
        while (at < said.size() && !said.at(at).contains(wanted))
            ++at;
        QVERIFY2(at < said.size(), qPrintable(wanted + QStringLiteral("\nnot in order in:\n") + shown));
    }
    // Searched in all lines together and taken as written: "@" and "%" are not replaced in this
    // column.
    if (!notSaid.isEmpty())
        QVERIFY2(!shown.contains(notSaid), qPrintable(shown));
}

// The names in inFolder and inSystem are picked from notLoaded; what is in neither is what the
// loader could not find, and should be the failures.
void TestVerifyJudge::imports_data()
{
    QTest::addColumn<QStringList>("notLoaded");     // the program's imports not loaded
    QTest::addColumn<QStringList>("inFolder");      // of them, those the folder holds
    QTest::addColumn<QStringList>("inSystem");      // those below the system root
    QTest::addColumn<QStringList>("failures");      // the imports named as failures
    QTest::newRow("one of its own missing, the system's not reached")
        << QStringList{"own.dll", "SHELL32.dll", "msvcrt.dll"} << QStringList{}
        << QStringList{"SHELL32.dll", "msvcrt.dll"} << QStringList{"own.dll"};
    // Qt5Core.dll was not loaded either, but the folder holds it: the loader gave up before it
    // came to it. Blaming it would send the reader after a file that is there.
    QTest::newRow("one the folder holds, not reached")
        << QStringList{"own.dll", "Qt5Core.dll"} << QStringList{"Qt5Core.dll"} << QStringList{}
        << QStringList{"own.dll"};
    // No import is to blame here, and yet imports() still expects the early end itself to fail the
    // check.
    QTest::newRow("only the system's") << QStringList{"KERNEL32.dll"} << QStringList{}
                                        << QStringList{"KERNEL32.dll"} << QStringList{};
}

// The imports the loader never reached: only what the folder lacks fails;
// the system's own DLLs, found below the system root, never do.
void TestVerifyJudge::imports()
{
    QFETCH(QStringList, notLoaded);
    QFETCH(QStringList, inFolder);
    QFETCH(QStringList, inSystem);
    QFETCH(QStringList, failures);
    const QString folder = QStringLiteral("/dest");
    VerifyRequest request;
    request.program = folder + QStringLiteral("/app.exe");
    request.folder = folder;
    request.systemRoot = QStringLiteral("/windows");
    VerifyRecord record;
    // The program is the one module loaded, as when the loader stops before it has mapped any
    // import.
    record.watched.images.push_back({toNative(request.program), {}, nativeList({request.program}), std::nullopt});
    record.watched.modules = nativeList({request.program});
    record.watched.childrenFollowed = true;
    record.watched.openedFilesRecorded = true;
    record.watched.exitStatusKnown = record.watched.ended = true;
    record.watched.exitCode = int(0xC0000135);
    record.importsNotLoaded = notLoaded;
    // gatherFacts() is not called: this folder need not exist, and the facts of a Windows folder
    // can be tested on any system this way.
    record.facts.folder = folder;
    record.facts.files.insert(request.program);
    for (const QString &name : inFolder)
        record.facts.files.insert(folder + QLatin1Char('/') + name);
    record.facts.importsInSystem = QSet<QString>(inSystem.cbegin(), inSystem.cend());
    const VerifyFindings findings = judgeRun(request, record);
    // A failure of this kind starts with the DLL's name and a comma, so the part before the first
    // comma is the name. Comparing the whole list also catches a name that is reported twice or
    // out of order.
    QStringList named;
    for (const VerifyFinding &line : findings.lines)
        if (line.failure && line.text.contains(QLatin1String("imports, is not in the folder")))
            named << line.text.section(QLatin1Char(','), 0, 0);
    QCOMPARE(named, failures);
    QCOMPARE(findings.status, int(ExitNotAlone)); // the early end fails in any case
}

// The deployed plugin is /sys/fw/plugins/libplugin.so. The rows vary what the deployment's run
// opened around it and whether the folder got it.
void TestVerifyJudge::filesBeside_data()
{
    QTest::addColumn<QStringList>("opened");  // by the deployment's run, below /sys (the bin folder)
    QTest::addColumn<QStringList>("held");    // what the folder holds of them
    QTest::addColumn<QStringList>("missing"); // the failures, each a file of the folder
    // A framework's plugin in a sub-folder of the bin folder was deployed.
    QTest::newRow("the plugin index, held") << QStringList{"/sys/fw/plugins/plugins.dat"}
                                            << QStringList{"fw/plugins/plugins.dat"} << QStringList{};
    QTest::newRow("the plugin index, not held")
        << QStringList{"/sys/fw/plugins/plugins.dat"} << QStringList{}
        << QStringList{"fw/plugins/plugins.dat"};
    // Libraries beside the plugin, with a plain or a versioned name, are not required: a framework
    // that looks through its plugins opens files it does not go on to use.
    QTest::newRow("another plugin only looked into")
        << QStringList{"/sys/fw/plugins/libother.so", "/sys/fw/plugins/libmore.so.1"} << QStringList{}
        << QStringList{};
    // Three near misses: a file directly in the bin folder, one outside of it, and one in a
    // sibling of the plugin's folder. Files this far from the plugin are not asked for.
    QTest::newRow("a file of the bin folder itself, or elsewhere")
        << QStringList{"/sys/libdata.dat", "/etc/fw.conf", "/sys/fw/other/x.dat"} << QStringList{}
        << QStringList{};
}

// What the deployment's run read beside a deployed plugin (keepWhatTheRunUsed
// takes it from the run) the folder must hold: a failure names each file
// it lacks.
void TestVerifyJudge::filesBeside()
{
    QFETCH(QStringList, opened);
    QFETCH(QStringList, held);
    QFETCH(QStringList, missing);
    const QString folder = QStringLiteral("/dest");
    VerifyRequest request;
    request.program = folder + QStringLiteral("/app");
    request.folder = folder;
    // The bin folder is also the system root here, as with a distribution's Qt, so a path below
    // /sys does not tell by itself whether a file had to be deployed.
    request.folders = QtFolders::fromFields(QStringLiteral("/sys"), QStringLiteral("/sys/qt5/plugins"));
    request.systemRoot = QStringLiteral("/sys");
    // Maps the place in the folder to the source. The pair also gives the new place of a
    // neighbour: /sys/fw/plugins/plugins.dat belongs at /dest/fw/plugins/plugins.dat.
    request.expectedModules.insert(folder + QStringLiteral("/fw/plugins/libplugin.so"),
                                   QStringLiteral("/sys/fw/plugins/libplugin.so"));
    WatchedRun deploymentRun;
    deploymentRun.modules = nativeList({QStringLiteral("/sys/fw/plugins/libplugin.so")});
    deploymentRun.openedFiles = nativeList(opened);
    // Has to come before judgeRun(): it puts what the earlier run read into the request, and the
    // judge sees that run through the request alone.
    keepWhatTheRunUsed(request, deploymentRun);

    VerifyRecord record;
    record.watched.images.push_back({toNative(request.program), {},
                                     nativeList({request.program, folder + QStringLiteral("/fw/plugins/libplugin.so")}),
                                     std::nullopt});
    // The plugin itself was loaded from the folder and the run was stopped when ready, so a file
    // that is missing is the one thing left to fail.
    record.watched.modules = record.watched.images.front().modules;
    record.watched.childrenFollowed = record.watched.openedFilesRecorded = true;
    record.stopped = record.watched.ready = true;
    record.facts.folder = folder;
    record.facts.files << request.program << folder + QStringLiteral("/fw/plugins/libplugin.so");
    for (const QString &file : held)
        record.facts.files.insert(folder + QLatin1Char('/') + file);
    const VerifyFindings findings = judgeRun(request, record);
    // The text starts with the full path and a blank. /dest/fw/plugins/plugins.dat is cut back to
    // fw/plugins/plugins.dat, the form the rows use.
    QStringList named;
    for (const VerifyFinding &line : findings.lines)
        if (line.failure && line.text.contains(QLatin1String("is missing from the folder (the deployment's run read")))
            named << QDir(folder).relativeFilePath(line.text.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(named, missing);
    QCOMPARE(findings.status, missing.isEmpty() ? int(ExitDeployed) : int(ExitNotAlone));
}

// The same load is judged twice; whether the check had left the source in sight decides between a
// note and a failure.
void TestVerifyJudge::keptInSight_data()
{
    QTest::addColumn<bool>("kept");   // the check left the system's libxml2 in sight
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    QTest::newRow("left in sight for the driver")
        << true << int(ExitDeployed) << "was loaded from the system's folder, where the check left it";
    QTest::newRow("hidden, and loaded all the same") << false << int(ExitNotAlone)
                                                     << "libxml2.so.2.9.14 was loaded from outside the folder";
}

// A library the folder holds whose source the check left in sight for the
// system's modules that need it (Mesa's libLLVM needs libxml2), loaded from
// there: a note, and the folder's copy is not expected.
void TestVerifyJudge::keptInSight()
{
    QFETCH(bool, kept);
    QFETCH(int, status);
    QFETCH(QString, said);
    const QString folder = QStringLiteral("/dest");
    // The file's real name with its full version. The folder holds it under the shorter name
    // libxml2.so.2, so the judge has to connect the two through the name it is asked for.
    const QString xml = kSystem + QStringLiteral("/libxml2.so.2.9.14");
    VerifyRequest request;
    request.program = folder + QStringLiteral("/app");
    request.folder = folder;
    // The Qt of the distribution: its bin folder is the system's library folder, so the library is
    // at once one of Qt's folder and one of the system.
    request.folders = QtFolders::fromFields(kSystem, kSystem + QStringLiteral("/qt5/plugins"));
    request.systemRoot = kSystem;
    request.expectedModules.insert(folder + QStringLiteral("/libxml2.so.2"), xml);
    VerifyRecord record;
    const QStringList modules{request.program, folder + QStringLiteral("/libxslt.so.1"), xml};
    record.watched.images.push_back({toNative(request.program), {}, nativeList(modules), std::nullopt});
    record.watched.modules = nativeList(modules);
    record.watched.childrenFollowed = record.watched.openedFilesRecorded = true;
    record.stopped = record.watched.ready = true;
    record.facts.folder = folder;
    record.facts.systemFolder = kSystem;
    record.facts.files << request.program << folder + QStringLiteral("/libxslt.so.1")
                       << folder + QStringLiteral("/libxml2.so.2");
    record.facts.names << QStringLiteral("app") << QStringLiteral("libxslt.so.1") << QStringLiteral("libxml2.so.2");
    // The three facts that would make this load a failure: the system's file answers to
    // libxml2.so.2, a library of the folder needs that name, and the file sorts into the Bin
    // group. Without them the row with a hidden source would have less to find.
    record.facts.askedAs.insert(xml, "libxml2.so.2");
    record.facts.needed.insert(folder + QStringLiteral("/libxslt.so.1"), {"libxml2.so.2"});
    record.facts.sorted = {{request.program, Other, true}, {folder + QStringLiteral("/libxslt.so.1"), Other, true},
                           {xml, Bin, true}};
    // The one difference between the two rows.
    if (kept)
        record.keptInSight.insert(xml);
    const VerifyFindings findings = judgeRun(request, record);
    QStringList lines;
    for (const VerifyFinding &line : findings.lines)
        lines << line.text;
    QVERIFY2(findings.status == status, qPrintable(lines.join('\n')));
    QVERIFY2(!lines.filter(said).isEmpty(), qPrintable(lines.join('\n')));
    // Left in sight, the folder's copy is not expected.
    if (kept)
        QVERIFY2(lines.filter(QStringLiteral("was not loaded")).isEmpty(), qPrintable(lines.join('\n')));
}

// Like the rows of judged_data(), but for a start on one desktop. The text in said may be a note,
// a failure or the closing line.
void TestVerifyJudge::otherDesktop_data()
{
    QTest::addColumn<QString>("desktop");       // wayland, ibus, gtk3
    QTest::addColumn<QStringList>("files");     // in the folder, beside @/app
    QTest::addColumn<QStringList>("modules");   // loaded by @/app
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("end");           // stopped, signal:N
    QTest::addColumn<bool>("notReadyFromSource");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    const QStringList qt{"libQt5Core.so.5", "libQt5Gui.so.5", "platforms/libqxcb.so", "qt.conf"};
    // The X11 platform plugin is left out, although the folder holds it. The rows that pass show
    // that its absence from the run is not held against a start on another desktop.
    const QStringList loaded{"@/libQt5Core.so.5", "@/libQt5Gui.so.5", kSystem + "/libc.so.6"};
    const QString gtk = QStringLiteral("platformthemes/libqgtk3.so");
    const QString ibus = QStringLiteral("platforminputcontexts/libibusplatforminputcontextplugin.so");
    const QString wayland = QStringLiteral("platforms/libqwayland-generic.so");
    const QStringList none;
    const QString pass = QStringLiteral("every one from the folder or the system");

    // An installer's Qt (its bin folder /qt/lib): the GTK theme of the
    // folder brings GTK and the X extensions it opens from the system, which
    // no folder of such a Qt holds.
    QTest::newRow("the system's GTK and X extensions a theme brings")
        << "gtk3" << qt + QStringList{gtk + "<" + kSystem + "/qt5/plugins/" + gtk}
        << loaded + QStringList{"@/" + gtk, kSystem + "/libgtk-3.so.0", kSystem + "/libXfixes.so.3",
                                kSystem + "/libXcursor.so.1"}
        << none << "stopped" << false << int(ExitDeployed) << pass;
    // The allowance for the system's libraries does not reach Qt: a Qt library or plugin from
    // outside still fails, as this row and the next show.
    QTest::newRow("Qt's library from outside")
        << "gtk3" << qt + QStringList{gtk} << loaded + QStringList{"@/" + gtk, "/qt/lib/libQt5DBus.so.5"}
        << none << "stopped" << false << int(ExitNotAlone)
        << "/qt/lib/libQt5DBus.so.5 was loaded from outside the folder";
    QTest::newRow("a Qt plugin of the system")
        << "gtk3" << qt + QStringList{gtk} << loaded + QStringList{"/qt/plugins/" + gtk} << none
        << "stopped" << false << int(ExitNotAlone) << "/qt/plugins/" + gtk + " was loaded from outside the folder";
    // With the next row, the same line drawn as for expected modules: a plugin that was opened and
    // not loaded has failed, one that was not opened shows another path of the run. No list of
    // expected modules is given here; the desktop itself names the plugin.
    QTest::newRow("the desktop's plugin opened, not loaded")
        << "ibus" << qt + QStringList{ibus} << loaded << QStringList{"@/" + ibus} << "stopped" << false
        << int(ExitNotAlone) << "@/" + ibus + " was opened but not loaded (what it needs is missing?): IBus goes without it";
    QTest::newRow("the desktop's plugin never opened: another path")
        << "ibus" << qt + QStringList{ibus} << loaded << none << "stopped" << false << int(ExitDeployed)
        << "@/" + ibus + " was not loaded: the run took another path";
    // The run ended with a signal, but the line wanted is the cause: the folder has no platform
    // plugin for this desktop.
    QTest::newRow("no Wayland platform in the folder")
        << "wayland" << qt << loaded << none << "signal:6" << false << int(ExitNotAlone)
        << "@/" + wayland + " is missing from the folder (Wayland needs it)";
    QTest::newRow("an early end on Wayland")
        << "wayland" << qt + QStringList{wayland} << loaded + QStringList{"@/" + wayland} << none
        << "signal:6" << false << int(ExitNotAlone) << "ended before it was ready, with signal 6";
    // The row above with one flag changed. Since the program did not get ready from its source
    // either, the same signal is now a note.
    QTest::newRow("an early end on Wayland, where the deployment's run did not get ready either")
        << "wayland" << qt + QStringList{wayland} << loaded + QStringList{"@/" + wayland} << none
        << "signal:6" << true << int(ExitDeployed)
        << "the deployment's run on this desktop, from the program's source, did not get ready either: "
           "no failure of the folder";
    // What the folder holds or lacks whatever the run does is said of the
    // first run alone.
    QTest::newRow("no qt.conf: said of the first run")
        << "gtk3" << QStringList{"libQt5Core.so.5", "libQt5Gui.so.5", "platforms/libqxcb.so", gtk}
        << loaded + QStringList{"@/platforms/libqxcb.so", "@/" + gtk} << none << "stopped" << false
        << int(ExitDeployed) << pass;
}

// A start on a desktop besides X11 is judged alike, but for what that
// desktop brings from the system: only Qt's parts and the folder's are
// judged, and the desktop's plugin must come from the folder.
void TestVerifyJudge::otherDesktop()
{
    // Builds its folder and record as judged() does, in a shorter form: one process, no expected
    // modules, and "<" as the single mark in a file's name.
    QFETCH(QString, desktop);
    QFETCH(QStringList, files);
    QFETCH(QStringList, modules);
    QFETCH(QStringList, opened);
    QFETCH(QString, end);
    QFETCH(bool, notReadyFromSource);
    QFETCH(int, status);
    QFETCH(QString, said);

    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QString folder = QFileInfo(tmp.path()).canonicalFilePath() + QStringLiteral("/dest");
    // "NAME<SOURCE": a copy of SOURCE.
    for (const QString &file : files + QStringList{"app"}) {
        const QString path = folder + QLatin1Char('/') + file.section(QLatin1Char('<'), 0, 0);
        const QString source = file.section(QLatin1Char('<'), 1);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        if (!source.isEmpty()) {
            QVERIFY2(QFile::copy(source, path), qPrintable(source));
            continue;
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QList<Desktop> parsed;
    QString reason;
    // Turns the row's word into the Desktop value; a row with an unknown word would stop here.
    QVERIFY(parseDesktops(desktop, parsed, reason));
    VerifyRequest request;
    request.program = folder + QStringLiteral("/app");
    request.folder = folder;
    request.folders = QtFolders::fromFields(QStringLiteral("/qt/lib"), QStringLiteral("/qt/plugins"));
    request.systemRoot = kSystem;
    VerifyRecord record;
    record.desktop = parsed.first();
    // These four fields make it a start on another desktop. The plugin is a path within the
    // folder, made from what desktopPlugin() gives for the desktop, and the rows expect the same
    // path in the messages.
    record.otherDesktop = true;
    record.desktopPlugin = folder + QLatin1Char('/') + desktopPlugin(record.desktop);
    record.notReadyFromSource = notReadyFromSource;
    record.hiddenFolders << QStringLiteral("/qt/lib") << QStringLiteral("/qt/plugins");
    record.limitMs = 60000;
    record.elapsedMs = 500;
    WatchedRun &run = record.watched;
    const QStringList own = QStringList{request.program} + placed(modules, folder);
    run.images.push_back({toNative(request.program), {}, nativeList(own), std::nullopt});
    run.modules = nativeList(own);
    run.openedFilesRecorded = run.childrenFollowed = true;
    for (const QString &file : placed(opened, folder))
        run.openedFiles.push_back(toNative(file));
    record.stopped = end == QLatin1String("stopped");
    // "stopped" leaves the exit status unknown, so ended is false and ready is true; "signal:6" is
    // the reverse. The rows use no time limit.
    endFrom(end, run.exitStatusKnown, run.exitCode, run.exitSignal);
    run.ended = run.exitStatusKnown;
    run.ready = record.stopped;
    gatherFacts(request, record);
    const VerifyFindings findings = judgeRun(request, record);
    QStringList lines;
    for (const VerifyFinding &line : findings.lines)
        lines << (line.failure ? QStringLiteral("failure ") : QStringLiteral("line ")) + line.text;
    const QString shown = lines.join(QLatin1Char('\n'));
    QVERIFY2(findings.status == status, qPrintable(shown));
    QVERIFY2(shown.contains(placed({said}, folder).first()), qPrintable(shown));
    // A pass must name the desktop in its closing line, even in rows whose said column asks for
    // another line.
    if (status == int(ExitDeployed))
        QVERIFY2(shown.contains(QStringLiteral("ran alone on ") + desktopName(record.desktop) + " for "),
                 qPrintable(shown));
}

// A refused text has an empty list in the second column, and the third then holds a part of the
// message.
void TestVerifyJudge::desktopsParsed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("desktops"); // in the order of the starts; empty: refused
    QTest::addColumn<QString>("reason");
    QTest::newRow("all") << "x11,wayland,ibus,gtk3" << QStringList{"x11", "wayland", "ibus", "gtk3"} << "";
    // The result has x11 first although gtk3 was typed first: the starts have an order of their
    // own, which does not follow the option's text.
    QTest::newRow("in any order, any case, blanks around")
        << " GTK3 , x11" << QStringList{"x11", "gtk3"} << "";
    QTest::newRow("Wayland alone") << "wayland" << QStringList{"wayland"} << "";
    QTest::newRow("Windows") << "windows" << QStringList{"windows"} << "";
    QTest::newRow("an unknown name") << "x11,mir" << QStringList{}
                                     << "--desktops: unknown desktop \"mir\" (x11, wayland, ibus, gtk3, windows)";
    // The two spellings differ in case alone, so this also shows that repeats are looked for after
    // the case is evened out.
    QTest::newRow("a name twice") << "x11,X11" << QStringList{} << "--desktops: x11 given twice";
    // An empty part between two commas is refused as a name, not skipped.
    QTest::newRow("an empty name") << "x11,,ibus" << QStringList{} << "unknown desktop \"\"";
    QTest::newRow("nothing") << "" << QStringList{} << "--desktops needs one or more of";
}

void TestVerifyJudge::desktopsParsed()
{
    QFETCH(QString, text);
    QFETCH(QStringList, desktops);
    QFETCH(QString, reason);
    QList<Desktop> parsed;
    QString why;
    const bool ok = parseDesktops(text, parsed, why);
    // The empty list stands for a refusal, so the call's result is compared to that before the
    // names are.
    QCOMPARE(ok, !desktops.isEmpty());
    if (!ok) {
        QVERIFY2(why.contains(reason), qPrintable(why));
        // The reason must be a single line.
        QVERIFY(!why.contains(QLatin1Char('\n')));
        return;
    }
    // The values are turned back into the words of the option, which makes a failed comparison
    // readable and tests both directions at once.
    QStringList names;
    for (const Desktop desktop : parsed)
        names << desktopOptionName(desktop);
    QCOMPARE(names, desktops);
}

// waylandRun tells how the deployment's own run on Wayland went. In starts, the part after the
// colon is the plugin the start is expected to load; x11 and windows have none.
void TestVerifyJudge::desktopsPlanned_data()
{
    QTest::addColumn<QString>("chosen");        // --desktops; empty: not given
    QTest::addColumn<bool>("windows");          // the system is Windows
    QTest::addColumn<QStringList>("files");     // the folder's
    QTest::addColumn<QString>("waylandRun");    // ready, notReady, failed; empty: not known
    QTest::addColumn<QStringList>("starts");    // "DESKTOP" or "DESKTOP:PLUGIN"
    QTest::addColumn<QStringList>("notChecked"); // each the start of a line

    // Holds two Wayland platform plugins. The plan is expected to name libqwayland-generic.so for
    // the start, not the first one found.
    const QStringList gui{"app", "libQt5Gui.so.5", "platforms/libqxcb.so", "platforms/libqwayland-egl.so",
                          "platforms/libqwayland-generic.so",
                          "platforminputcontexts/libibusplatforminputcontextplugin.so",
                          "platformthemes/libqgtk3.so"};
    const QString wayland = QStringLiteral("wayland:platforms/libqwayland-generic.so");
    const QString ibus = QStringLiteral("ibus:platforminputcontexts/libibusplatforminputcontextplugin.so");
    const QString gtk = QStringLiteral("gtk3:platformthemes/libqgtk3.so");
    const QStringList none;
    QTest::newRow("a GUI folder: every desktop") << "" << false << gui << "" << QStringList{"x11", wayland, ibus, gtk}
                                                 << none;
    // No start and no line for the other desktops, as nobody asked for them. The next row asks for
    // Wayland with the same files, and then the skipped start has to be explained.
    QTest::newRow("a program without a GUI: X11 alone")
        << "" << false << QStringList{"app", "libQt5Core.so.5"} << "" << QStringList{"x11"} << none;
    QTest::newRow("without a GUI, Wayland chosen")
        << "x11,wayland" << false << QStringList{"app", "libQt5Core.so.5"} << "" << QStringList{"x11"}
        << QStringList{"Wayland not checked: the folder holds no Qt platform plugin"};
    QTest::newRow("no input method, no theme in the folder")
        << "" << false << QStringList{"app", "platforms/libqxcb.so", "platforms/libqwayland-generic.so"} << ""
        << QStringList{"x11", wayland} << none;
    // Chosen by name, so its absence is said; in the row above, where no choice was made, the
    // missing theme and input method are passed over in silence. X11 was not chosen, so no start
    // is left.
    QTest::newRow("the theme chosen, not in the folder")
        << "gtk3" << false << QStringList{"app", "platforms/libqxcb.so"} << "" << QStringList{}
        << QStringList{"GTK theme not checked: the folder holds no platformthemes/libqgtk3.so"};
    // The plugins' own folder goes in front of the expected paths. The bare entry "platforms" at
    // the top is a trap: it must not be taken for the place of the plugins. Just the egl platform
    // is there, and the start still names the generic one.
    QTest::newRow("the plugins below a folder of their own")
        << "ibus,wayland" << false
        << QStringList{"platforms", "plugins/platforms/libqxcb.so", "plugins/platforms/libqwayland-egl.so",
                       "plugins/platforminputcontexts/libibusplatforminputcontextplugin.so"}
        << "" << QStringList{"wayland:plugins/platforms/libqwayland-generic.so",
                             "ibus:plugins/platforminputcontexts/libibusplatforminputcontextplugin.so"}
        << none;
    // Wayland differs from the theme and the input method: for a folder with a GUI its absence is
    // reported even when no desktop was chosen.
    QTest::newRow("no Wayland platform in the folder")
        << "" << false << QStringList{"app", "platforms/libqxcb.so"} << "" << QStringList{"x11"}
        << QStringList{"Wayland not checked: the folder holds no Wayland platform"};
    // The program is known to run on Wayland, so the start is planned although the folder has no
    // plugin for it. The judge can then report the missing plugin as a failure, where the row
    // above just skips the start.
    QTest::newRow("no Wayland platform, the deployment's run got ready there")
        << "" << false << QStringList{"app", "platforms/libqxcb.so"} << "ready"
        << QStringList{"x11", wayland} << none;
    // Not being ready at the time limit does not rule Wayland out. Ending before being ready, as
    // in the next row, does: the program fails there without the folder's doing.
    QTest::newRow("the deployment's run on Wayland not ready at its limit")
        << "" << false << gui << "notReady" << QStringList{"x11", wayland, ibus, gtk} << none;
    QTest::newRow("the deployment's run on Wayland ended before it got ready")
        << "" << false << gui << "failed" << QStringList{"x11", ibus, gtk}
        << QStringList{"Wayland not checked: the deployment's run on Wayland, from the program's source, "
                       "ended before it got ready"};
    // A desktop of the other system is skipped with a line, not refused: the option's parser knows
    // the names of both systems.
    QTest::newRow("Windows named on Linux")
        << "x11,windows" << false << gui << "" << QStringList{"x11"}
        << QStringList{"Windows not checked: no desktop of this system"};
    QTest::newRow("Windows") << "" << true << QStringList{"app.exe", "platforms/qwindows.dll"} << ""
                             << QStringList{"windows"} << none;
    // None of the chosen desktops exists here, and the folder is still checked with the system's
    // own start.
    QTest::newRow("Windows, Linux's desktops named")
        << "x11,wayland" << true << QStringList{"app.exe", "platforms/qwindows.dll"} << ""
        << QStringList{"windows"}
        << QStringList{"X11 not checked: no desktop of this system",
                       "Wayland not checked: no desktop of this system"};
}

// Which starts a folder gets, and the lines for those it does not.
void TestVerifyJudge::desktopsPlanned()
{
    QFETCH(QString, chosen);
    QFETCH(bool, windows);
    QFETCH(QStringList, files);
    QFETCH(QString, waylandRun);
    QFETCH(QStringList, starts);
    QFETCH(QStringList, notChecked);
    DesktopChoice choice;
    QString reason;
    // Left empty when the row gives no option, which planDesktops() takes as no choice made.
    if (!chosen.isEmpty())
        QVERIFY(parseDesktops(chosen, choice.chosen, reason));
    // The system's desktops are given, not asked of the machine, so the rows for Windows can be
    // tested on Linux too.
    choice.system = windows ? QList<Desktop>{Desktop::Windows}
                            : QList<Desktop>{Desktop::X11, Desktop::Wayland, Desktop::IBus, Desktop::GtkTheme};
    choice.folderFiles = files;
    choice.waylandRun = waylandRun == QLatin1String("ready")      ? WaylandRun::Ready
        : waylandRun == QLatin1String("notReady")                 ? WaylandRun::NotReady
        : waylandRun == QLatin1String("failed")                   ? WaylandRun::Failed
                                                                  : WaylandRun::NotKnown;
    const DesktopPlan plan = planDesktops(choice);
    QStringList planned;
    // Writes a start as the rows do: the option's name, then a colon and the plugin if there is
    // one.
    for (const DesktopStart &start : plan.starts)
        planned << desktopOptionName(start.desktop) + (start.plugin.isEmpty() ? QString() : QLatin1Char(':') + start.plugin);
    QCOMPARE(planned, starts);
    // Compared first, so that the loop below cannot run past the shorter list. There the start of
    // each line is enough, which leaves its further wording free.
    QCOMPARE(plan.notChecked.size(), notChecked.size());
    for (int i = 0; i < notChecked.size(); ++i)
        QVERIFY2(plan.notChecked.at(i).startsWith(notChecked.at(i)), qPrintable(plan.notChecked.at(i)));
}

// Nothing here opens a window, so the test gets a QCoreApplication and needs no display.
QTEST_GUILESS_MAIN(TestVerifyJudge)
#include "test_verify_judge.moc"
