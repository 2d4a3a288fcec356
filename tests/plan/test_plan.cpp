// The plan of a run: each file's target below the root and its kind, for a
// Qt laid out as the distribution lays it out (the plugins folder below the
// bin folder), made of plain files in the test's folder.

#include "nativestring.h"
#include "plan.h"
#include "planlist.h"
#include "treesnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <optional>

namespace {

struct Fixture
{
    QTemporaryDir tmp;
    QString path(const QString &relative) const { return tmp.filePath(relative); }
    QtFolders folders() const
    {
        return QtFolders::fromFields(path("qt/lib"), path("qt/lib/qt5/plugins"));
    }
};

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
                      const QVector<ClassifiedModule> &modules)
{
    PlanInput input;
    input.folders = f.folders();
    input.root = f.path("out");
    input.modules = modules;
    for (const WatchedRun::Image &i : images)
        for (const NativeString &m : i.modules)
            input.mapped << fromNative(m);
    const QString started = fromNative(images.front().executable);
    input.programs = planPrograms(images, started, false, input.folders, QString());
    return makePlan(input);
}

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
    void modulePlaces_data();
    void modulePlaces();
    void programs_data();
    void programs();
    void applicationArguments_data();
    void applicationArguments();
    void listBeside_data();
    void listBeside();
    void listReplaced_data();
    void listReplaced();
    void filesRead_data();
    void filesRead();
    void wholePluginFolders_data();
    void wholePluginFolders();
};

void TestPlan::modulePlaces_data()
{
    QTest::addColumn<QString>("module"); // below the test's folder
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("target"); // empty: not deployed

    QTest::newRow("library of the bin folder")
        << "qt/lib/libQt5Gui.so.5" << int(Bin) << true << "libQt5Gui.so.5";
    QTest::newRow("plugin") << "qt/lib/qt5/plugins/platforms/libqxcb.so" << int(Plugins) << true
                            << "platforms/libqxcb.so";
    QTest::newRow("framework's sub-folder of the bin folder")
        << "qt/lib/gstreamer-1.0/libgstcoreelements.so" << int(Bin) << true
        << "gstreamer-1.0/libgstcoreelements.so";
    QTest::newRow("two levels below the bin folder")
        << "qt/lib/gstreamer1.0/gstreamer-1.0/libgstx.so" << int(Bin) << true
        << "gstreamer1.0/gstreamer-1.0/libgstx.so";
    QTest::newRow("library elsewhere") << "other/libfoo.so" << int(Other) << true << "libfoo.so";
    QTest::newRow("not checked") << "other/libbar.so" << int(Other) << false << "";
    QTest::newRow("plugin outside the plugins folder")
        << "other/platforms/libqfoo.so" << int(Plugins) << true << "libqfoo.so";
}

void TestPlan::modulePlaces()
{
    QFETCH(QString, module);
    QFETCH(int, group);
    QFETCH(bool, checked);
    QFETCH(QString, target);

    Fixture f;
    const QString program = f.path("app/tool");
    const QString core = f.path("qt/lib/libQt5Core.so.5");
    for (const QString &file : {program, core, f.path(module)})
        QVERIFY(writeFile(file, file.toUtf8(), 0755));
    const DeploymentPlan plan =
        planOf(f, {image(program, {core, f.path(module)})},
               {{core, Bin, true}, {f.path(module), ModuleGroup(group), checked}});

    const auto executable = fileFrom(f, plan, program);
    QVERIFY(executable);
    QCOMPARE(executable->target, QString("tool"));
    QCOMPARE(fileKindName(executable->kind), QString("executable"));
    const auto file = fileFrom(f, plan, f.path(module));
    QCOMPARE(file ? file->target : QString(), target);
    if (file) {
        QCOMPARE(fileKindName(file->kind), QString("module"));
        QVERIFY(file->fixUps == FixUps::Library);
    }
    QCOMPARE(plan.failures, QStringList());

    // The module list names the same place, or none.
    const QJsonObject list =
        QJsonDocument::fromJson(planListJson(plan, f.path("out"), false)).object();
    QCOMPARE(list.value("destination").toString(), f.path("out"));
    QJsonValue listed;
    for (const QJsonValue &m : list.value("modules").toArray())
        if (m.toObject().value("path").toString() == f.path(module))
            listed = m.toObject().value("target");
    QCOMPARE(listed.isNull(), target.isEmpty());
    QCOMPARE(listed.toString(), target);
}

void TestPlan::listBeside_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("list"); // empty: none

    QTest::newRow("a folder") << "/work/deploy/app" << "/work/deploy/app.json";
    QTest::newRow("trailing separator") << "/work/deploy/app/" << "/work/deploy/app.json";
    QTest::newRow("steps") << "/work/./x/../deploy//app" << "/work/deploy/app.json";
    QTest::newRow("a name with a dot") << "/work/app.d" << "/work/app.d.json";
    QTest::newRow("a folder at the top") << "/app" << "/app.json";
    QTest::newRow("the top of the file system") << "/" << "";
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
    const QString real = throughLink ? f.path("elsewhere/" + name) : named;
    {
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    if (throughLink)
        QVERIFY(QFile::link(real, named));

    QVERIFY(writeListFile(named, "{\"modules\": []}"));
    QCOMPARE(QFileInfo(named).isSymLink(), throughLink);
    QFile now(real);
    QVERIFY(now.open(QIODevice::ReadOnly));
    QCOMPARE(now.readAll(), QByteArray("{\"modules\": []}"));
    // Nothing else is left beside either.
    QCOMPARE(QDir(f.path("lists")).entryList(QDir::Files | QDir::System | QDir::Hidden),
             QStringList{name});
    QCOMPARE(QDir(f.path("elsewhere")).entryList(QDir::Files | QDir::Hidden),
             throughLink ? QStringList{name} : QStringList{});
}

void TestPlan::programs_data()
{
    QTest::addColumn<QString>("program"); // below the test's folder
    QTest::addColumn<bool>("loadsQt");    // the installation's QtCore
    QTest::addColumn<QString>("target");  // empty: not deployed
    QTest::addColumn<QString>("kind");

    QTest::newRow("the program's own helper") << "app/helper" << true << "helper" << "helper";
    QTest::newRow("Qt's helper") << "qt/lib/qt5/libexec/QtWebEngineProcess" << true
                                 << "libexec/QtWebEngineProcess" << "helper";
    QTest::newRow("a tool the program ran") << "other/ls" << false << "" << "";
    // GStreamer runs its scanner from two levels above its library, which
    // is outside the folder where that library lies at the root.
    QTest::newRow("a framework's helper in a sub-folder of the bin folder")
        << "qt/lib/gstreamer1.0/gstreamer-1.0/gst-plugin-scanner" << false << "" << "";
}

// Only programs that loaded the installation's QtCore are deployed, as
// executables; the others are named in a note.
void TestPlan::programs()
{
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
    const DeploymentPlan plan =
        planOf(f, {image(started, {core}), image(f.path(program), {loadsQt ? core : other})},
               {{core, Bin, true}});

    const auto file = fileFrom(f, plan, f.path(program));
    QCOMPARE(file ? file->target : QString(), target);
    QCOMPARE(file ? fileKindName(file->kind) : QString(), kind);
    if (file)
        QVERIFY(file->fixUps == FixUps::Executable);
    QCOMPARE(plan.notes.filter("did not load Qt, not deployed: " + f.path(program)).size(),
             target.isEmpty() ? 1 : 0);
    QCOMPARE(fileFrom(f, plan, started)->target, QString("tool"));
}

void TestPlan::applicationArguments_data()
{
    QTest::addColumn<bool>("script");       // the program started is a script, run by sh
    QTest::addColumn<bool>("known");        // the application's image's arguments are known
    QTest::addColumn<bool>("expectKnown");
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
    if (script) {
        images.push_back(image(sh, {}));
        images.back().arguments = std::vector<NativeString>{toNative(f.path("app/start.sh"))};
    }
    images.push_back(image(app, {core}));
    images.back().parent = script ? toNative(sh) : NativeString();
    if (known)
        images.back().arguments = std::vector<NativeString>{"my picture.png", ""};
    const RunExecutables executables =
        runExecutables(images, script ? f.path("app/start.sh") : app, script, f.folders(), QString());
    QCOMPARE(executables.application, app);
    QCOMPARE(executables.applicationArguments.has_value(), expectKnown);
    if (expectKnown)
        QCOMPARE(*executables.applicationArguments, (QStringList{"my picture.png", ""}));
}

void TestPlan::filesRead_data()
{
    QTest::addColumn<QString>("qt");   // the Qt's prefix, below the test's home
    QTest::addColumn<QString>("file"); // read by the run, below the prefix
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target"); // empty: not deployed

    QTest::newRow("a file of the plugins folder")
        << "Qt" << "plugins/imageformats/formats.json" << 0644 << "imageformats/formats.json";
    QTest::newRow("a QML file") << "Qt" << "qml/My/qmldir" << 0644 << "qml/My/qmldir";
    QTest::newRow("a file of the installation")
        << "Qt" << "resources/data.pak" << 0644 << "resources/data.pak";
    QTest::newRow("a file of the installation the user alone reads")
        << "Qt" << "resources/private.pak" << 0600 << "";
    QTest::newRow("prefix ~/.local: a file of its plugins folder")
        << ".local" << "plugins/imageformats/formats.json" << 0644 << "imageformats/formats.json";
    QTest::newRow("prefix ~/.local: a QML file") << ".local" << "qml/My/qmldir" << 0644
                                                 << "qml/My/qmldir";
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
    const QString home = f.path("home");
    const QString prefix = home + '/' + qt;
    const QString program = f.path("app/tool");
    const QString core = prefix + "/lib/libQt5Core.so.5";
    const QString read = prefix + '/' + file;
    for (const QString &elf : {program, core})
        QVERIFY(writeFile(elf, "\x7f" "ELF", 0755));
    QVERIFY(writeFile(read, "data\n", mode));

    PlanInput input;
    input.folders = QtFolders::fromFields(prefix + "/lib", prefix + "/plugins", home);
    input.root = f.path("out");
    input.home = home;
    input.modules = {{core, Bin, true}};
    input.mapped = QStringList{program, core};
    input.openedFilesKnown = true;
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
    QTest::addColumn<QStringList>("tree");    // below the bin folder; *.so are ELF files
    QTest::addColumn<QStringList>("opened");  // read by the run, below the bin folder
    QTest::addColumn<QStringList>("loaded");  // mapped and checked: "path" or "path group"
    // "target kind" of every file but Qt's, "kept" added where it keeps its time
    QTest::addColumn<QStringList>("planned");
    QTest::addColumn<QString>("line");        // the note's start, empty: no note

    const QStringList vlc{"vlc/plugins/plugins.dat", "vlc/plugins/codec/liba_plugin.so",
                          "vlc/plugins/codec/libb_plugin.so", "vlc/plugins/access/libc_plugin.so",
                          "vlc/plugins/lua/intf.luac"};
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
    QTest::newRow("index read, nothing of it loaded: as it is")
        << vlc << QStringList{"vlc/plugins/plugins.dat"} << QStringList{}
        << QStringList{"vlc/plugins/plugins.dat Qt data"} << QString();
    QTest::newRow("no index read: what the run loaded")
        << vlc << QStringList{} << QStringList{"vlc/plugins/codec/liba_plugin.so"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so module"} << QString();
    QTest::newRow("index in a sub-folder: the folder that holds it")
        << QStringList{"fw/plugins/codec/index.txt", "fw/plugins/codec/libd.so",
                       "fw/plugins/codec/libe.so", "fw/plugins/libf.so"}
        << QStringList{"fw/plugins/codec/index.txt"} << QStringList{"fw/plugins/codec/libd.so"}
        << QStringList{"fw/plugins/codec/index.txt Qt data kept",
                       "fw/plugins/codec/libd.so module kept",
                       "fw/plugins/codec/libe.so module kept"}
        << "plugin folder %1/fw/plugins/codec deployed whole to fw/plugins/codec: 3 files, "
           "with its index index.txt";
    QTest::newRow("an index inside another one's folder: the outer folder")
        << QStringList{"fw/index.txt", "fw/codec/index.txt", "fw/codec/libd.so", "fw/libf.so"}
        << QStringList{"fw/codec/index.txt", "fw/index.txt"} << QStringList{"fw/codec/libd.so"}
        << QStringList{"fw/codec/index.txt Qt data kept", "fw/codec/libd.so module kept",
                       "fw/index.txt Qt data kept", "fw/libf.so module kept"}
        << "plugin folder %1/fw deployed whole to fw: 4 files, with its index index.txt, "
           "codec/index.txt";
    QTest::newRow("a plugin read, not loaded, is no index")
        << vlc << QStringList{"vlc/plugins/codec/libb_plugin.so"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so module"} << QString();
    QTest::newRow("data read beside no module: as it is")
        << (vlc + QStringList{"other/data.txt"}) << QStringList{"other/data.txt"}
        << QStringList{"vlc/plugins/codec/liba_plugin.so"}
        << QStringList{"other/data.txt Qt data", "vlc/plugins/codec/liba_plugin.so module"}
        << QString();
    QTest::newRow("Qt's plugins folder: its own rules")
        << QStringList{"qt5/plugins/imageformats/index.txt", "qt5/plugins/imageformats/libqgif.so",
                       "qt5/plugins/imageformats/libqjpeg.so"}
        << QStringList{"qt5/plugins/imageformats/index.txt"}
        << QStringList{"qt5/plugins/imageformats/libqgif.so 1"}
        << QStringList{"imageformats/index.txt Qt data", "imageformats/libqgif.so module"}
        << QString();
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
    for (const QString &file : tree)
        QVERIFY(writeFile(bin + '/' + file,
                          (file.endsWith(".so") ? QByteArray("\x7f" "ELF") : QByteArray())
                              + file.toUtf8()));
    QStringList mapped{core};
    QVector<ClassifiedModule> modules{{core, Bin, true}};
    for (const QString &entry : loaded) {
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
    input.openedFilesKnown = true;
    for (const QString &file : opened)
        input.openedFiles << bin + '/' + file;
    input.programs =
        planPrograms({image(program, mapped)}, program, false, input.folders, QString());
    const DeploymentPlan plan = makePlan(input);

    QSet<QString> kept;
    for (const ExtraFile &file : plan.extra)
        if (file.keepTime)
            kept.insert(file.source);
    QStringList got;
    for (const PlannedFile &file : plannedFiles(plan, f.path("out")))
        if (file.source != program && file.source != core)
            got << file.target + ' ' + fileKindName(file.kind)
                    + (kept.contains(file.source) ? " kept" : "");
    got.sort();
    QCOMPARE(got, planned);
    for (const PlannedFile &file : plannedFiles(plan, f.path("out")))
        if (file.kind == FileKind::QtData)
            QVERIFY(file.fixUps == FixUps::None);
    const QStringList lines = plan.notes.filter("plugin folder ");
    if (line.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(line.arg(bin)), qPrintable(lines.first()));
    }
    QCOMPARE(plan.failures, QStringList());
}

QTEST_MAIN(TestPlan)
#include "test_plan.moc"
