// QML modules deployed whole: the module folder of a listed plugin with its
// qmldir, named plugins, QML, script and type files and its sub-folders that
// are no module of their own, and the modules its qmldir names; never
// overwriting.

#include "qmlmodules.h"
#include "treesnapshot.h"

#include <QtTest>

namespace {

// The file name of a QML plugin as the engine looks for it here.
QString pluginFile(const QString &name)
{
#ifdef Q_OS_WIN
    return name + ".dll";
#else
    // The qmldir files below name a plugin bare: "plugin shapesplugin" stands for
    // libshapesplugin.so, so the names in the tests have to pass through here to match the files.
    return "lib" + name + ".so";
#endif
}

// NewOnly makes the open fail on an existing file, so a path written twice by mistake fails the
// test instead of silently replacing part of the source tree.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The tests share one made-up Qt tree and an output folder, both rebuilt by init(). They run
// QmlDeployment on plugins of that tree and compare what lands in the output folder with what the
// deployment reports.
class TestQmlModules : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and before each of its data rows, so a test may
    // add files to the tree or fill the output folder without affecting the next.
    void init();
    void deploysModule_data();
    void deploysModule();
    void neverOverwrites();
    void planOnly();
    void qmlFolderThroughLink();
    void outsideQmlFolder();
    void linksOutOfQtNotFollowed();
    void targetFolder_data();
    void targetFolder();

private:
    QString deployedList(const QString &destination) const;

    // Held by pointer so that init() can replace it; the reset deletes the previous folder with
    // its content.
    QScopedPointer<QTemporaryDir> tmp;
    QString qml; // the Qt's QML folder
    QtFolders qt; // its folders, the QML folder beside plugins
    // Only a path after init(): the folder itself is not created, which planOnly() relies on when
    // it checks that nothing appeared there.
    QString dest;
};

void TestQmlModules::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    // The temporary folder may itself be reached through a link. The tests compare paths as
    // strings, so they start from the resolved one.
    const QString t = QDir(tmp->path()).canonicalPath();
    qml = t + "/qt/qml";
    // The QML folder is not passed in: it is derived from the plugins folder as its sibling, so
    // qml above has to be qt/qml next to qt/plugins.
    qt = QtFolders::fromFields(t + "/qt/lib", t + "/qt/plugins");
    dest = t + "/out";
    // A plugin-less module, named by the one with a plugin.
    QVERIFY(write(qml + "/Own/Theme/qmldir", "module Own.Theme\nsingleton Palette 1.0 Palette.qml\n"));
    QVERIFY(write(qml + "/Own/Theme/Palette.qml", "pragma Singleton\n"));
    QVERIFY(write(qml + "/Own/Theme/notes.txt", "not for the engine"));
    // The comment line and the double space after "depends" are deliberate input for the qmldir
    // parsing: Own.Theme must still be found.
    QVERIFY(write(qml + "/Own/Shapes/qmldir",
                  "# shapes\nmodule Own.Shapes\nplugin shapesplugin\ntypeinfo plugins.qmltypes\n"
                  "depends  Own.Theme 1.0\nCircle 1.0 Circle.qml\n"));
    QVERIFY(write(qml + "/Own/Shapes/" + pluginFile("shapesplugin"), "plugin"));
    // Stays behind when shapesplugin is deployed, though it lies in the same folder; it is copied
    // only in the row that lists it itself.
    QVERIFY(write(qml + "/Own/Shapes/" + pluginFile("unnamed"), "not named by qmldir"));
    QVERIFY(write(qml + "/Own/Shapes/plugins.qmltypes", "types"));
    QVERIFY(write(qml + "/Own/Shapes/Circle.qml", "Item {}"));
    QVERIFY(write(qml + "/Own/Shapes/helper.js", "var x"));
    QVERIFY(write(qml + "/Own/Shapes/README", "text"));
    // This sub-folder has no qmldir, so it is part of Own.Shapes. Extra below has one but names no
    // plugin, and is expected to come along as well.
    QVERIFY(write(qml + "/Own/Shapes/private/Inner.qml", "Item {}"));
    QVERIFY(write(qml + "/Own/Shapes/Extra/qmldir", "module Own.Shapes.Extra\n"));
    QVERIFY(write(qml + "/Own/Shapes/Extra/Extra.qml", "Item {}"));
    // Qt's own chain: versioned folders, "import ... auto", a module that
    // the folder lacks (built into Qt).
    QVERIFY(write(qml + "/QtQuick/Controls.2/qmldir",
                  "module QtQuick.Controls\nplugin controlsplugin\n"
                  "depends QtQuick.Templates 2.5\nimport QtQuick.Window auto\n"));
    QVERIFY(write(qml + "/QtQuick/Controls.2/" + pluginFile("controlsplugin"), "plugin"));
    QVERIFY(write(qml + "/QtQuick/Controls.2/Button.qml", "Item {}"));
    QVERIFY(write(qml + "/QtQuick/Controls.2/Material/qmldir", "module QtQuick.Controls.Material\n"));
    // A module inside a module with a plugin of its own (a style): the run
    // shows whether it is used.
    QVERIFY(write(qml + "/QtQuick/Controls.2/Fusion/qmldir",
                  "module QtQuick.Controls.Fusion\nplugin fusionplugin\n"));
    QVERIFY(write(qml + "/QtQuick/Controls.2/Fusion/" + pluginFile("fusionplugin"), "plugin"));
    // "optional plugin" has to count like a plain "plugin" line. The dependency on QtQuick 2.9
    // leads to the folder QtQuick.2, which carries the major version alone.
    QVERIFY(write(qml + "/QtQuick/Templates.2/qmldir",
                  "module QtQuick.Templates\noptional plugin templatesplugin\ndepends QtQuick 2.9\n"));
    QVERIFY(write(qml + "/QtQuick/Templates.2/" + pluginFile("templatesplugin"), "plugin"));
    // No QtQml folder exists in this tree. The deployment must pass over such a dependency and
    // still succeed.
    QVERIFY(write(qml + "/QtQuick.2/qmldir", "module QtQuick\nplugin quickplugin\ndepends QtQml 2.15\n"));
    QVERIFY(write(qml + "/QtQuick.2/" + pluginFile("quickplugin"), "plugin"));
    QVERIFY(write(qml + "/QtQuick/Window.2/qmldir", "module QtQuick.Window\nplugin windowplugin\n"));
    QVERIFY(write(qml + "/QtQuick/Window.2/" + pluginFile("windowplugin"), "plugin"));
    // The import of QtQuick.Window gives no version, and two folders could answer it. The expected
    // lists hold Window.2 and not this one.
    QVERIFY(write(qml + "/QtQuick/Window.1/qmldir", "module QtQuick.Window\n"));
}

// Folders are left out, so an empty one does not show here. The map is ordered by path, the same
// order QStringList::sort() gives, which lets callers compare the joined string with a sorted
// list.
QString TestQmlModules::deployedList(const QString &destination) const
{
    QStringList files;
    const auto all = snapshot(destination);
    for (auto it = all.constBegin(); it != all.constEnd(); ++it)
        if (it.value() != "<dir>")
            files << it.key();
    return files.join(' ');
}

// The expected lists need no particular order, as the test sorts them. They must be complete,
// though: the comparison also fails on a file too many.
void TestQmlModules::deploysModule_data()
{
    QTest::addColumn<QStringList>("plugins"); // below the QML folder
    QTest::addColumn<QStringList>("expected"); // below <dest>/qml

    // A module of QML files alone inside a module's folder goes with it (its
    // files import it by its folder); one with a plugin of its own does not.
    QTest::newRow("own module and the plugin-less one it depends on")
        << QStringList{"Own/Shapes/" + pluginFile("shapesplugin")}
        << QStringList{"Own/Shapes/" + pluginFile("shapesplugin"), "Own/Shapes/Circle.qml",
                       "Own/Shapes/Extra/Extra.qml", "Own/Shapes/Extra/qmldir",
                       "Own/Shapes/helper.js", "Own/Shapes/plugins.qmltypes", "Own/Shapes/qmldir",
                       "Own/Shapes/private/Inner.qml", "Own/Theme/Palette.qml", "Own/Theme/qmldir"};
    // Controls.2 leads to Templates.2 by "depends" and to Window.2 by "import"; Templates.2 leads
    // on to QtQuick.2. Material comes along as a plugin-less sub-folder, while Fusion, with a
    // plugin of its own, must not appear.
    QTest::newRow("a chain of depends and import, versioned folders")
        << QStringList{"QtQuick/Controls.2/" + pluginFile("controlsplugin")}
        << QStringList{"QtQuick.2/" + pluginFile("quickplugin"), "QtQuick.2/qmldir",
                       "QtQuick/Controls.2/Button.qml",
                       "QtQuick/Controls.2/" + pluginFile("controlsplugin"),
                       "QtQuick/Controls.2/Material/qmldir", "QtQuick/Controls.2/qmldir",
                       "QtQuick/Templates.2/" + pluginFile("templatesplugin"),
                       "QtQuick/Templates.2/qmldir",
                       "QtQuick/Window.2/qmldir",
                       "QtQuick/Window.2/" + pluginFile("windowplugin")};
    // Listing a plugin brings its whole module: the unnamed plugin is copied in addition to the
    // one the qmldir names, with the same files and dependencies as in the first row.
    QTest::newRow("a listed plugin that qmldir does not name")
        << QStringList{"Own/Shapes/" + pluginFile("unnamed")}
        << QStringList{"Own/Shapes/" + pluginFile("shapesplugin"),
                       "Own/Shapes/" + pluginFile("unnamed"), "Own/Shapes/Circle.qml",
                       "Own/Shapes/Extra/Extra.qml", "Own/Shapes/Extra/qmldir",
                       "Own/Shapes/helper.js", "Own/Shapes/plugins.qmltypes", "Own/Shapes/qmldir",
                       "Own/Shapes/private/Inner.qml", "Own/Theme/Palette.qml", "Own/Theme/qmldir"};
    // Deploying Templates.2 already brings QtQuick.2, so the second plugin is in place when its
    // turn comes. Within one deployment that counts as success, unlike the refusal a new one gives
    // in neverOverwrites().
    QTest::newRow("modules listed after those that needed them")
        << QStringList{"QtQuick/Templates.2/" + pluginFile("templatesplugin"),
                       "QtQuick.2/" + pluginFile("quickplugin")}
        << QStringList{"QtQuick.2/" + pluginFile("quickplugin"), "QtQuick.2/qmldir",
                       "QtQuick/Templates.2/" + pluginFile("templatesplugin"),
                       "QtQuick/Templates.2/qmldir"};
}

void TestQmlModules::deploysModule()
{
    QFETCH(QStringList, plugins);
    QFETCH(QStringList, expected);
    // One object serves all plugins of a row, as it has to know which modules it has already
    // written.
    QmlDeployment deployment(qt, dest);
    QStringList written;
    for (const QString &plugin : plugins)
        QVERIFY2(deployment.deploy(qml + '/' + plugin, &written), qPrintable(plugin));
    QVERIFY(deployment.wroteAny());
    QStringList files;
    for (const QString &file : expected)
        files << "qml/" + file;
    files.sort();
    QCOMPARE(deployedList(dest), files.join(' '));
    QStringList reported;
    for (const QString &file : written)
        reported << QDir(dest).relativeFilePath(file);
    reported.sort();
    // Comparing sorted lists rather than sets also catches a file reported twice, as could happen
    // when two modules lead to the same one.
    QCOMPARE(reported, files);
}

void TestQmlModules::neverOverwrites()
{
    const QString plugin = qml + "/Own/Shapes/" + pluginFile("shapesplugin");
    QVERIFY(write(dest + "/qml/Own/Shapes/qmldir", "the user's own"));
    QStringList written;
    // A file already at the target does not fail the deployment; it is kept and left out of the
    // written list.
    QVERIFY(QmlDeployment(qt, dest).deploy(plugin, &written));
    QVERIFY(!written.contains(dest + "/qml/Own/Shapes/qmldir"));
    const auto first = snapshot(dest);
    QCOMPARE(first.value("qml/Own/Shapes/qmldir"), QByteArray("the user's own"));
    // The user's qmldir names no dependency, so Own.Theme can arrive only if the names are read
    // from the source qmldir and not from the one at the target.
    QCOMPARE(first.value("qml/Own/Theme/Palette.qml"), QByteArray("pragma Singleton\n"));

    // A second copy finds the plugin there: refused, nothing changed.
    written.clear();
    // A new object knows nothing of the first run, so the plugin it finds at the target counts as
    // someone else's file.
    QmlDeployment again(qt, dest);
    QVERIFY(!again.deploy(plugin, &written));
    QCOMPARE(written, QStringList());
    QVERIFY(!again.wroteAny());
    QCOMPARE(snapshot(dest), first);
}

// A plan writes nothing and names what a copy writes, source and target.
void TestQmlModules::planOnly()
{
    const QString plugin = qml + "/Own/Shapes/" + pluginFile("shapesplugin");
    QmlDeployment plan(qt, dest, QmlDeployment::PlanOnly);
    QStringList planned;
    QVERIFY(plan.deploy(plugin, &planned));
    // Not even the output folder may be made by a plan.
    QVERIFY(!QFileInfo::exists(dest));
    QCOMPARE(plan.plannedCopies().size(), planned.size());
    QVERIFY(plan.plannedCopies().contains(qml + "/Own/Theme/qmldir -> " + dest + "/qml/Own/Theme/qmldir"));

    QmlDeployment copy(qt, dest);
    QStringList written;
    QVERIFY(copy.deploy(plugin, &written));
    // Compared unsorted: plan and copy must name the same targets in the same order. The plan ran
    // first, while the output folder was still missing, so both start from the same state.
    QCOMPARE(written, planned);
    QVERIFY(copy.plannedCopies().isEmpty());
}

void TestQmlModules::qmlFolderThroughLink()
{
    // The kernel names the real path; the field goes through a link.
    const QString link = QFileInfo(qml).path() + "/../qtlink";
    // The path steps up from qt, so the link lies beside it as qtlink and points back to qt.
    QVERIFY(QFile::link(QFileInfo(qml).path(), link));
    QStringList written;
    // The folders are given through qtlink while the plugin comes by its real path below qt.
    // Compared as plain strings the plugin would seem to lie outside the QML folder and be
    // refused.
    QVERIFY(QmlDeployment(QtFolders::fromFields(QString(), link + "/plugins"), dest)
                .deploy(qml + "/Own/Shapes/" + pluginFile("shapesplugin"), &written));
    QVERIFY(QFileInfo(dest + "/qml/Own/Theme/qmldir").isFile());
    QVERIFY(QFileInfo(dest + "/qml/Own/Shapes/" + pluginFile("shapesplugin")).isFile());
}

void TestQmlModules::outsideQmlFolder()
{
    QVERIFY(write(QFileInfo(qml).path() + "/plugins/platforms/" + pluginFile("qxcb"), "plugin"));
    QStringList written;
    QmlDeployment deployment(qt, dest);
    QVERIFY(!deployment.deploy(QFileInfo(qml).path() + "/plugins/platforms/" + pluginFile("qxcb"),
                               &written));
    // Inside the QML folder, but no such file was written. The call before names an existing
    // plugin outside that folder, and the one after an existing plugin with no Qt folders known at
    // all; each must be refused.
    QVERIFY(!deployment.deploy(qml + "/Own/Shapes/" + pluginFile("gone"), &written));
    QVERIFY(!QmlDeployment(QtFolders(), dest).deploy(qml + "/Own/Shapes/" + pluginFile("shapesplugin"),
                                                   &written));
    QVERIFY(!QFileInfo::exists(dest + "/plugins"));
}

// A module's file or folder that is a link out of the Qt installation is not
// followed (a secret's content would land in the folder); a link that stays
// inside it is copied as the file it names.
void TestQmlModules::linksOutOfQtNotFollowed()
{
    // init() keeps its base folder local, so it is recovered here: two steps up from qt/qml. What
    // is written directly below it lies outside the Qt installation.
    const QString t = QFileInfo(QFileInfo(qml).path()).path();
    QVERIFY(write(t + "/secret.txt", "the secret"));
    QVERIFY(QFile::setPermissions(t + "/secret.txt", QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(write(t + "/far/qmldir", "module Own.Far\n"));
    QVERIFY(write(t + "/far/Far.qml", "the far module"));
    QVERIFY(write(t + "/qt/share/Shared.qml", "shared inside Qt"));
    QVERIFY(write(qml + "/Own/Leaky/qmldir",
                  "module Own.Leaky\nplugin leakyplugin\ndepends Own.Far 1.0\n"));
    QVERIFY(write(qml + "/Own/Leaky/" + pluginFile("leakyplugin"), "plugin"));
    // The link bears a .qml name, so going by the suffix alone would copy it; what it points to
    // has to be checked.
    QVERIFY(QFile::link(t + "/secret.txt", qml + "/Own/Leaky/leak.qml"));
    // Relative to the link's own folder: three steps up from qt/qml/Own/Leaky is qt, so this names
    // qt/share/Shared.qml, outside the QML folder but inside the installation.
    QVERIFY(QFile::link("../../../share/Shared.qml", qml + "/Own/Leaky/Shared.qml"));
    // Here the module folder itself is the link. It is reached through the "depends Own.Far" line,
    // so the check has to cover dependencies as well as single files.
    QVERIFY(QFile::link(t + "/far", qml + "/Own/Far"));

    QmlDeployment deployment(qt, dest);
    QStringList written;
    // Links that are left out do not fail the deployment: the rest of the module is still copied,
    // and notes() tells what was skipped.
    QVERIFY(deployment.deploy(qml + "/Own/Leaky/" + pluginFile("leakyplugin"), &written));
    const auto files = snapshot(dest);
    QVERIFY2(!files.contains("qml/Own/Leaky/leak.qml"), qPrintable(deployedList(dest)));
    QVERIFY2(!files.contains("qml/Own/Far/Far.qml"), qPrintable(deployedList(dest)));
    QVERIFY(!QFileInfo::exists(dest + "/qml/Own/Far"));
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        QVERIFY2(!it.value().contains("secret"), qPrintable(it.key()));
    QCOMPARE(files.value("qml/Own/Leaky/Shared.qml"), QByteArray("shared inside Qt"));
    // snapshot() would show a link as its target, but a copied link could also point nowhere once
    // the folder is moved, so the result has to be a file of its own.
    QVERIFY(!QFileInfo(dest + "/qml/Own/Leaky/Shared.qml").isSymLink());
    QVERIFY(files.contains("qml/Own/Leaky/qmldir"));
    // The order is part of the check: the module's own entries are noted before the modules it
    // depends on.
    QCOMPARE(deployment.notes(),
             QStringList({qml + "/Own/Leaky/leak.qml is a link out of the Qt installation: not deployed",
                          qml + "/Own/Far is a link out of the Qt installation: not deployed"}));

    // A plan says the same and names the same files.
    QmlDeployment plan(qt, dest + "2", QmlDeployment::PlanOnly);
    // The plan gets a fresh folder, as the plugin already lies in the first one and would be
    // refused there. The list of written files may be null.
    QVERIFY(plan.deploy(qml + "/Own/Leaky/" + pluginFile("leakyplugin"), nullptr));
    QCOMPARE(plan.notes(), deployment.notes());
    // The planned source is the file behind the link, while the target keeps the link's name and
    // place.
    QVERIFY(plan.plannedCopies().contains(QFileInfo(t + "/qt/share/Shared.qml").canonicalFilePath()
                                          + " -> " + dest + "2/qml/Own/Leaky/Shared.qml"));
}

// These rows use fixed paths and not the tree from init(). The "module" column holds the path of a
// plugin file, and the result is the folder it would go to.
void TestQmlModules::targetFolder_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("plugins"); // the QML folder lies beside it
    QTest::addColumn<QString>("expected");
    // The file name is dropped and /qt/qml exchanged for /out/qml; the rest of the path is kept.
    QTest::newRow("module folder") << "/qt/qml/QtQuick/Controls.2/libp.so" << "/qt/plugins" << "/out/qml/QtQuick/Controls.2";
    QTest::newRow("trailing separator") << "/qt/qml/QtQuick.2/libp.so" << "/qt/plugins/" << "/out/qml/QtQuick.2";
    QTest::newRow("the QML folder itself") << "/qt/qml/libp.so" << "/qt/plugins" << "/out/qml";
    QTest::newRow("beside it") << "/qt/qmlx/libp.so" << "/qt/plugins" << "";
    // Begins with /qt/qml as text but resolves to /qt/plugins, so the dot-dot has to be worked out
    // before the comparison.
    QTest::newRow("dot-dot out of it") << "/qt/qml/../plugins/libp.so" << "/qt/plugins" << "";
    // Without a plugins folder there is no sibling to derive the QML folder from, and the result
    // is empty.
    QTest::newRow("no QML folder") << "/qt/qml/QtQuick.2/libp.so" << "" << "";
}

void TestQmlModules::targetFolder()
{
    QFETCH(QString, module);
    QFETCH(QString, plugins);
    QFETCH(QString, expected);
    // A null QString equals an empty one, so the rows that expect "" accept either as the sign for
    // no target.
    QCOMPARE(qmlTargetFolder(module, QtFolders::fromFields(QString(), plugins), "/out"), expected);
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestQmlModules)
#include "test_qml_modules.moc"
