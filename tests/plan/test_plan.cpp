// The plan of a run: each file's target below the root and its kind, for a
// Qt laid out as the distribution lays it out (the plugins folder below the
// bin folder), made of plain files in the test's folder.

#include "dynamicloader.h"
#include "pluginfolders.h"
#include "nativestring.h"
#include "othersonly.h"
#include "ownmodules.h"
#include "readplugins.h"
#include "fixedpaths.h"
#include "subfolderhosts.h"
#include "plan.h"
#include "planlist.h"
#include "prefixlayout.h"
#include "rootnames.h"
#include "treesnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <optional>

namespace {

// Owns the temporary folder in which a test builds its Qt; the folder is deleted with the Fixture
// at the end of the test function. It only hands out paths: each test has to write the files it
// plans. folders() reads bin at the time of the call, so a test that wants another bin folder must
// set it first, as prefixPlaces does. The plugins folder stays at qt/lib/qt5/plugins whatever bin
// says.
struct Fixture
{
    QTemporaryDir tmp;
    QString bin = QStringLiteral("qt/lib"); // the bin folder, below the test's folder
    QString path(const QString &relative) const { return tmp.filePath(relative); }
    QtFolders folders() const
    {
        return QtFolders::fromFields(path(bin), path("qt/lib/qt5/plugins"));
    }
};

// Builds what a watched run would report for one process. The executable comes first among its own
// modules, and planOf passes all of them on as mapped files. Parent and arguments keep their
// defaults; applicationArguments fills them in where they matter.
WatchedRun::Image image(const QString &executable, const QStringList &modules)
{
    WatchedRun::Image result;
    result.executable = toNative(executable);
    result.modules.push_back(result.executable);
    for (const QString &module : modules)
        result.modules.push_back(toNative(module));
    return result;
}

// The plan of a run whose images are given, the first the program started.
DeploymentPlan planOf(const Fixture &f, const std::vector<WatchedRun::Image> &images,
                      const QVector<ClassifiedModule> &modules,
                      LayoutRequest layout = LayoutRequest::Flat,
                      const QStringList &opened = QStringList())
{
    // Only the fields a test varies are set; home, for one, keeps its default here. Tests that
    // need more, such as filesRead and wholePluginFolders, fill a PlanInput of their own.
    PlanInput input;
    input.layout = layout;
    // An empty list means here that the opened files are not known. A test that wants "known, but
    // none" can not use this helper and sets openedFilesKnown itself.
    input.openedFilesKnown = !opened.isEmpty();
    input.openedFiles = opened;
    input.folders = f.folders();
    input.root = f.path("out");
    input.modules = modules;
    // The modules of all images are joined, so a library mapped by two processes stands in the
    // list twice.
    for (const WatchedRun::Image &i : images)
        for (const NativeString &m : i.modules)
            input.mapped << fromNative(m);
    // The order of the images matters: the first is taken as the program started, so callers must
    // pass at least one.
    const QString started = fromNative(images.front().executable);
    input.programs = planPrograms(images, started, false, input.folders, QString());
    return makePlan(input);
}

// Finds a planned file by its source, compared as plain text, and returns the first match. An
// empty result is how the tests see that a file is not deployed. The targets it returns are
// relative to the root, the folder "out", which the plan does not need to exist.
std::optional<PlannedFile> fileFrom(const Fixture &f, const DeploymentPlan &plan,
                                    const QString &source)
{
    for (const PlannedFile &file : plannedFiles(plan, f.path("out")))
        if (file.source == source)
            return file;
    return std::nullopt;
}

} // namespace

class TestPlan : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs a slot with the table in the slot of the same name plus "_data" and runs it
    // once for each row, so the two names must be changed together. The order of these
    // declarations decides the order of the run; the definitions below stand in a different one.
    void modulePlaces_data();
    void modulePlaces();
    void programs_data();
    void programs();
    void fixedPaths_data();
    void fixedPaths();
    void fixedHelpers_data();
    void fixedHelpers();
    void pluginsRead_data();
    void pluginsRead();
    void ownModules_data();
    void ownModules();
    void subfolderWithItsHost_data();
    void subfolderWithItsHost();
    void othersOnly_data();
    void othersOnly();
    void namesOpenedAtRun_data();
    void namesOpenedAtRun();
    void dynamicLoader_data();
    void dynamicLoader();
    void applicationArguments_data();
    void applicationArguments();
    void rootNames_data();
    void rootNames();
    void layoutForNames_data();
    void layoutForNames();
    void listBeside_data();
    void listBeside();
    void listReplaced_data();
    void listReplaced();
    void filesRead_data();
    void filesRead();
    void wholePluginFolders_data();
    void wholePluginFolders();
    void listedPluginFolders_data();
    void listedPluginFolders();
    void layoutChosen_data();
    void layoutChosen();
    void prefixPlaces_data();
    void prefixPlaces();
    void deployedRoot_data();
    void deployedRoot();
    void unservedNeeds_data();
    void unservedNeeds();
};

// The group is stored as an int, cast from ModuleGroup here and cast back in the test. An empty
// target stands for a module that must stay out of the plan, an empty program for the default
// name.
void TestPlan::modulePlaces_data()
{
    QTest::addColumn<QString>("module"); // below the test's folder
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("target"); // empty: not deployed
    QTest::addColumn<QString>("program"); // the program's name

    QTest::newRow("library of the bin folder")
        << "qt/lib/libQt5Gui.so.5" << int(Bin) << true << "libQt5Gui.so.5" << QString();
    QTest::newRow("plugin") << "qt/lib/qt5/plugins/platforms/libqxcb.so" << int(Plugins) << true
                            << "platforms/libqxcb.so" << QString();
    // The path below the bin folder is kept, not just the file name:
    // qt/lib/gstreamer-1.0/libgstcoreelements.so less qt/lib gives
    // gstreamer-1.0/libgstcoreelements.so. A framework that looks for the folder beside its
    // library finds it there again.
    QTest::newRow("framework's sub-folder of the bin folder")
        << "qt/lib/gstreamer-1.0/libgstcoreelements.so" << int(Bin) << true
        << "gstreamer-1.0/libgstcoreelements.so" << QString();
    QTest::newRow("two levels below the bin folder")
        << "qt/lib/gstreamer1.0/gstreamer-1.0/libgstx.so" << int(Bin) << true
        << "gstreamer1.0/gstreamer-1.0/libgstx.so" << QString();
    QTest::newRow("library elsewhere") << "other/libfoo.so" << int(Other) << true << "libfoo.so" << QString();
    // The run mapped this module, but mapping alone does not deploy it: the checked flag has to be
    // set as well.
    QTest::newRow("not checked") << "other/libbar.so" << int(Other) << false << "" << QString();
    // A module of the Plugins group gets a sub-folder only from its place below Qt's plugins
    // folder. This one lies outside, so its folder platforms is dropped and it goes to the root by
    // its file name.
    QTest::newRow("plugin outside the plugins folder")
        << "other/platforms/libqfoo.so" << int(Plugins) << true << "libqfoo.so" << QString();
    // A program named like a folder the layout needs keeps its name.
    QTest::newRow("program named like the plugin's folder")
        << "qt/lib/qt5/plugins/platforms/libqxcb.so" << int(Plugins) << true
        << "plugins/platforms/libqxcb.so" << "platforms";
    // Here the clash is with a folder kept from the bin folder, not with a plugin folder. The
    // program keeps its name at the root and the kept folder moves below lib.
    QTest::newRow("program named like a kept sub-folder")
        << "qt/lib/gstreamer-1.0/libgstcoreelements.so" << int(Bin) << true
        << "lib/gstreamer-1.0/libgstcoreelements.so" << "gstreamer-1.0";
    // Being the name of a Qt plugin folder is no clash by itself. This plan needs only platforms,
    // so a program called imageformats changes nothing.
    QTest::newRow("program named like another plugin folder")
        << "qt/lib/qt5/plugins/platforms/libqxcb.so" << int(Plugins) << true
        << "platforms/libqxcb.so" << "imageformats";
    // The program has the name of a plugin folder, but no plugin is deployed, so the library stays
    // at the root.
    QTest::newRow("library, program named like a folder")
        << "qt/lib/libQt5Gui.so.5" << int(Bin) << true << "libQt5Gui.so.5" << "platforms";
}

void TestPlan::modulePlaces()
{
    QFETCH(QString, module);
    QFETCH(int, group);
    QFETCH(bool, checked);
    QFETCH(QString, target);
    QFETCH(QString, program);
    // The default name equals none of the folders in the table, so these rows show the places
    // without a clash.
    if (program.isEmpty())
        program = "tool";

    Fixture f;
    const QString name = program;
    program = f.path("app/" + name);
    const QString core = f.path("qt/lib/libQt5Core.so.5");
    // Each file holds its own path as text, so no two of them have the same bytes.
    for (const QString &file : {program, core, f.path(module)})
        QVERIFY(writeFile(file, file.toUtf8(), 0755));
    // QtCore is mapped in each row besides the module under test, since a program is taken as one
    // of the Qt's by having loaded it; see programs.
    const DeploymentPlan plan =
        planOf(f, {image(program, {core, f.path(module)})},
               {{core, Bin, true}, {f.path(module), ModuleGroup(group), checked}});

    const auto executable = fileFrom(f, plan, program);
    QVERIFY(executable);
    QCOMPARE(executable->target, name);
    QCOMPARE(fileKindName(executable->kind), QString("executable"));
    const auto file = fileFrom(f, plan, f.path(module));
    // A file that is not planned compares as an empty string, so this one line checks both the
    // place and the absence.
    QCOMPARE(file ? file->target : QString(), target);
    if (file) {
        QCOMPARE(fileKindName(file->kind), QString("module"));
        // Modules are given the fix-ups of a library; programs checks that helpers get those of an
        // executable.
        QVERIFY(file->fixUps == FixUps::Library);
    }
    QCOMPARE(plan.failures, QStringList());

    // The module list names the same place, or none.
    const QJsonObject list =
        QJsonDocument::fromJson(planListJson(plan, f.path("out"), false)).object();
    QCOMPARE(list.value("destination").toString(), f.path("out"));
    // Starts as JSON null and stays so when the module is not listed at all. An entry without a
    // target key would turn it into undefined, which is not null, so a module that is listed but
    // not deployed has to carry an explicit null.
    QJsonValue listed;
    for (const QJsonValue &m : list.value("modules").toArray())
        if (m.toObject().value("path").toString() == f.path(module))
            listed = m.toObject().value("target");
    QCOMPARE(listed.isNull(), target.isEmpty());
    QCOMPARE(listed.toString(), target);
}

// pluginsBelow is the folder that takes the plugin folders when they can not lie at the root,
// empty when they can. moved holds only the names that clashed.
void TestPlan::rootNames_data()
{
    QTest::addColumn<QStringList>("rootFiles");
    QTest::addColumn<QStringList>("pluginFolders");
    QTest::addColumn<QStringList>("keptFolders");
    QTest::addColumn<QString>("pluginsBelow");
    QTest::addColumn<QStringList>("moved");

    const QStringList none;
    QTest::newRow("no clash") << QStringList{"app"} << QStringList{"platforms"} << none << ""
                              << none;
    // One clash moves all plugin folders together: imageformats goes below plugins as well, though
    // only platforms is named as moved.
    QTest::newRow("a plugin folder") << QStringList{"platforms"}
                                     << QStringList{"imageformats", "platforms"} << none
                                     << "plugins" << QStringList{"platforms"};
    // A clash with a kept folder moves the plugin folders too, although platforms clashes with
    // nothing: there is one switch for both kinds of folder.
    QTest::newRow("a kept folder") << QStringList{"app", "gstreamer-1.0"} << QStringList{"platforms"}
                                   << QStringList{"gstreamer-1.0"} << "plugins"
                                   << QStringList{"gstreamer-1.0"};
    // The same file name twice among the root files is reported once.
    QTest::newRow("a helper, twice") << QStringList{"app", "styles", "styles"}
                                     << QStringList{"styles"} << none << "plugins"
                                     << QStringList{"styles"};
    // Without any plugin folder, a root file called platforms takes nobody's place.
    QTest::newRow("no plugins") << QStringList{"platforms"} << none << none << "" << none;
    // The folder plugins is made only after a clash. Nothing clashes here, so a root file of that
    // very name can stay.
    QTest::newRow("named plugins") << QStringList{"plugins"} << QStringList{"platforms"} << none
                                   << "" << none;
}

void TestPlan::rootNames()
{
    QFETCH(QStringList, rootFiles);
    QFETCH(QStringList, pluginFolders);
    QFETCH(QStringList, keptFolders);
    QFETCH(QString, pluginsBelow);
    QFETCH(QStringList, moved);
    const RootLayout layout = rootLayout(rootFiles, pluginFolders, keptFolders);
    QCOMPARE(layout.pluginsBelow, pluginsBelow);
    // Not a column of its own, as it follows from pluginsBelow: kept folders go to lib exactly
    // when the plugin folders go below plugins.
    QCOMPARE(layout.keptBelow, pluginsBelow.isEmpty() ? QString() : QString("lib"));
    QCOMPARE(layout.moved, moved);
    // The line for the user exists only when something was moved, so a plain layout stays silent.
    QCOMPARE(rootLayoutLine(layout).isEmpty(), moved.isEmpty());
}

// Folders are written as "name:library", the library being the one that needs the folder beside
// it. The line column holds the start of the expected message and also decides the expected
// layout: empty means flat, anything else prefix.
void TestPlan::layoutForNames_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("supported");
    QTest::addColumn<QStringList>("rootFiles");
    QTest::addColumn<QStringList>("folders"); // name:library of the folders beside a library
    QTest::addColumn<QString>("line");        // empty: flat

    const int chosen = int(LayoutRequest::Chosen);
    const QStringList vlc{"vlc:libvlccore.so.9"};
    const QString vlcLine = "layout prefix chosen: vlc is named like the folder vlc its library "
                            "libvlccore.so.9 needs beside it";
    // At a flat root the program vlc and the folder vlc, which libvlccore.so.9 needs beside it,
    // would be one name for a file and a folder. In the prefix layout programs go to bin and
    // libraries to lib, so both fit.
    QTest::newRow("the program") << chosen << true << QStringList{"vlc"} << vlc << vlcLine;
    QTest::newRow("a helper")
        << chosen << true << QStringList{"player", "vlc"} << vlc << vlcLine;
    QTest::newRow("no clash") << chosen << true << QStringList{"player"} << vlc << "";
    // Nothing follows the colon, so the library is an empty string and the message has to speak of
    // the framework in its place.
    QTest::newRow("a library unknown")
        << chosen << true << QStringList{"fw"} << QStringList{"fw:"}
        << "layout prefix chosen: fw is named like the folder fw its framework needs beside its "
           "library";
    // The order of the root files decides which clash is named: a comes before b there, though b
    // stands first among the folders.
    QTest::newRow("first clash named")
        << chosen << true << QStringList{"a", "b"} << QStringList{"b:libb.so", "a:liba.so"}
        << "layout prefix chosen: a is named like the folder a its library liba.so";
    // A layout that was asked for is kept in spite of the clash, and without a message, as nothing
    // was chosen.
    QTest::newRow("flat asked for") << int(LayoutRequest::Flat) << true << QStringList{"vlc"}
                                    << vlc << "";
    // The test gives "flat" back for this row, as the empty line asks: the function only answers
    // with prefix when it made the choice itself.
    QTest::newRow("prefix asked for") << int(LayoutRequest::Prefix) << true << QStringList{"vlc"}
                                      << vlc << "";
    // The same clash with the prefix layout not supported: the result stays flat and says nothing.
    QTest::newRow("no prefix layout here") << chosen << false << QStringList{"vlc"} << vlc << "";
    QTest::newRow("no folder beside a library") << chosen << true << QStringList{"vlc"}
                                                << QStringList() << "";
}

// A root file named like a folder that must lie beside a deployed library
// chooses the prefix layout, saying why; only when the run may choose.
void TestPlan::layoutForNames()
{
    QFETCH(int, request);
    QFETCH(bool, supported);
    QFETCH(QStringList, rootFiles);
    QFETCH(QStringList, folders);
    QFETCH(QString, line);
    QVector<BesideFolder> beside;
    // The text before the first colon is the folder and the rest the library, so
    // "vlc:libvlccore.so.9" splits into vlc and libvlccore.so.9.
    for (const QString &folder : folders)
        beside.append({folder.section(':', 0, 0), folder.section(':', 1)});
    const LayoutChoice choice =
        layoutForRootNames(LayoutRequest(request), supported, rootFiles, beside);
    QCOMPARE(layoutName(choice.layout), line.isEmpty() ? QString("flat") : QString("prefix"));
    // Every string starts with the empty string, so a row without a line has to be checked by
    // isEmpty() instead; otherwise an unwanted message would pass.
    QVERIFY2(line.isEmpty() ? choice.line.isEmpty() : choice.line.startsWith(line),
             qPrintable(choice.line));
}

// The list's name is the root's cleaned path with ".json" added. An empty list means that there is
// no place for one.
void TestPlan::listBeside_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("list"); // empty: none

    QTest::newRow("a folder") << "/work/deploy/app" << "/work/deploy/app.json";
    QTest::newRow("trailing separator") << "/work/deploy/app/" << "/work/deploy/app.json";
    // The path is cleaned before the name is made: "." and the double slash vanish and "x/.."
    // cancels out, which leaves /work/deploy/app.
    QTest::newRow("steps") << "/work/./x/../deploy//app" << "/work/deploy/app.json";
    // The ending is added, not exchanged: replacing what follows the dot would give app.json,
    // which belongs to a folder called app.
    QTest::newRow("a name with a dot") << "/work/app.d" << "/work/app.d.json";
    QTest::newRow("a folder at the top") << "/app" << "/app.json";
    QTest::newRow("the top of the file system") << "/" << "";
    // Tells whether the check for the top is made on the cleaned path: "/x/.." is "/" only after
    // cleaning.
    QTest::newRow("the top, spelled otherwise") << "/x/.." << "";
    QTest::newRow("no root") << "" << "";
}

// The window's list goes beside the root, never into it: the top of the
// file system has no place beside it.
void TestPlan::listBeside()
{
    QFETCH(QString, root);
    QFETCH(QString, list);
    QCOMPARE(listBesideRoot(root), list);
}

void TestPlan::listReplaced_data()
{
    QTest::addColumn<bool>("throughLink");
    QTest::addColumn<QString>("name");
    // The old list is there in each row, so the test covers replacing one, not writing the first.
    QTest::newRow("a list there") << false << "app.json";
    QTest::newRow("a link to a list elsewhere") << true << "app.json";
    // 250 bytes: no room for a temporary name made from it.
    QTest::newRow("a name near the longest") << false << QString(245, 'a') + ".json";
}

// A list written again replaces the one there in one step, and a link to
// it stays a link: the file it names gets the new list.
void TestPlan::listReplaced()
{
    QFETCH(bool, throughLink);
    QFETCH(QString, name);
    Fixture f;
    QVERIFY(QDir().mkpath(f.path("lists")) && QDir().mkpath(f.path("elsewhere")));
    const QString named = f.path("lists/" + name);
    // The path that holds the bytes. Through a link this is the file in the other folder, while
    // writeListFile is still given the name of the link.
    const QString real = throughLink ? f.path("elsewhere/" + name) : named;
    {
        // The block closes the old file before the list is written again, so its three bytes are
        // on disk by then.
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    if (throughLink)
        QVERIFY(QFile::link(real, named));

    QVERIFY(writeListFile(named, "{\"modules\": []}"));
    // Writing a new file and renaming it over the given name would replace the link by a plain
    // file; this line would notice.
    QCOMPARE(QFileInfo(named).isSymLink(), throughLink);
    QFile now(real);
    QVERIFY(now.open(QIODevice::ReadOnly));
    // Compares the whole content, so nothing of the old list may be left behind the new one.
    QCOMPARE(now.readAll(), QByteArray("{\"modules\": []}"));
    // Nothing else is left beside either.
    QCOMPARE(QDir(f.path("lists")).entryList(QDir::Files | QDir::System | QDir::Hidden),
             QStringList{name});
    QCOMPARE(QDir(f.path("elsewhere")).entryList(QDir::Files | QDir::Hidden),
             throughLink ? QStringList{name} : QStringList{});
}

// The program of each row runs beside app/tool, which is started first and loads QtCore. loadsQt
// picks what the second program maps: the installation's QtCore or an unrelated library.
void TestPlan::programs_data()
{
    QTest::addColumn<QString>("program"); // below the test's folder
    QTest::addColumn<bool>("loadsQt");    // the installation's QtCore
    QTest::addColumn<QString>("target");  // empty: not deployed
    QTest::addColumn<QString>("kind");

    // A helper from the program's own folder goes beside the program under its file name.
    QTest::newRow("the program's own helper") << "app/helper" << true << "helper" << "helper";
    // Qt's helper keeps its folder libexec instead of going to the root like the program's own
    // helper.
    QTest::newRow("Qt's helper") << "qt/lib/qt5/libexec/QtWebEngineProcess" << true
                                 << "libexec/QtWebEngineProcess" << "helper";
    // A program that mapped no QtCore is left out and named in a note, like a system tool the
    // application happened to call.
    QTest::newRow("a tool the program ran") << "other/ls" << false << "" << "";
    // GStreamer runs its scanner from two levels above its library, which
    // is outside the folder where that library lies at the root.
    QTest::newRow("a framework's helper in a sub-folder of the bin folder")
        << "qt/lib/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner" << false << "" << "";
    // ldd runs the loader, which maps the Qt of the library it lists.
    QTest::newRow("the dynamic loader listing a Qt library")
        << "other/ld-linux-x86-64.so.2" << true << "" << "";
}

// "@" is replaced by the folder of the plugin, "loaderFolder" puts that folder among those the
// loader searches by itself, and "named" says whether one use is expected.
void TestPlan::fixedPaths_data()
{
    QTest::addColumn<QByteArray>("programBytes"); // @ stands for the plugins' folder
    QTest::addColumn<bool>("loaderFolder");       // the loader searches the folder by itself
    QTest::addColumn<bool>("named");
    QTest::newRow("the folder's path, then a name") << QByteArray("..@/libx_pdf.so") << false << true;
    // The size is given because the text has a zero byte inside, at which the constructor without
    // a size would stop. The 7 bytes are two dots, "@", the zero, two dots and the closing zero of
    // the literal.
    QTest::newRow("the folder's path alone") << QByteArray("..@\0..", 7) << false << true;
    // The folder's path is only the start of a longer name here. It counts when a slash or a zero
    // byte follows, as in the two rows above, not when "-extra" does.
    QTest::newRow("a longer folder's path") << QByteArray("..@-extra/libx.so") << false << false;
    QTest::newRow("not named") << QByteArray("..libx_pdf.so") << false << false;
    // A player names /usr/lib/x86_64-linux-gnu/vlc, and a library of /usr/lib is loaded.
    QTest::newRow("a folder the loader searches") << QByteArray("..@/x86_64-linux-gnu/vlc") << true << false;
}

// A folder built into the program can not be served: one line.
void TestPlan::fixedPaths()
{
    QFETCH(QByteArray, programBytes);
    QFETCH(bool, loaderFolder);
    QFETCH(bool, named);
    Fixture f;
    const QString folder = f.path("usr/lib/viewer");
    const QString plugin = folder + "/libx_pdf.so";
    const QString program = f.path("usr/bin/viewer");
    // The literal is split because a hex escape takes all the hex digits that follow: in one
    // piece, "\x7fELF" would read the E as part of the number.
    QVERIFY(writeFile(plugin, "\x7f" "ELF", 0644));
    QVERIFY(writeFile(program, programBytes.replace("@", QFile::encodeName(folder)), 0755));
    // The plugin is passed twice and is itself among the files searched, yet one use is expected:
    // the result holds a pair of program and folder once, however many plugins it stands for.
    const QVector<FixedPathUse> uses = pluginsByFixedPath({plugin, plugin}, {program, plugin},
                                                              loaderFolder ? QStringList{folder} : QStringList());
    QCOMPARE(uses.size(), named ? 1 : 0);
    if (named)
        QCOMPARE(fixedPathLine(uses.first()),
                 program + " loads its plugins from " + folder
                     + " by a fixed path: the folder's copies are not used");
}

// Same idea as fixedPaths, but for a program the application starts. "@" becomes the full path of
// the helper and "#" its folder, so a row can name either.
void TestPlan::fixedHelpers_data()
{
    QTest::addColumn<QByteArray>("programBytes"); // @ stands for the helper's path, # its folder
    QTest::addColumn<bool>("beside");             // the helper lies beside the program
    QTest::addColumn<bool>("named");
    // The size counts the bytes before the placeholder is replaced: two dots, "@", the zero byte
    // and one dot make 5.
    QTest::newRow("the helper's path") << QByteArray("..@\0..", 5) << false << true;
    // The helper's path must end where it is found. With "-extra" behind it, it is the path of
    // some other file.
    QTest::newRow("a longer name") << QByteArray("..@-extra\0", 10) << false << false;
    // Naming only the folder is not enough, unlike for plugins: the path of the helper itself has
    // to be there.
    QTest::newRow("its folder only") << QByteArray("..#\0", 4) << false << false;
    // A bare name is no fixed path, so it gives no line.
    QTest::newRow("not named") << QByteArray("..tagreader\0", 12) << false << false;
    // Beside the program, it is found where the program lies.
    QTest::newRow("a helper beside the program") << QByteArray("..@\0..", 5) << true << false;
}

// A helper the program starts by its absolute path (built into it) can not
// be served: one line.
void TestPlan::fixedHelpers()
{
    QFETCH(QByteArray, programBytes);
    QFETCH(bool, beside);
    QFETCH(bool, named);
    Fixture f;
    const QString program = f.path("usr/bin/player");
    // The two places differ only in their folder: beside the program, or in libexec, where a fixed
    // path would go on pointing after the deployment.
    const QString helper = f.path(beside ? "usr/bin/player-tagreader" : "usr/libexec/player-tagreader");
    QVERIFY(writeFile(helper, "\x7f" "ELF", 0755));
    programBytes.replace("@", QFile::encodeName(helper));
    programBytes.replace("#", QFile::encodeName(QFileInfo(helper).absolutePath()));
    QVERIFY(writeFile(program, programBytes, 0755));
    // The helper is given twice and also searched itself; one start is expected all the same.
    const QVector<FixedHelperStart> starts = helpersByFixedPath({helper, helper}, {program, helper});
    QCOMPARE(starts.size(), named ? 1 : 0);
    if (named)
        QCOMPARE(fixedHelperLine(starts.first()),
                 program + " starts " + helper + " by a fixed path: the folder's copy is not used");
}

// An empty target means that this function adds nothing for the file; a loaded plugin, for one, is
// planned as a module.
void TestPlan::pluginsRead_data()
{
    QTest::addColumn<QString>("file");       // below the test's folder
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<QString>("target");     // empty: not deployed this way
    // The least that passes for a Qt plugin: the start of an ELF file, 60 zero bytes, then the
    // mark of Qt's metadata at byte 64.
    const QByteArray plugin = QByteArray("\x7f" "ELF") + QByteArray(60, '\0') + "QTMETADATA  qbjs";
    QTest::newRow("a KIO worker read for its metadata")
        << "qt/lib/qt5/plugins/kf5/kio/kio_file.so" << plugin << false << "kf5/kio/kio_file.so";
    // The run mapped this one, so it is already among the modules; adding it here too would plan
    // it twice.
    QTest::newRow("a plugin that was loaded") << "qt/lib/qt5/plugins/kf5/kio/kio_http.so" << plugin
                                              << true << "";
    QTest::newRow("a library without Qt's metadata")
        << "qt/lib/qt5/plugins/kf5/libhelper.so" << QByteArray("\x7f" "ELF....") << false << "";
    // The text of the mark alone does not make a plugin: this file has no ELF start.
    QTest::newRow("data beside the plugins") << "qt/lib/qt5/plugins/kf5/kio/index.json"
                                             << QByteArray("{\"QTMETADATA \": 1}") << false << "";
    // A plugin belongs to a sub-folder named for its type. One that lies directly in the plugins
    // folder has none and is left out.
    QTest::newRow("directly in the plugins folder") << "qt/lib/qt5/plugins/libstray.so" << plugin
                                                    << false << "";
    QTest::newRow("a plugin elsewhere") << "other/kio_file.so" << plugin << false << "";
    // Qt's own factories read the metadata of the plugins in a folder to pick one, so having been
    // read does not show that the application needs this file. The same goes for the style below.
    QTest::newRow("an image format Qt's factory read")
        << "qt/lib/qt5/plugins/imageformats/libqtiff.so" << plugin << false << "";
    QTest::newRow("a style Qt's factory read") << "qt/lib/qt5/plugins/styles/libkvantum.so"
                                               << plugin << false << "";
    QTest::newRow("a KTextEditor plugin read") << "qt/lib/qt5/plugins/ktexteditor/katesearch.so"
                                               << plugin << false << "ktexteditor/katesearch.so";
}

// Plugins read but never loaded are deployed at their places.
void TestPlan::pluginsRead()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(bool, mapped);
    QFETCH(QString, target);
    Fixture f;
    QVERIFY(writeFile(f.path(file), content, 0644));
    // The set holds the paths the run mapped, spelled just like the path that was read, since it
    // is looked up by text.
    const QSet<QString> modules =
        mapped ? QSet<QString>{f.path(file)} : QSet<QString>();
    const QVector<ExtraFile> files = pluginsReadNotLoaded({f.path(file)}, modules, f.folders());
    QCOMPARE(files.size(), target.isEmpty() ? 0 : 1);
    if (!files.isEmpty()) {
        QCOMPARE(files.first().target, target);
        QVERIFY(!files.first().executable);
    }
}

// Pure path rules: no file is created, so the answer rests on the text of the paths alone.
void TestPlan::ownModules_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<bool>("own");
    // The program: /usr/bin/viewer, run-path /opt/viewer/lib, built in /src/build.
    QTest::newRow("beside it") << "/usr/bin/libx.so" << true;
    QTest::newRow("below its folder") << "/usr/bin/plugins/libx.so" << true;
    QTest::newRow("in its run-path's folder") << "/opt/viewer/lib/libx.so" << true;
    // The run-path's folder counts without its sub-folders, while the program's own folder counts
    // with them, as the second row shows.
    QTest::newRow("below its run-path's folder") << "/opt/viewer/lib/sub/libx.so" << false;
    QTest::newRow("<prefix>/lib/<name>/") << "/usr/lib/viewer/libx_pdf.so" << true;
    QTest::newRow("<prefix>/lib/<name>/ deeper") << "/usr/lib/viewer/plugins/libx.so" << true;
    // One folder, such as that of the architecture, may stand between lib and the program's name.
    QTest::newRow("<prefix>/lib/<arch>/<name>/") << "/usr/lib/x86_64-linux-gnu/viewer/libx.so"
                                                << true;
    QTest::newRow("<prefix>/lib64/<name>/") << "/usr/lib64/viewer/libx.so" << true;
    QTest::newRow("another program's folder") << "/usr/lib/okular/libx.so" << false;
    // The common library folder holds the libraries of everybody, so lying there does not make a
    // module the program's own.
    QTest::newRow("<prefix>/lib itself") << "/usr/lib/libx.so" << false;
    // Two folders stand between lib and the name here, one more than is allowed, so the matching
    // name does not count.
    QTest::newRow("named like it one step deeper") << "/usr/lib/a/b/viewer/libx.so" << false;
    QTest::newRow("in its build tree") << "/src/build/lib/libx.so" << true;
    // Only what lies inside the build tree counts: /src/other shares no more than the parent
    // folder with /src/build.
    QTest::newRow("beside its build tree") << "/src/other/libx.so" << false;
}

void TestPlan::ownModules()
{
    QFETCH(QString, module);
    QFETCH(bool, own);
    // In order: the folder of the program, its name, the folders of its run-path and its build
    // tree.
    const ProgramPlaces places{"/usr/bin", "viewer", {"/opt/viewer/lib"}, "/src/build"};
    QCOMPARE(isOwnModule(module, places), own);
}

// A sub-folder of the bin folder goes along unless a library that stays behind is the only one
// tied to it. Either link to a deployed library outweighs namedByOther, and with no link at all
// the folder is deployed too.
void TestPlan::subfolderWithItsHost_data()
{
    QTest::addColumn<bool>("needsDeployed");
    QTest::addColumn<bool>("namedByDeployed");
    QTest::addColumn<bool>("namedByOther");
    QTest::addColumn<bool>("deployed");
    QTest::newRow("GStreamer's: they need its deployed library") << true << false << true << true;
    QTest::newRow("SPA's: only a system library names the folder") << false << false << true
                                                                    << false;
    QTest::newRow("named by a deployed library too") << false << true << true << true;
    QTest::newRow("nothing names it") << false << false << false << true;
}

void TestPlan::subfolderWithItsHost()
{
    QFETCH(bool, needsDeployed);
    QFETCH(bool, namedByDeployed);
    QFETCH(bool, namedByOther);
    QFETCH(bool, deployed);
    // The three values are passed as one struct by position, in the order of the columns above.
    QCOMPARE(subfolderDeployed({needsDeployed, namedByDeployed, namedByOther}), deployed);

    // The folder's path as a library holds it among its bytes.
    QTemporaryDir tmp;
    const QString library = tmp.filePath("libhost.so");
    // An array keeps the zero bytes inside the text, and sizeof counts them together with the
    // closing one. Built from the pointer alone, the QByteArray would end after "ELF..", and the
    // path would never reach the file.
    static const char bytes[] = "\x7f" "ELF..\0/usr/lib/spa-0.2\0...";
    QVERIFY(writeFile(library, QByteArray(bytes, int(sizeof bytes)), 0644));
    // One match in the list is enough: /nowhere is not in the file, the second folder is.
    QVERIFY(fileNamesAny(library, {"/nowhere", "/usr/lib/spa-0.2"}));
    QVERIFY(!fileNamesAny(library, {"/usr/lib/spa-0.3"}));
    // A file that can not be read names nothing; the answer is false, not an error.
    QVERIFY(!fileNamesAny(tmp.filePath("none"), {"/usr/lib/spa-0.2"}));
}

// Compares what the deployed program mapped with what another program did. Only modules missing
// from the first list and present in the second are expected back.
void TestPlan::othersOnly_data()
{
    QTest::addColumn<QStringList>("appModules");    // mapped by /app (deployed)
    QTest::addColumn<QStringList>("playerModules"); // mapped by /usr/bin/mpv (not deployed)
    QTest::addColumn<QStringList>("othersOnly");

    // libc.so.6 is in both lists, so the deployed program needs it as well and it is not reported;
    // libavcodec.so.59 is mapped by the player alone.
    QTest::newRow("a codec of the player's only")
        << QStringList{"/lib/libQt5Core.so.5", "/lib/libc.so.6"}
        << QStringList{"/lib/libavcodec.so.59", "/lib/libc.so.6"} << QStringList{"/lib/libavcodec.so.59"};
    QTest::newRow("shared by both") << QStringList{"/lib/libz.so.1"} << QStringList{"/lib/libz.so.1"}
                                    << QStringList{};
    // With no modules known for the deployed program, every library of the player would look like
    // the player's only. The result has to stay empty, or a library the program needs might be
    // dropped.
    QTest::newRow("the deployed program's modules not known")
        << QStringList{} << QStringList{"/lib/libavcodec.so.59"} << QStringList{};
    QTest::newRow("no other program") << QStringList{"/lib/libz.so.1"} << QStringList{}
                                      << QStringList{};
}

// What only programs that are not deployed mapped is nothing the folder needs.
void TestPlan::othersOnly()
{
    QFETCH(QStringList, appModules);
    QFETCH(QStringList, playerModules);
    QFETCH(QStringList, othersOnly);
    // The first entry is the deployed program, named again in the set passed below. The player is
    // added only when it has modules, so the last row has a single program.
    QVector<ProgramModules> programs{{"/app", appModules}};
    if (!playerModules.isEmpty())
        programs.append({"/usr/bin/mpv", playerModules});
    const QSet<QString> found = modulesOfOthersOnly(programs, {"/app"});
    QCOMPARE(found, QSet<QString>(othersOnly.cbegin(), othersOnly.cend()));
}

// A program may open a library by a name other than the one it is deployed under. Such a name
// needs a file of its own in the folder, or the same call fails there.
void TestPlan::namesOpenedAtRun_data()
{
    QTest::addColumn<QString>("name");   // the name the run opened the file by
    QTest::addColumn<QString>("file");   // the file opened
    QTest::addColumn<QString>("target"); // empty: nothing more in the folder

    const QString ssl = "/usr/lib/libssl.so.3";
    // The folder has libssl.so.3, but the run asked for libssl.so, so the same source is planned a
    // second time under that name.
    QTest::newRow("unversioned name of a library at the top") << "libssl.so" << ssl << "libssl.so";
    QTest::newRow("the name it is deployed under") << "libssl.so.3" << ssl << "";
    // The library has no entry among the root names, and a file for the second name would bring in
    // a library the plan left out.
    QTest::newRow("a library not deployed") << "libz.so" << "/usr/lib/libz.so.1" << "";
    // Only libraries at the top of the folder get a second name; this one goes to a sub-folder.
    QTest::newRow("a library in a sub-folder") << "libqgif-link.so"
                                               << "/qt/plugins/imageformats/libqgif.so" << "";
    // The name already belongs to another deployed file, libcrypto.so.3, which a copy of libssl
    // would overwrite.
    QTest::newRow("the name of another file at the top") << "libcrypto.so.3" << ssl << "";
    // Used as a target, ".." would point out of the folder.
    QTest::newRow("no file name") << ".." << ssl << "";
}

void TestPlan::namesOpenedAtRun()
{
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, target);
    // Maps the source of each library at the top to its name there. The call below needs the
    // leading "::", because inside this class the plain name means the test slot, which hides the
    // function.
    const QHash<QString, QString> rootNames{{"/usr/lib/libssl.so.3", "libssl.so.3"},
                                            {"/usr/lib/libcrypto.so.3", "libcrypto.so.3"}};
    // Asked twice: one file.
    const QVector<ExtraFile> files = ::namesOpenedAtRun({{name, file}, {name, file}}, rootNames);
    QCOMPARE(files.size(), target.isEmpty() ? 0 : 1);
    if (!files.isEmpty()) {
        QCOMPARE(files.first().source, file);
        QCOMPARE(files.first().target, target);
        QVERIFY(!files.first().executable);
    }
}

// Decided by the file name: the test creates none of these files. The rows that expect false all
// begin with "ld" too, so that start alone does not settle it.
void TestPlan::dynamicLoader_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("loader");
    QTest::newRow("glibc's, x86-64") << "/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" << true;
    QTest::newRow("glibc's, 32 bits") << "/usr/lib32/ld-linux.so.2" << true;
    QTest::newRow("glibc's, arm") << "/lib/ld-linux-aarch64.so.1" << true;
    // The version stands in the name itself here, between "ld-" and ".so".
    QTest::newRow("an old glibc's file") << "/lib/ld-2.31.so" << true;
    QTest::newRow("musl's") << "/lib/ld-musl-x86_64.so.1" << true;
    QTest::newRow("ld.so") << "/lib/ld.so" << true;
    QTest::newRow("a program") << "/usr/bin/ldd" << false;
    QTest::newRow("the linker") << "/usr/bin/ld" << false;
    // Begins like glibc's loader, "ld-linux", but goes on with more letters and has no ".so" part.
    QTest::newRow("a library starting so") << "/usr/lib/ld-linuxish-helper" << false;
    QTest::newRow("the gold linker") << "/usr/bin/ld.gold" << false;
}

void TestPlan::dynamicLoader()
{
    QFETCH(QString, path);
    QFETCH(bool, loader);
    QCOMPARE(isDynamicLoader(path), loader);
}

// Only programs that loaded the installation's QtCore are deployed, as
// executables; the others are named in a note.
void TestPlan::programs()
{
    // The two images differ in what they map: app/tool maps QtCore in each row, the second program
    // only where loadsQt is set.
    QFETCH(QString, program);
    QFETCH(bool, loadsQt);
    QFETCH(QString, target);
    QFETCH(QString, kind);

    Fixture f;
    const QString started = f.path("app/tool");
    const QString core = f.path("qt/lib/libQt5Core.so.5");
    const QString other = f.path("other/libc.so.6");
    for (const QString &file : {started, core, other, f.path(program)})
        QVERIFY(writeFile(file, file.toUtf8(), 0755));
    // app/tool has to be the first image, as planOf takes that one for the program started.
    const DeploymentPlan plan =
        planOf(f, {image(started, {core}), image(f.path(program), {loadsQt ? core : other})},
               {{core, Bin, true}});

    const auto file = fileFrom(f, plan, f.path(program));
    QCOMPARE(file ? file->target : QString(), target);
    // A program that is not planned gives an empty kind, just as the table has it.
    QCOMPARE(file ? fileKindName(file->kind) : QString(), kind);
    if (file)
        QVERIFY(file->fixUps == FixUps::Executable);
    // Either deployed or named in exactly one note: a program left out must not vanish silently,
    // and a deployed one must not be named.
    QCOMPARE(plan.notes.filter("did not load Qt, not deployed: " + f.path(program)).size(),
             target.isEmpty() ? 1 : 0);
    QCOMPARE(fileFrom(f, plan, started)->target, QString("tool"));
}

// Three flags instead of paths: how the program was started, whether the run knows the arguments
// of the application's image, and whether they are expected in the result.
void TestPlan::applicationArguments_data()
{
    QTest::addColumn<bool>("script");       // the program started is a script, run by sh
    QTest::addColumn<bool>("known");        // the application's image's arguments are known
    QTest::addColumn<bool>("expectKnown");
    // The arguments are known and still not returned: for a direct start the caller has them
    // already, and an empty result tells it to use its own.
    QTest::newRow("a program: the caller's") << false << true << false;
    QTest::newRow("a script's program") << true << true << true;
    QTest::newRow("a script's program, its arguments unknown") << true << false << false;
}

// A script's application's arguments are those of its own image, never the
// interpreter's; a program started directly has those it was started with.
void TestPlan::applicationArguments()
{
    QFETCH(bool, script);
    QFETCH(bool, known);
    QFETCH(bool, expectKnown);
    Fixture f;
    const QString app = f.path("app/app");
    const QString core = f.path("qt/lib/libQt5Core.so.5");
    const QString sh = f.path("other/sh");
    std::vector<WatchedRun::Image> images;
    // For a script the interpreter is the first image and has arguments of its own, the path of
    // the script. Taking the first image's arguments would return these in place of the
    // application's.
    if (script) {
        images.push_back(image(sh, {}));
        images.back().arguments = std::vector<NativeString>{toNative(f.path("app/start.sh"))};
    }
    images.push_back(image(app, {core}));
    // Names sh as the process that started the application; a direct start has no parent.
    images.back().parent = script ? toNative(sh) : NativeString();
    // One argument has a space and one is empty, so the test fails if they are joined and split
    // again or if empty ones are dropped.
    if (known)
        images.back().arguments = std::vector<NativeString>{"my picture.png", ""};
    // The program started is given as the script, not as sh, while the images only show sh and the
    // application. The application still has to be found as the one to deploy.
    const RunExecutables executables =
        runExecutables(images, script ? f.path("app/start.sh") : app, script, f.folders(), QString());
    QCOMPARE(executables.application, app);
    // A missing list and an empty one are different answers, so the test asks whether there is a
    // value before it looks at the arguments.
    QCOMPARE(executables.applicationArguments.has_value(), expectKnown);
    if (expectKnown)
        QCOMPARE(*executables.applicationArguments, (QStringList{"my picture.png", ""}));
}

// The same kinds of files are read below two prefixes. Qt is a folder of its own, whose files
// count as the installation's; .local is shared with other programs, so only Qt's own folders in
// it count.
void TestPlan::filesRead_data()
{
    QTest::addColumn<QString>("qt");   // the Qt's prefix, below the test's home
    QTest::addColumn<QString>("file"); // read by the run, below the prefix
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target"); // empty: not deployed

    QTest::newRow("a file of the plugins folder")
        << "Qt" << "plugins/imageformats/formats.json" << 0644 << "imageformats/formats.json";
    QTest::newRow("a QML file") << "Qt" << "qml/My/qmldir" << 0644 << "qml/My/qmldir";
    // The counterpart of the share/app row below: this file lies outside the plugins, QML and bin
    // folders too, but the prefix is an installation root, so it is deployed with its path.
    QTest::newRow("a file of the installation")
        << "Qt" << "resources/data.pak" << 0644 << "resources/data.pak";
    // Same folder as the row before; mode 0600 alone keeps the file out.
    QTest::newRow("a file of the installation the user alone reads")
        << "Qt" << "resources/private.pak" << 0600 << "";
    QTest::newRow("prefix ~/.local: a file of its plugins folder")
        << ".local" << "plugins/imageformats/formats.json" << 0644 << "imageformats/formats.json";
    QTest::newRow("prefix ~/.local: a QML file") << ".local" << "qml/My/qmldir" << 0644
                                                 << "qml/My/qmldir";
    // A file of the bin folder goes to the root, without the "lib" of its source.
    QTest::newRow("prefix ~/.local: a file of its bin folder")
        << ".local" << "lib/data.txt" << 0644 << "data.txt";
    QTest::newRow("prefix ~/.local: a key ring")
        << ".local" << "share/keyrings/login.keyring" << 0600 << "";
    QTest::newRow("prefix ~/.local: the data of another program")
        << ".local" << "share/app/data.txt" << 0644 << "";
    QTest::newRow("prefix ~/.local: a file beside its folders")
        << ".local" << "etc/app.conf" << 0644 << "";
    QTest::newRow("prefix ~/.local: a file of its bin folder the user alone reads")
        << ".local" << "lib/secret.txt" << 0600 << "";
    // The mode is checked inside Qt's own folders as well: the plugins folder is no exception.
    QTest::newRow("prefix ~/.local: a plugin's file the user alone reads")
        << ".local" << "plugins/imageformats/private.json" << 0600 << "";
}

// The files a run read below Qt's folders go through the rule of every file
// read: none of the user's (below the home's general folders, or one the
// user alone may read) is deployed, even below a Qt whose prefix is a
// general folder of the home (~/.local), which is then no installation root.
void TestPlan::filesRead()
{
    QFETCH(QString, qt);
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(QString, target);

    Fixture f;
    // The home is a folder of the test, so the outcome does not depend on the files of the user
    // who runs it.
    const QString home = f.path("home");
    const QString prefix = home + '/' + qt;
    const QString program = f.path("app/tool");
    const QString core = prefix + "/lib/libQt5Core.so.5";
    const QString read = prefix + '/' + file;
    for (const QString &elf : {program, core})
        QVERIFY(writeFile(elf, "\x7f" "ELF", 0755));
    // The mode of the row is set on the file itself, since the rule looks at who may read it.
    QVERIFY(writeFile(read, "data\n", mode));

    PlanInput input;
    // The home is passed here and again as input.home. It is what lets .local be told apart from a
    // plain installation prefix.
    input.folders = QtFolders::fromFields(prefix + "/lib", prefix + "/plugins", home);
    input.root = f.path("out");
    input.home = home;
    input.modules = {{core, Bin, true}};
    input.mapped = QStringList{program, core};
    input.openedFilesKnown = true;
    // The file is listed as opened and not as mapped, so it can come into the plan only as data.
    input.openedFiles = QStringList{read};
    input.programs = planPrograms({image(program, {core})}, program, false, input.folders, QString());
    const DeploymentPlan plan = makePlan(input);
    const auto planned = fileFrom(f, plan, read);
    QCOMPARE(planned ? planned->target : QString(), target);
    if (planned)
        QCOMPARE(fileKindName(planned->kind), QString("Qt data"));
}

// A framework's plugin folder with an index of its own, as libVLC's
// vlc/plugins/plugins.dat: where the run read the index, the whole folder
// goes to its place below the root with the index, every file of it keeping
// its time; else only what the run loaded, as it is.
void TestPlan::wholePluginFolders_data()
{
    // Paths in tree, opened and loaded are below the bin folder, those in planned below the root.
    // " kept" at the end of an entry means that the copy keeps the time of its source.
    QTest::addColumn<QStringList>("tree");    // below the bin folder; *.so are ELF files
    QTest::addColumn<QStringList>("opened");  // read by the run, below the bin folder
    QTest::addColumn<QStringList>("loaded");  // mapped and checked: "path" or "path group"
    // "target kind" of every file but Qt's, "kept" added where it keeps its time
    QTest::addColumn<QStringList>("planned");
    QTest::addColumn<QString>("line");        // the note's start, empty: no note

    const QStringList vlc{"vlc/plugins/plugins.dat", "vlc/plugins/codec/liba_plugin.so",
                          "vlc/plugins/codec/libb_plugin.so", "vlc/plugins/access/libc_plugin.so",
                          "vlc/plugins/lua/intf.luac"};
    // Sorted by target, as the test sorts its result before comparing. All five files are here
    // though the run loaded only liba_plugin.so.
    const QStringList vlcWhole{"vlc/plugins/access/libc_plugin.so module kept",
                               "vlc/plugins/codec/liba_plugin.so module kept",
                               "vlc/plugins/codec/libb_plugin.so module kept",
                               "vlc/plugins/lua/intf.luac Qt data kept",
                               "vlc/plugins/plugins.dat Qt data kept"};
    const QString vlcLine = "plugin folder %1/vlc/plugins deployed whole to vlc/plugins: 5 files,"
                            " with its index plugins.dat";
    QTest::newRow("index read: the folder whole, with the index")
        << vlc << QStringList{"vlc/plugins/plugins.dat"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so"} << vlcWhole << vlcLine;
    // The index alone does not bring the folder: a module of it must have been loaded too. The
    // file then goes as plain data, without its time kept.
    QTest::newRow("index read, nothing of it loaded: as it is")
        << vlc << QStringList{"vlc/plugins/plugins.dat"} << QStringList{}
        << QStringList{"vlc/plugins/plugins.dat Qt data"} << QString();
    QTest::newRow("no index read: what the run loaded")
        << vlc << QStringList{} << QStringList{"vlc/plugins/codec/liba_plugin.so"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so module"} << QString();
    // The folder taken is the one the index lies in, not the framework's whole plugin tree:
    // libf.so one level up stays out.
    QTest::newRow("index in a sub-folder: the folder that holds it")
        << QStringList{"fw/plugins/codec/index.txt", "fw/plugins/codec/libd.so",
                       "fw/plugins/codec/libe.so", "fw/plugins/libf.so"}
        << QStringList{"fw/plugins/codec/index.txt"} << QStringList{"fw/plugins/codec/libd.so"}
        << QStringList{"fw/plugins/codec/index.txt Qt data kept",
                       "fw/plugins/codec/libd.so module kept",
                       "fw/plugins/codec/libe.so module kept"}
        << "plugin folder %1/fw/plugins/codec deployed whole to fw/plugins/codec: 3 files, "
           "with its index index.txt";
    // fw/codec lies inside fw, and both have an index that was read. Taking both would plan codec
    // twice, so the outer folder stands for the two, and the note names each index by its path
    // from there.
    QTest::newRow("an index inside another one's folder: the outer folder")
        << QStringList{"fw/index.txt", "fw/codec/index.txt", "fw/codec/libd.so", "fw/libf.so"}
        << QStringList{"fw/codec/index.txt", "fw/index.txt"} << QStringList{"fw/codec/libd.so"}
        << QStringList{"fw/codec/index.txt Qt data kept", "fw/codec/libd.so module kept",
                       "fw/index.txt Qt data kept", "fw/libf.so module kept"}
        << "plugin folder %1/fw deployed whole to fw: 4 files, with its index index.txt, "
           "codec/index.txt";
    // libb_plugin.so was opened without being mapped, but a plugin is no index, so neither the
    // folder nor that file is added.
    QTest::newRow("a plugin read, not loaded, is no index")
        << vlc << QStringList{"vlc/plugins/codec/libb_plugin.so"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so module"} << QString();
    // No loaded module lies below other, so there is no plugin folder the file could be the index
    // of.
    QTest::newRow("data read beside no module: as it is")
        << (vlc + QStringList{"other/data.txt"}) << QStringList{"other/data.txt"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so"}
        << QStringList{"other/data.txt Qt data", "vlc/plugins/codec/liba_plugin.so module"}
        << QString();
    // The 1 after the path is the group of the module, used in place of Bin. libqjpeg.so stays
    // out: an index read below Qt's plugins folder does not bring the rest of the folder.
    QTest::newRow("Qt's plugins folder: its own rules")
        << QStringList{"qt5/plugins/imageformats/index.txt", "qt5/plugins/imageformats/libqgif.so",
                       "qt5/plugins/imageformats/libqjpeg.so"}
        << QStringList{"qt5/plugins/imageformats/index.txt"}
        << QStringList{"qt5/plugins/imageformats/libqgif.so 1"}
        << QStringList{"imageformats/index.txt Qt data", "imageformats/libqgif.so module"}
        << QString();
    // Modules lie directly in the bin folder, which holds far more than one framework's plugins.
    // Taking it whole would bring libb.so, which the run did not use.
    QTest::newRow("a module of the bin folder itself: not its folder")
        << QStringList{"liba.so", "index.txt", "libb.so"} << QStringList{"index.txt"}
        << QStringList{"liba.so"} << QStringList{"index.txt Qt data", "liba.so module"}
        << QString();
}

void TestPlan::wholePluginFolders()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, planned);
    QFETCH(QString, line);

    Fixture f;
    const QString bin = f.path("qt/lib");
    const QString program = f.path("app/tool");
    const QString core = bin + "/libQt5Core.so.5";
    for (const QString &file : {program, core})
        QVERIFY(writeFile(file, "\x7f" "ELF" + file.toUtf8(), 0755));
    // Only names ending in .so get the ELF start, so the test can tell modules from data by
    // content as well as by name.
    for (const QString &file : tree)
        QVERIFY(writeFile(bin + '/' + file,
                          (file.endsWith(".so") ? QByteArray("\x7f" "ELF") : QByteArray())
                              + file.toUtf8()));
    QStringList mapped{core};
    QVector<ClassifiedModule> modules{{core, Bin, true}};
    for (const QString &entry : loaded) {
        // "path group" is cut at the space. Without a space the whole entry is the path and the
        // group is Bin.
        const QString path = bin + '/' + entry.section(' ', 0, 0);
        const int group = entry.contains(' ') ? entry.section(' ', 1).toInt() : int(Bin);
        mapped << path;
        modules.append({path, ModuleGroup(group), true});
    }
    PlanInput input;
    input.folders = f.folders();
    input.root = f.path("out");
    input.modules = modules;
    input.mapped = mapped;
    // Set even when the row opens nothing: the row without an index is about a run whose reads are
    // known to be none.
    input.openedFilesKnown = true;
    for (const QString &file : opened)
        input.openedFiles << bin + '/' + file;
    input.programs =
        planPrograms({image(program, mapped)}, program, false, input.folders, QString());
    const DeploymentPlan plan = makePlan(input);

    // Collected by source from plan.extra, where the flag is, and then joined with the planned
    // files below.
    QSet<QString> kept;
    for (const ExtraFile &file : plan.extra)
        if (file.keepTime)
            kept.insert(file.source);
    QStringList got;
    // The program and QtCore are in every plan, so they are left out to keep the table short.
    for (const PlannedFile &file : plannedFiles(plan, f.path("out")))
        if (file.source != program && file.source != core)
            got << file.target + ' ' + fileKindName(file.kind)
                    + (kept.contains(file.source) ? " kept" : "");
    got.sort();
    QCOMPARE(got, planned);
    // Data such as the index must be copied as it is: fix-ups meant for libraries would damage it.
    for (const PlannedFile &file : plannedFiles(plan, f.path("out")))
        if (file.kind == FileKind::QtData)
            QVERIFY(file.fixUps == FixUps::None);
    const QStringList lines = plan.notes.filter("plugin folder ");
    if (line.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        // "%1" stands for the bin folder, which is known only now. Only the start is compared, so
        // the note may go on.
        QVERIFY2(lines.first().startsWith(line.arg(bin)), qPrintable(lines.first()));
    }
    QCOMPARE(plan.failures, QStringList());
}

// A framework that lists its plugin folder beside its library (opendir) and
// loads a part of what it finds: the folder goes whole, beside the place of
// the deployed library. Never Qt's own plugin folders, nor the system's
// library folders or the bin folder.
void TestPlan::listedPluginFolders_data()
{
    // A library is written as "path target". The folder's new place is worked out from the target
    // of the library it lies beside, so both parts matter.
    QTest::addColumn<QStringList>("tree");      // below the test's folder; all ELF files
    QTest::addColumn<QStringList>("listed");    // folders the run listed
    QTest::addColumn<QStringList>("libraries"); // "path target": deployed libraries
    QTest::addColumn<QStringList>("checked");   // checked modules of the run
    QTest::addColumn<QStringList>("mapped");    // mapped by the run, besides the checked ones
    QTest::addColumn<QStringList>("whole");     // "folder target" of each folder taken whole

    const QStringList fw{"fw/lib/libfw.so", "fw/lib/fw-plugins/liba.so",
                         "fw/lib/fw-plugins/libb.so", "fw/lib/fw-plugins/libc.so"};
    const QStringList plugins{"fw/lib/fw-plugins"};
    const QStringList libfw{"fw/lib/libfw.so libfw.so"};
    const QStringList libb{"fw/lib/fw-plugins/libb.so"};
    // Only libb.so was loaded, yet the framework would list all three files, so the whole folder
    // goes along. It lies beside libfw.so and stays beside it.
    QTest::newRow("listed beside its library, one of three loaded: whole beside it")
        << fw << plugins << libfw << libb << QStringList{} << QStringList{"fw/lib/fw-plugins fw-plugins"};
    QTest::newRow("not listed: none") << fw << QStringList{} << libfw << libb << QStringList{}
                                      << QStringList{};
    // With libb.so checked and the other two mapped, all three files of the folder were in use, so
    // taking it whole would add nothing.
    QTest::newRow("every module of it mapped: none")
        << fw << plugins << libfw << libb
        << QStringList{"fw/lib/fw-plugins/liba.so", "fw/lib/fw-plugins/libc.so"} << QStringList{};
    // libb.so is mapped but not checked, so no deployed plugin shows that the folder is wanted.
    QTest::newRow("nothing of it checked: none")
        << fw << plugins << libfw << QStringList{} << libb << QStringList{};
    // The only deployed library lies in other, which is not above the folder, so there is no place
    // to put the folder beside.
    QTest::newRow("no deployed library above it: none")
        << fw << plugins << QStringList{"other/libx.so libx.so"} << libb << QStringList{}
        << QStringList{};
    // The folder follows its library: libfw.so goes to gst/libfw.so, so fw-plugins goes to
    // gst/fw-plugins.
    QTest::newRow("the library deployed in a sub-folder: the folder beside it")
        << fw << plugins << QStringList{"fw/lib/libfw.so gst/libfw.so"} << libb << QStringList{}
        << QStringList{"fw/lib/fw-plugins gst/fw-plugins"};
    // Both libraries lie above the folder. The nearer one, in fw/lib, decides and gives
    // sub/fw-plugins; from libtop.so it would have been lib/fw-plugins.
    QTest::newRow("the nearest library above it")
        << (fw + QStringList{"fw/libtop.so"}) << plugins
        << QStringList{"fw/libtop.so libtop.so", "fw/lib/libfw.so sub/libfw.so"} << libb
        << QStringList{} << QStringList{"fw/lib/fw-plugins sub/fw-plugins"};
    // The inner folder is listed first and holds the loaded module, but the outer one covers it,
    // so one folder is expected.
    QTest::newRow("a folder inside another listed one: part of it")
        << (fw + QStringList{"fw/lib/fw-plugins/codec/libd.so"})
        << QStringList{"fw/lib/fw-plugins/codec", "fw/lib/fw-plugins"} << libfw
        << QStringList{"fw/lib/fw-plugins/codec/libd.so"} << QStringList{}
        << QStringList{"fw/lib/fw-plugins fw-plugins"};
    const QStringList qt{"qt/libhost.so", "qt/plugins/imageformats/libqgif.so",
                         "qt/plugins/imageformats/libqjpeg.so"};
    QTest::newRow("Qt's plugin folder: by its families, not whole")
        << qt << QStringList{"qt/plugins/imageformats"} << QStringList{"qt/libhost.so libhost.so"}
        << QStringList{"qt/plugins/imageformats/libqgif.so"} << QStringList{} << QStringList{};
    // Qt's prefix is one of the folders passed as excluded, but that bars the prefix itself, not
    // everything below it: qt/lib/fw is a framework's folder and goes whole.
    QTest::newRow("Qt's prefix above the library's folder: whole")
        << (qt + QStringList{"qt/lib/libfw.so", "qt/lib/fw/liba.so", "qt/lib/fw/libb.so"})
        << QStringList{"qt/lib/fw"} << QStringList{"qt/lib/libfw.so libfw.so"}
        << QStringList{"qt/lib/fw/liba.so"} << QStringList{} << QStringList{"qt/lib/fw fw"};
    // The folder qt is not a plugin folder but contains one, and taking it whole would bring Qt's
    // plugins past their own rules.
    QTest::newRow("a folder holding Qt's plugin folder: not whole")
        << (qt + QStringList{"libtop.so"}) << QStringList{"qt"} << QStringList{"libtop.so libtop.so"}
        << QStringList{"qt/plugins/imageformats/libqgif.so"} << QStringList{} << QStringList{};
    const QStringList sys{"sys/libhost.so", "sys/lib/libx.so", "sys/lib/liby.so",
                          "sys/lib/libvlccore.so", "sys/lib/vlc/plugins/liba.so",
                          "sys/lib/vlc/plugins/libb.so"};
    // sys/lib is passed as a library folder of the system. It was listed and a module of it was
    // loaded, which would do for a framework's folder, but it holds unrelated libraries.
    QTest::newRow("the system's library folder: not whole")
        << sys << QStringList{"sys/lib"} << QStringList{"sys/libhost.so libhost.so"}
        << QStringList{"sys/lib/libx.so"} << QStringList{} << QStringList{};
    // The place is kept with all its steps from the library's folder: sys/lib/vlc/plugins lies at
    // vlc/plugins as seen from libvlccore.so.
    QTest::newRow("a folder below the system's library folder: whole")
        << sys << QStringList{"sys/lib/vlc/plugins"}
        << QStringList{"sys/lib/libvlccore.so libvlccore.so"}
        << QStringList{"sys/lib/vlc/plugins/liba.so"} << QStringList{}
        << QStringList{"sys/lib/vlc/plugins vlc/plugins"};
}

void TestPlan::listedPluginFolders()
{
    QFETCH(QStringList, tree);
    QFETCH(QStringList, listed);
    QFETCH(QStringList, libraries);
    QFETCH(QStringList, checked);
    QFETCH(QStringList, mapped);
    QFETCH(QStringList, whole);

    Fixture f;
    // Resolved first, so that a link in the path of the temporary folder can not make a result
    // differ from the paths passed in.
    const QString root = QFileInfo(f.tmp.path()).canonicalFilePath();
    for (const QString &file : tree)
        QVERIFY(writeFile(root + '/' + file, "\x7f" "ELF" + file.toUtf8()));
    // Takes the list by value, so the paths are completed in a copy and the row's own lists stay
    // relative.
    const auto full = [&](QStringList paths) {
        for (QString &path : paths)
            path = root + '/' + path;
        return paths;
    };
    QVector<DeployedLibrary> deployed;
    for (const QString &library : libraries)
        deployed.append({root + '/' + library.section(' ', 0, 0), library.section(' ', 1)});
    // The checked modules are passed among the mapped ones too, since the run mapped both. The
    // last two lists are the Qt folders and the system's library folders that may not go whole.
    const QVector<WholePluginFolder> folders =
        ::listedPluginFolders(full(listed), deployed, full(checked), full(checked + mapped),
                            {root + "/qt/plugins", root + "/qt"}, {root + "/sys/lib"});
    QStringList got;
    for (const WholePluginFolder &folder : folders) {
        got << QDir(root).relativeFilePath(folder.folder) + ' ' + folder.target;
        // These folders were found by being listed, not by an index, so they name none.
        QCOMPARE(folder.indexes, QStringList());
    }
    QCOMPARE(got, whole);
}

// The prefix layout is chosen when the program lies in a bin folder and read files of its own from
// beside that folder. A flat folder would not have them where the program looks.
void TestPlan::layoutChosen_data()
{
    QTest::addColumn<int>("request");
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("line"); // a line says it was chosen by itself

    const int chosen = int(LayoutRequest::Chosen);
    const QString exe = "/opt/p/bin/app";
    // The program /opt/p/bin/app has the prefix /opt/p and the name app, so share/app below the
    // prefix is its own. /etc/x comes first in the list and must be passed over.
    QTest::newRow("own data below share")
        << chosen << exe << QStringList{"/etc/x", "/opt/p/share/app/data.txt"} << "/out"
        << "prefix" << true;
    QTest::newRow("own plugin folder below lib")
        << chosen << exe << QStringList{"/opt/p/lib/app/plugins/libx.so"} << "/out" << "prefix"
        << true;
    // The folder may be named for the program with "plugins" added, here appplugins, and may lie
    // one step further down, below the architecture.
    QTest::newRow("own plugins folder below a lib sub-folder")
        << chosen << exe << QStringList{"/opt/p/lib64/x86_64-linux-gnu/appplugins/libcolor.so"}
        << "/out" << "prefix" << true;
    QTest::newRow("the system's prefix, its own library folder")
        << chosen << "/usr/bin/app" << QStringList{"/usr/lib/x86_64-linux-gnu/app/libplug.so"}
        << "/out" << "prefix" << true;
    // The program would find /usr/share/app through the system's data folders wherever it lies, so
    // reading it does not call for the prefix layout.
    QTest::newRow("the system's prefix, data the system's search finds too")
        << chosen << "/usr/bin/app" << QStringList{"/usr/share/app/data.txt"} << "/out" << "flat"
        << false;
    // The folder's name would fit, but it lies below Qt's plugins folder, which is passed as a
    // folder to skip.
    QTest::newRow("a Qt plugin folder named like the program")
        << chosen << "/usr/bin/app" << QStringList{"/usr/lib/x86_64-linux-gnu/qt5/plugins/appplugins/libx.so"}
        << "/out" << "flat" << false;
    // Neither path has a folder called app: one belongs to another program, the other is a file
    // whose name only begins that way.
    QTest::newRow("another program's data")
        << chosen << exe << QStringList{"/opt/p/share/other/data.txt", "/opt/p/share/app.txt"}
        << "/out" << "flat" << false;
    // "application" starts with "app" like appplugins does, so a test for the start of the name
    // alone would be wrong here.
    QTest::newRow("a folder that only starts with the name")
        << chosen << exe << QStringList{"/opt/p/lib/application/libx.so"} << "/out" << "flat"
        << false;
    QTest::newRow("the library folder itself")
        << chosen << exe << QStringList{"/opt/p/lib/libapp.so"} << "/out" << "flat" << false;
    // The data would count, but the prefix is found by going up from a folder called bin, and
    // build is not one.
    QTest::newRow("not in a bin folder")
        << chosen << "/opt/p/build/app" << QStringList{"/opt/p/share/app/data.txt"} << "/out"
        << "flat" << false;
    QTest::newRow("nothing read") << chosen << exe << QStringList() << "/out" << "flat" << false;
    // The destination is the folder the program already lies in. The prefix layout would put bin
    // and lib folders inside it.
    QTest::newRow("into its own folder")
        << chosen << exe << QStringList{"/opt/p/share/app/data.txt"} << "/opt/p/bin" << "flat"
        << false;
    // Here the destination is the program's own prefix, so its files already lie where it looks
    // for them.
    QTest::newRow("into its own prefix")
        << chosen << exe << QStringList{"/opt/p/share/app/data.txt"} << "/opt/p" << "flat"
        << false;
    QTest::newRow("flat asked for")
        << int(LayoutRequest::Flat) << exe << QStringList{"/opt/p/share/app/data.txt"} << "/out"
        << "flat" << false;
    // A layout asked for is used without the conditions of the choice: the program is not in a bin
    // folder and read nothing. No line appears, as nothing was chosen.
    QTest::newRow("prefix asked for")
        << int(LayoutRequest::Prefix) << "/opt/p/build/app" << QStringList() << "/out" << "prefix"
        << false;
}

void TestPlan::layoutChosen()
{
    QFETCH(int, request);
    QFETCH(QString, executable);
    QFETCH(QStringList, opened);
    QFETCH(QString, destination);
    QFETCH(QString, layout);
    QFETCH(bool, line);
    // The last two lists are Qt's plugins and QML folders, whose files do not count as the
    // program's own, and the data folders the system searches.
    const LayoutChoice choice =
        chooseLayout(LayoutRequest(request), executable, opened, destination,
                     {"/usr/lib/x86_64-linux-gnu/qt5/plugins", "/usr/lib/x86_64-linux-gnu/qt5/qml"},
                     {"/usr/local/share", "/usr/share"});
    QCOMPARE(layoutName(choice.layout), layout);
    QCOMPARE(!choice.line.isEmpty(), line);
    if (line)
        QVERIFY2(choice.line.startsWith("layout prefix chosen: " + executable + " read "),
                 qPrintable(choice.line));
}

// The rows mirror modulePlaces for the prefix layout: programs go to bin, libraries to lib, Qt's
// plugins to plugins. A group of -1 marks a file that was read but not mapped.
void TestPlan::prefixPlaces_data()
{
    QTest::addColumn<QString>("file"); // below the test's folder; opened, or a module
    QTest::addColumn<int>("group");    // -1: a file read, no module
    QTest::addColumn<QString>("target"); // empty: not deployed
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("program"); // below the test's folder
    QTest::addColumn<QString>("bin");     // the bin folder, below the test's folder

    QTest::newRow("library of the bin folder")
        << "qt/lib/libQt5Gui.so.5" << int(Bin) << "lib/libQt5Gui.so.5" << "module" << "p/bin/tool" << "qt/lib";
    QTest::newRow("plugin") << "qt/lib/qt5/plugins/platforms/libqxcb.so" << int(Plugins)
                            << "plugins/platforms/libqxcb.so" << "module" << "p/bin/tool" << "qt/lib";
    // Outside Qt's plugins folder the type folder platforms is dropped as in the flat layout, but
    // the file goes to lib, not to the root.
    QTest::newRow("plugin outside the plugins folder")
        << "other/platforms/libqfoo.so" << int(Plugins) << "lib/libqfoo.so" << "module" << "p/bin/tool" << "qt/lib";
    QTest::newRow("framework's sub-folder of the bin folder")
        << "qt/lib/gstreamer-1.0/libgstcoreelements.so" << int(Bin)
        << "lib/gstreamer-1.0/libgstcoreelements.so" << "module" << "p/bin/tool" << "qt/lib";
    QTest::newRow("library elsewhere") << "other/libfoo.so" << int(Other) << "lib/libfoo.so"
                                       << "module" << "p/bin/tool" << "qt/lib";
    // The path below the program's prefix p is kept whole, so the program finds the module by the
    // same steps from bin as before.
    QTest::newRow("the program's own module below its prefix")
        << "p/lib/x86_64-linux-gnu/toolplugins/libcolor.so" << int(Other)
        << "lib/x86_64-linux-gnu/toolplugins/libcolor.so" << "module" << "p/bin/tool" << "qt/lib";
    // The program of the Qt's own prefix: its plugins keep Qt's places.
    QTest::newRow("a Qt plugin in a folder of the program's name")
        << "qt/lib/qt5/plugins/tool/libtoolplugin.so" << int(Plugins)
        << "plugins/tool/libtoolplugin.so" << "module" << "qt/bin/tool" << "qt/lib";
    // Kept below share with its sub-folders, because the program looks for it relative to its own
    // place.
    QTest::newRow("the program's own data")
        << "p/share/tool/icons/a.svg" << -1 << "share/tool/icons/a.svg" << "Qt data" << "p/bin/tool" << "qt/lib";
    // Below the same prefix but in the folder of another name, so it is not the program's own and
    // stays out.
    QTest::newRow("another program's data") << "p/share/other/a.txt" << -1 << "" << "" << "p/bin/tool" << "qt/lib";
    QTest::newRow("a plugin's data read below the plugins folder")
        << "qt/lib/qt5/plugins/kf5/kio/index.json" << -1 << "plugins/kf5/kio/index.json"
        << "Qt data" << "p/bin/tool" << "qt/lib";
    // A distribution's Qt: the bin folder below lib/, the program's own
    // plugins in a sub-folder of it, found relative to the program.
    QTest::newRow("the program's own module in a sub-folder of the bin folder")
        << "qt/lib/x86_64-linux-gnu/tool/libtool-autotype.so" << int(Bin)
        << "lib/x86_64-linux-gnu/tool/libtool-autotype.so" << "module" << "qt/bin/tool"
        << "qt/lib/x86_64-linux-gnu";
}

void TestPlan::prefixPlaces()
{
    QFETCH(QString, file);
    QFETCH(int, group);
    QFETCH(QString, target);
    QFETCH(QString, kind);
    QFETCH(QString, program);
    QFETCH(QString, bin);

    Fixture f;
    // Must come before planOf, which asks the fixture for the folders.
    f.bin = bin;
    program = f.path(program);
    const QString core = f.path(bin + "/libQt5Core.so.5");
    for (const QString &path : {program, core, f.path(file)})
        QVERIFY(writeFile(path, path.toUtf8(), 0755));
    QVector<ClassifiedModule> modules{{core, Bin, true}};
    QStringList mapped{core};
    // A file that was only read is written to disk but is no module and not mapped; it reaches the
    // plan through the opened files alone.
    if (group >= 0) {
        modules.append({f.path(file), ModuleGroup(group), true});
        mapped << f.path(file);
    }
    // The file is passed as opened in each row, modules included, as loading a library opens it
    // too. It must still get one place, and a module must not turn into data.
    const DeploymentPlan plan =
        planOf(f, {image(program, mapped)}, modules, LayoutRequest::Prefix, {f.path(file)});
    QCOMPARE(layoutName(plan.layout), QString("prefix"));
    // Not the result of a clash as in rootNames: the prefix layout has its plugins folder in every
    // row.
    QCOMPARE(plan.pluginsBelow, QString("plugins"));

    const auto executable = fileFrom(f, plan, program);
    QVERIFY(executable);
    QCOMPARE(executable->target, QString("bin/tool"));
    const auto core_ = fileFrom(f, plan, core);
    QVERIFY(core_);
    QCOMPARE(core_->target, QString("lib/libQt5Core.so.5"));
    // Checked after the program and QtCore, whose places are the same in each row, so a failure
    // here is about the row's own file.
    const auto placed = fileFrom(f, plan, f.path(file));
    QCOMPARE(placed ? placed->target : QString(), target);
    QCOMPARE(placed ? fileKindName(placed->kind) : QString(), kind);
    QCOMPARE(plan.failures, QStringList());
    // The program's own data is deployed, not named as read elsewhere.
    for (const DataFolderRead &read : plan.dataRead)
        QVERIFY2(target.isEmpty() || !isInDirectory(read.folder, f.path(file)), qPrintable(read.folder));

    // The list records the layout.
    const QJsonObject list =
        QJsonDocument::fromJson(planListJson(plan, f.path("out"), false)).object();
    QCOMPARE(list.value("layout").toString(), QString("prefix"));
}

// Finds the root again from the folder of a deployed program. Two records can help: the prefix in
// its qt.conf and the layout in its list; an empty string means that there is none.
void TestPlan::deployedRoot_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QString>("qtConfPrefix");
    QTest::addColumn<QString>("listLayout");
    QTest::addColumn<QString>("root");

    // The qt.conf names /d/out, the parent of the program's folder bin, and that alone shows the
    // prefix layout.
    QTest::newRow("prefix by its qt.conf") << "/d/out/bin" << "/d/out" << "" << "/d/out";
    QTest::newRow("prefix by its list") << "/d/out/bin" << "" << "prefix" << "/d/out";
    // The name bin proves nothing: the qt.conf points at the folder itself, so it is a flat root
    // that happens to be called bin.
    QTest::newRow("a flat folder named bin") << "/d/bin" << "/d/bin" << "" << "/d/bin";
    // The two records disagree here, and the list wins over the qt.conf.
    QTest::newRow("a flat list") << "/d/out/bin" << "/d/out" << "flat" << "/d/out/bin";
    // With no record at all the program's folder is the root, even though it is called bin.
    QTest::newRow("no qt.conf, an older list") << "/d/out/bin" << "" << "" << "/d/out/bin";
    QTest::newRow("a flat folder") << "/d/out" << "/d/out" << "" << "/d/out";
    // A list that says prefix moves the root one step up only from a folder called bin; otherwise
    // the program's folder stays the root.
    QTest::newRow("prefix list, not in bin") << "/d/out" << "" << "prefix" << "/d/out";
}

void TestPlan::deployedRoot()
{
    QFETCH(QString, programFolder);
    QFETCH(QString, qtConfPrefix);
    QFETCH(QString, listLayout);
    QFETCH(QString, root);
    QCOMPARE(deployedRootOf(programFolder, qtConfPrefix, listLayout), root);
}

// A listed folder goes whole only when every file of it the run did not map
// finds each library it needs in the folder, among the deployed modules or in
// the base system: the first need that is none of them is named.
void TestPlan::unservedNeeds_data()
{
    // A file is written as "file: need need". The other lists hold plain names, not paths, because
    // a need is looked up by name.
    QTest::addColumn<QStringList>("files");    // "file: need need ...": files the run did not map
    QTest::addColumn<QStringList>("folder");   // names of the folder's files
    QTest::addColumn<QStringList>("deployed"); // names of the deployed modules
    QTest::addColumn<QStringList>("system");   // names of the base system
    QTest::addColumn<QString>("unserved");     // "file name", empty when every need is served

    const QStringList framework{"liba.so: libc.so.6 libstdc++.so.6", "libc.so: libc.so.6"};
    const QStringList base{"libc.so.6", "libstdc++.so.6"};
    QTest::newRow("each need of the base system: served")
        << framework << QStringList{"liba.so", "libb.so", "libc.so"} << QStringList{"libframework.so.1"}
        << base << QString();
    QTest::newRow("no file left unmapped: served")
        << QStringList{} << QStringList{"liba.so"} << QStringList{} << QStringList{} << QString();
    // Nothing follows the colon, which must give no needs at all, not one need with an empty name.
    QTest::newRow("a file that needs nothing: served")
        << QStringList{"data.so:"} << QStringList{} << QStringList{} << QStringList{} << QString();
    QTest::newRow("a library of the folder: served")
        << QStringList{"libgstx.so: libgstxcommon.so.0 libc.so.6"}
        << QStringList{"libgstx.so", "libgstxcommon.so.0"} << QStringList{} << base << QString();
    QTest::newRow("a deployed module: served")
        << QStringList{"libgstaudiofx.so: libgstaudio-1.0.so.0 libc.so.6"}
        << QStringList{"libgstaudiofx.so"} << QStringList{"libgstaudio-1.0.so.0"} << base << QString();
    QTest::newRow("a library none of them holds: named")
        << QStringList{"libgstspeex.so: libgstaudio-1.0.so.0 libspeex.so.1 libc.so.6"}
        << QStringList{"libgstspeex.so"} << QStringList{"libgstaudio-1.0.so.0"} << base
        << "libgstspeex.so libspeex.so.1";
    // liba.so is served, so the search goes on to libb.so and stops at libx.so.1. Its second need
    // liby.so.2 and the missing library of libc.so are not reported.
    QTest::newRow("the first file's first unserved need")
        << QStringList{"liba.so: libc.so.6", "libb.so: libx.so.1 liby.so.2", "libc.so: libz.so.3"}
        << QStringList{"liba.so", "libb.so", "libc.so"} << QStringList{} << base
        << "libb.so libx.so.1";
    // The file is named by its path in the folder, so it can be found, although the folder's own
    // list holds only libd.so.
    QTest::newRow("in a sub-folder: named by its place")
        << QStringList{"codec/libd.so: libown.so.1"} << QStringList{"libd.so"} << QStringList{}
        << base << "codec/libd.so libown.so.1";
    // Needs are matched by the exact name: the loader asks for libhelper.so.2, and a file called
    // libhelper.so does not answer to that.
    QTest::newRow("a file of the folder under another name: not that name")
        << QStringList{"liba.so: libhelper.so.2"} << QStringList{"liba.so", "libhelper.so"}
        << QStringList{} << base << "liba.so libhelper.so.2";
}

void TestPlan::unservedNeeds()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folder);
    QFETCH(QStringList, deployed);
    QFETCH(QStringList, system);
    QFETCH(QString, unserved);

    QVector<UnmappedPluginFile> unmapped;
    // Skipping empty parts drops the blank after the colon, so "liba.so: libc.so.6" gives one need
    // and "data.so:" none.
    for (const QString &file : files)
        unmapped.append({file.section(':', 0, 0),
                         file.section(':', 1).split(' ', Qt::SkipEmptyParts)});
    const auto set = [](const QStringList &names) { return QSet<QString>(names.cbegin(), names.cend()); };
    const UnservedNeed need = firstUnservedNeed(unmapped, set(folder), set(deployed), set(system));
    // An empty name is the answer for "everything is served"; the file is then not looked at.
    QCOMPARE(need.name.isEmpty() ? QString() : need.file + ' ' + need.name, unserved);
}

QTEST_MAIN(TestPlan)
#include "test_plan.moc"
