// The plugins Qt loads on demand for each of its modules: the table per
// system, the names it takes, and the rule that adds them beside a run's
// plugins over a Qt installation made in the test's folder.

#include "pluginfamilies.h"
#include "pluginsbymodule.h"
#include "nativestring.h"
#include "plan.h"

#include <QtTest>

namespace {

// Flattens a family list into one string, so a row can state the whole list as text. Order counts
// in the comparison, "(wayland)" marks the families with withWayland set, and an empty list gives
// the empty string.
QString folders(const QVector<PluginFamily> &families)
{
    QStringList names;
    for (const PluginFamily &family : families)
        names << family.folder + (family.withWayland ? QStringLiteral("(wayland)") : QString());
    return names.join(' ');
}

// Renders modules as group and path, for example "Bin lib/libbymoduleneed.so". The path is made
// relative by comparing text, so base must be spelled like the modules' paths: a symbolic link in
// one of them only would give "../" steps. Unchecked modules get a suffix, so a row without it
// also asserts that checked is set.
QString shown(const QVector<ClassifiedModule> &modules, const QString &base)
{
    QStringList lines;
    for (const ClassifiedModule &m : modules)
        lines << groupName(m.group) + ' ' + QDir(base).relativeFilePath(m.path)
                + (m.checked ? "" : " (unchecked)");
    return lines.join(", ");
}

// Creates the parent folders first, since QFile does not. True only if the file opened and write
// took every byte; an existing file is replaced.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// QFile::copy refuses to overwrite, so this returns false when the target exists. Callers that may
// meet the same file twice must test for it first.
bool copyFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to);
}

} // namespace

// Qt Test pairs slots by name: a slot X_data fills the table and X then runs once for each row,
// fetching the columns by their names. Renaming a slot or column on one side only breaks the pair.
// inThePlan has no table and runs once.
class TestPluginFamilies : public QObject
{
    Q_OBJECT
private slots:
    void families_data();
    void families();
    void qtModules_data();
    void qtModules();
    void takes_data();
    void takes();
    void added_data();
    void added();
    void inThePlan();
};

void TestPluginFamilies::families_data()
{
    // The system travels as int, which Qt's meta-type system already knows, and the test casts it
    // back to PluginSystem.
    QTest::addColumn<int>("system");
    QTest::addColumn<QString>("module");
    QTest::addColumn<int>("major");
    QTest::addColumn<QString>("families");

    const int linux = int(PluginSystem::Linux), windows = int(PluginSystem::Windows);
    // One expectation for both majors: the Gui rows for Qt 5 and Qt 6 must give the same families
    // in the same order. The three folders marked "(wayland)" are the ones that depend on a
    // Wayland platform plugin being there.
    const QString gui = "platforms wayland-shell-integration(wayland) "
                        "wayland-decoration-client(wayland) "
                        "wayland-graphics-integration-client(wayland) platforminputcontexts "
                        "platformthemes xcbglintegrations iconengines imageformats";
    QTest::newRow("Linux Qt 5 Gui") << linux << "Gui" << 5 << gui;
    QTest::newRow("Linux Qt 6 Gui") << linux << "Gui" << 6 << gui;
    QTest::newRow("Linux PrintSupport") << linux << "PrintSupport" << 5 << "printsupport";
    // The major version selects the families here: bearer for 5, tls and networkinformation for 6.
    QTest::newRow("Linux Qt 5 Network") << linux << "Network" << 5 << "bearer";
    QTest::newRow("Linux Qt 6 Network") << linux << "Network" << 6 << "tls networkinformation";
    // An empty expectation means that the module has no families at all, so no plugin can be added
    // on its account. The unknown module below must give the same result, not an error.
    QTest::newRow("Linux Sql: the run's drivers only") << linux << "Sql" << 5 << "";
    QTest::newRow("Linux Widgets") << linux << "Widgets" << 5 << "";
    QTest::newRow("Linux Qt 5 Multimedia")
        << linux << "Multimedia" << 5 << "audio mediaservice playlistformats";
    QTest::newRow("Linux Qt 6 Multimedia") << linux << "Multimedia" << 6 << "multimedia";
    QTest::newRow("Windows Gui") << windows << "Gui" << 5 << "platforms iconengines imageformats";
    QTest::newRow("Windows Widgets") << windows << "Widgets" << 5 << "styles";
    QTest::newRow("Windows PrintSupport") << windows << "PrintSupport" << 5 << "printsupport";
    QTest::newRow("Windows Qt 5 Network") << windows << "Network" << 5 << "bearer";
    QTest::newRow("Windows Qt 6 Network")
        << windows << "Network" << 6 << "tls networkinformation";
    QTest::newRow("Windows Sql") << windows << "Sql" << 6 << "";
    QTest::newRow("unknown module") << linux << "Frobnicate" << 5 << "";
}

void TestPluginFamilies::families()
{
    QFETCH(int, system);
    QFETCH(QString, module);
    QFETCH(int, major);
    QFETCH(QString, families);
    QCOMPARE(folders(pluginFamilies(module, major, PluginSystem(system))), families);
}

void TestPluginFamilies::qtModules_data()
{
    // Rows give a bare file name, without a folder; what counts as a library name depends on the
    // system column.
    QTest::addColumn<int>("system");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("module"); // empty: no Qt module
    QTest::addColumn<int>("major");

    const int linux = int(PluginSystem::Linux), windows = int(PluginSystem::Windows);
    QTest::newRow("soname") << linux << "libQt5Gui.so.5" << "Gui" << 5;
    QTest::newRow("real name") << linux << "libQt6PrintSupport.so.6.4.2" << "PrintSupport" << 6;
    QTest::newRow("development link") << linux << "libQt5Network.so" << "Network" << 5;
    QTest::newRow("not Qt") << linux << "libgtk-3.so.0" << "" << 0;
    QTest::newRow("Qt 4") << linux << "libQtGui.so.4" << "" << 0;
    // The same name is accepted as Gui 5 in the Windows row below, so the form of the name is
    // judged by the system passed in, not by the one the test runs on.
    QTest::newRow("a DLL on Linux") << linux << "Qt5Gui.dll" << "" << 0;
    QTest::newRow("DLL") << windows << "Qt5Gui.dll" << "Gui" << 5;
    // The d before the extension marks a debug build and is not part of the module: "Qt5Guid.dll"
    // must give "Gui", not "Guid".
    QTest::newRow("debug DLL") << windows << "Qt5Guid.dll" << "Gui" << 5;
    // Prefix and extension match in any letter case, but the module comes back as the file spells
    // it, hence "NETWORK" and not "Network".
    QTest::newRow("letter case") << windows << "QT6NETWORK.DLL" << "NETWORK" << 6;
    QTest::newRow("module ending in d") << windows << "Qt6Pdf.dll" << "Pdf" << 6;
    QTest::newRow("not Qt on Windows") << windows << "libstdc++-6.dll" << "" << 0;
}

void TestPluginFamilies::qtModules()
{
    QFETCH(int, system);
    QFETCH(QString, file);
    QFETCH(QString, module);
    QFETCH(int, major);
    QString name;
    int version = 0;
    // An empty module column stands for an expected false. In those rows name and version are not
    // compared, so their major of 0 has no effect.
    QCOMPARE(qtModuleOfLibrary(file, PluginSystem(system), name, version), !module.isEmpty());
    if (!module.isEmpty()) {
        QCOMPARE(name, module);
        QCOMPARE(version, major);
    }
}

// Each row's folder must belong to a family of its module on that system, in Qt 5 or Qt 6;
// otherwise the test fails for want of a family, even where taken is false.
void TestPluginFamilies::takes_data()
{
    QTest::addColumn<int>("system");
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("taken");

    const int linux = int(PluginSystem::Linux), windows = int(PluginSystem::Windows);
    QTest::newRow("X11") << linux << "Gui" << "platforms" << "libqxcb.so" << true;
    QTest::newRow("Wayland") << linux << "Gui" << "platforms" << "libqwayland-generic.so" << true;
    // Lying in the right folder is not enough: of the platforms on Linux, the xcb and Wayland
    // names are taken, while this one and offscreen are refused.
    QTest::newRow("VNC") << linux << "Gui" << "platforms" << "libqvnc.so" << false;
    QTest::newRow("offscreen") << linux << "Gui" << "platforms" << "libqoffscreen.so" << false;
    QTest::newRow("GTK 3 theme") << linux << "Gui" << "platformthemes" << "libqgtk3.so" << true;
    QTest::newRow("portal theme")
        << linux << "Gui" << "platformthemes" << "libqxdgdesktopportal.so" << true;
    QTest::newRow("another theme")
        << linux << "Gui" << "platformthemes" << "KDEPlasmaPlatformTheme.so" << false;
    QTest::newRow("IBus") << linux << "Gui" << "platforminputcontexts"
                          << "libibusplatforminputcontextplugin.so" << true;
    QTest::newRow("GLX") << linux << "Gui" << "xcbglintegrations"
                         << "libqxcb-glx-integration.so" << true;
    QTest::newRow("Qt's image format") << linux << "Gui" << "imageformats" << "libqgif.so" << true;
    QTest::newRow("KDE's image format")
        << linux << "Gui" << "imageformats" << "kimg_xcf.so" << false;
    QTest::newRow("KDE's icon engine")
        << linux << "Gui" << "iconengines" << "KIconEnginePlugin.so" << false;
    QTest::newRow("shell integration")
        << linux << "Gui" << "wayland-shell-integration" << "libxdg-shell.so" << true;
    // The file name must also be that of a library; the row above shows a library in the same
    // folder being taken.
    QTest::newRow("not a library") << linux << "Gui" << "wayland-shell-integration" << "README"
                                   << false;
    QTest::newRow("CUPS") << linux << "PrintSupport" << "printsupport"
                          << "libcupsprintersupport.so" << true;
    QTest::newRow("OpenSSL") << linux << "Network" << "tls" << "libqopensslbackend.so" << true;
    QTest::newRow("Windows platform") << windows << "Gui" << "platforms" << "qwindows.dll" << true;
    // The debug name is taken like the release name "qwindows.dll", with the extra d before the
    // extension.
    QTest::newRow("Windows debug platform")
        << windows << "Gui" << "platforms" << "qwindowsd.dll" << true;
    QTest::newRow("Direct2D") << windows << "Gui" << "platforms" << "qdirect2d.dll" << false;
    QTest::newRow("Windows letter case")
        << windows << "Gui" << "imageformats" << "QGIF.DLL" << true;
    QTest::newRow("Vista style")
        << windows << "Widgets" << "styles" << "qwindowsvistastyle.dll" << true;
    QTest::newRow("Windows printers") << windows << "PrintSupport" << "printsupport"
                                      << "windowsprintersupport.dll" << true;
    // The Linux row takes this very file name from the same folder, so the refusal comes from the
    // system alone.
    QTest::newRow("a .so on Windows")
        << windows << "Gui" << "imageformats" << "libqgif.so" << false;
}

void TestPluginFamilies::takes()
{
    QFETCH(int, system);
    QFETCH(QString, module);
    QFETCH(QString, folder);
    QFETCH(QString, file);
    QFETCH(bool, taken);
    bool found = false;
    // Searching both majors saves the table a column. A folder in one major only, such as tls, is
    // found once; one in both, such as platforms, is checked twice and must give the same answer
    // each time.
    for (const PluginFamily &family :
         pluginFamilies(module, 5, PluginSystem(system)) + pluginFamilies(module, 6, PluginSystem(system)))
        if (family.folder == folder) {
            found = true;
            QCOMPARE(familyTakes(family, file, PluginSystem(system)), taken);
        }
    // Without this, a misspelt folder or module would match no family, compare nothing and pass.
    QVERIFY(found);
}

// A Qt installation in the test's folder (qt/lib, qt/plugins): the libraries
// and plugins the run held, and the files of the installation besides. Each
// plugin is the tests' plugin, which needs libbymoduleneed.so; that library
// is in qt/lib only where the row says so.
void TestPluginFamilies::added_data()
{
    QTest::addColumn<QStringList>("held");  // the run's modules, below qt/ (libraries: Bin)
    QTest::addColumn<QStringList>("files"); // plugins of the installation, below qt/plugins
    QTest::addColumn<bool>("needInstalled");
    QTest::addColumn<QString>("added");
    QTest::addColumn<QStringList>("lines");

    // The run held the xcb platform plugin, so rows built on this list also show that a platform
    // already loaded does not stop a Wayland one from being added.
    const QStringList gui{"lib/libQt5Core.so.5", "lib/libQt5Gui.so.5", "plugins/platforms/libqxcb.so"};
    // Both added plugins need libbymoduleneed.so, yet it is listed once, right after the first
    // plugin that needs it. The VNC plugin is installed but not taken, so it appears neither among
    // the modules nor in the counts.
    QTest::newRow("Wayland and its parts, not another platform")
        << gui
        << QStringList{"platforms/libqwayland-generic.so", "platforms/libqvnc.so",
                       "wayland-shell-integration/libxdg-shell.so"}
        << true
        << "Plugins plugins/platforms/libqwayland-generic.so, Bin lib/libbymoduleneed.so, "
           "Plugins plugins/wayland-shell-integration/libxdg-shell.so"
        << QStringList{"plugins by module: platforms for Qt5Gui, 1 plugin added beside the run's",
                       "plugins by module: wayland-shell-integration for Qt5Gui, 1 plugin added "
                       "beside the run's"};
    // The only platform plugin here is xcb, so the shell integration is passed over without a
    // line, although it is installed and its need could be met.
    QTest::newRow("no Wayland platform: none of its parts")
        << gui << QStringList{"wayland-shell-integration/libxdg-shell.so"} << true << ""
        << QStringList();
    // The library is not put into qt/lib, so the search ends without a result. The plugin is then
    // not added, and the line names both the plugin and the missing library.
    QTest::newRow("a need found nowhere: left out with its line")
        << gui << QStringList{"platformthemes/libqgtk3.so"} << false << ""
        << QStringList{"plugins by module: platformthemes/libqgtk3.so left out: it needs "
                       "libbymoduleneed.so, found neither in the Qt installation nor on this "
                       "system"};
    // Two modules bring one family each, with a line apiece naming the module responsible. The
    // shared need again follows the first plugin only.
    QTest::newRow("printing for PrintSupport")
        << (gui + QStringList{"lib/libQt5PrintSupport.so.5"})
        << QStringList{"printsupport/libcupsprintersupport.so", "platformthemes/libqgtk3.so"} << true
        << "Plugins plugins/platformthemes/libqgtk3.so, Bin lib/libbymoduleneed.so, "
           "Plugins plugins/printsupport/libcupsprintersupport.so"
        << QStringList{"plugins by module: platformthemes for Qt5Gui, 1 plugin added beside the "
                       "run's",
                       "plugins by module: printsupport for Qt5PrintSupport, 1 plugin added "
                       "beside the run's"};
    QTest::newRow("no printing without PrintSupport")
        << gui << QStringList{"printsupport/libcupsprintersupport.so"} << true << ""
        << QStringList();
    // The same file is both in the run and in the installation; expecting no line shows that a
    // family with nothing new stays silent.
    QTest::newRow("what the run loaded is not added again")
        << (gui + QStringList{"plugins/imageformats/libqgif.so"})
        << QStringList{"imageformats/libqgif.so"} << true << "" << QStringList();
    QTest::newRow("Sql: the drivers of the run only")
        << QStringList{"lib/libQt5Core.so.5", "lib/libQt5Sql.so.5"}
        << QStringList{"sqldrivers/libqsqlite.so"} << true << "" << QStringList();
}

void TestPluginFamilies::added()
{
    // The path is a macro that is empty where the plugin is not built. QSKIP leaves the function,
    // so the row counts as skipped, not failed.
    if (QString(BYMODULE_PLUGIN_PATH).isEmpty())
        QSKIP("the tests' plugin is an ELF library: Linux only");
    QFETCH(QStringList, held);
    QFETCH(QStringList, files);
    QFETCH(bool, needInstalled);
    QFETCH(QString, added);
    QFETCH(QStringList, lines);

    QTemporaryDir tmp;
    const QString qt = tmp.filePath("qt");
    QVector<ClassifiedModule> modules;
    for (const QString &file : held) {
        const QString path = qt + '/' + file;
        // Libraries get a few bytes of text, but plugins must be copies of the real ELF plugin,
        // because the expected results depend on what it needs.
        QVERIFY(file.startsWith("plugins/") ? copyFile(BYMODULE_PLUGIN_PATH, path)
                                            : writeFile(path, "library"));
        modules.append({path, file.startsWith("plugins/") ? Plugins : Bin, true});
    }
    // A plugin listed in held is already in place, and copyFile would return false for it, hence
    // the test for existence first.
    for (const QString &file : files)
        QVERIFY(QFileInfo::exists(qt + "/plugins/" + file)
                || copyFile(BYMODULE_PLUGIN_PATH, qt + "/plugins/" + file));
    if (needInstalled)
        QVERIFY(copyFile(BYMODULE_NEED_PATH, qt + "/lib/libbymoduleneed.so"));
    const QtFolders installation = QtFolders::fromFields(qt + "/lib", qt + "/plugins");

    const PluginsByModule result =
        pluginsByModule(modules, installation, QString(), PluginSystem::Linux);
    // The temporary folder may be reached through a symbolic link, so the base is made canonical.
    // That works only now that qt exists: canonicalFilePath gives an empty string for a missing
    // path.
    QCOMPARE(shown(result.added, QFileInfo(qt).canonicalFilePath()), added);
    QCOMPARE(result.lines, lines);
}

// The plan deploys the added plugins as it deploys the run's (into their
// family's folder, fixed up as libraries) and their libraries at the root;
// without plugins by module it holds only what the run loaded.
void TestPluginFamilies::inThePlan()
{
    if (QString(BYMODULE_PLUGIN_PATH).isEmpty())
        QSKIP("the tests' plugin is an ELF library: Linux only");
    QTemporaryDir tmp;
    // The temporary folder is made canonical, not qt, which does not exist yet and would give an
    // empty string.
    const QString qt = QFileInfo(tmp.path()).canonicalFilePath() + "/qt";
    const QString program = tmp.filePath("app/tool");
    QVERIFY(writeFile(program, "program"));
    QVERIFY(writeFile(qt + "/lib/libQt5Core.so.5", "core"));
    QVERIFY(writeFile(qt + "/lib/libQt5Gui.so.5", "gui"));
    // This plugin is installed but left out of the modules and mapped files below, so it can reach
    // the plan only through the plugins by module.
    QVERIFY(copyFile(BYMODULE_PLUGIN_PATH, qt + "/plugins/platforms/libqwayland-egl.so"));
    QVERIFY(copyFile(BYMODULE_NEED_PATH, qt + "/lib/libbymoduleneed.so"));

    // Both passes use the same installation and a fresh PlanInput, so the switch is the only
    // difference between the two plans.
    for (const bool byModule : {true, false}) {
        PlanInput input;
        input.folders = QtFolders::fromFields(qt + "/lib", qt + "/plugins");
        input.root = tmp.filePath("out");
        input.modules = {{qt + "/lib/libQt5Core.so.5", Bin, true}, {qt + "/lib/libQt5Gui.so.5", Bin, true}};
        input.mapped = QStringList{program, qt + "/lib/libQt5Core.so.5", qt + "/lib/libQt5Gui.so.5"};
        WatchedRun::Image image;
        image.executable = toNative(program);
        for (const QString &m : input.mapped)
            image.modules.push_back(toNative(m));
        input.programs = planPrograms({image}, program, false, input.folders, QString());
        input.pluginsByModule = byModule;
        const DeploymentPlan plan = makePlan(input);
        QStringList targets;
        // Only modules are compared, so other kinds of planned file do not disturb the list. The
        // suffix appears when a module lacks the library fix-ups, which makes the comparison below
        // fail.
        for (const PlannedFile &file : plannedFiles(plan, input.root))
            if (file.kind == FileKind::Module)
                targets << file.target + (file.fixUps == FixUps::Library ? "" : " (no fix-ups)");
        QCOMPARE(targets.join(' '),
                 byModule ? QString("libQt5Core.so.5 libQt5Gui.so.5 platforms/libqwayland-egl.so "
                                    "libbymoduleneed.so")
                          : QString("libQt5Core.so.5 libQt5Gui.so.5"));
        // One plugin of one family is added, which makes one note; with the switch off there must
        // be none.
        QCOMPARE(plan.notes.filter("plugins by module:").size(), byModule ? 1 : 0);
    }
}

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPluginFamilies)
#include "test_pluginfamilies.moc"
