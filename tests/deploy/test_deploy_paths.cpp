// The destination root and the plugin sub-folders.

#include "deploy.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Drives three free functions with tables of paths and literal expected results: one expands the
// destination field into a root folder, one gives a module's folder relative to the plugins
// folder, one judges whether such a relative path lies below it. Each slot ending in _data fills
// the rows that Qt Test feeds one by one to the slot of the same name without the suffix. The
// current directory is shared state: it is moved into a temporary folder before the first row,
// because rows with an empty or bare executable name resolve against it.
class TestDeployPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void resolveDestination_data();
    void resolveDestination();
    void pluginSubPath_data();
    void pluginSubPath();
    void subPathInside_data();
    void subPathInside();

private:
    // A member, so the folder outlives every row that runs with it as current directory.
    QTemporaryDir work;
};

void TestDeployPaths::initTestCase()
{
    QVERIFY(work.isValid());
    QVERIFY(QDir::setCurrent(work.path()));
}

void TestDeployPaths::resolveDestination_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("executable");
    // "<cwd>" in the expected root stands for the current directory.
    QTest::addColumn<QString>("expected");

    const QString exe = "/apps/tool.debug";
    QTest::newRow("empty") << "" << exe << "/apps";
    // Only a field of length zero falls back to the executable's folder; blanks are neither
    // trimmed nor treated as empty.
    QTest::newRow("blanks are not empty") << "  " << exe << "  ";
    QTest::newRow("ExeDir") << "<ExeDir>/deploy" << exe << "/apps/deploy";
    QTest::newRow("BaseName twice, separators kept")
        << "<ExeDir>\\<BaseName>_<BaseName>" << exe << "/apps\\tool_tool";
    QTest::newRow("worked example") << "/out/<BaseName>" << exe << "/out/tool";
    QTest::newRow("other letter case unchanged")
        << "/out/<basename>/<EXEDIR>/<Exedir>" << exe << "/out/<basename>/<EXEDIR>/<Exedir>";
    QTest::newRow("ExeDir twice") << "<ExeDir>|<ExeDir>" << exe << "/apps|/apps";
    QTest::newRow("trailing separator kept") << "/out/<BaseName>/" << exe << "/out/tool/";
    QTest::newRow("relative stays relative") << "deploy" << exe << "deploy";
    // The base name ends at the first dot, so "my.tool.v2.exe" gives "my", not "my.tool.v2".
    QTest::newRow("several dots") << "/out/<BaseName>" << "/apps/my.tool.v2.exe" << "/out/my";
    QTest::newRow("dot steps of the folder resolved")
        << "" << "/apps/sub/../tool.debug" << "/apps";
    // With no executable the base name is empty as well, which leaves the slash before it at the
    // end.
    QTest::newRow("empty executable: current directory")
        << "<ExeDir>/x/<BaseName>" << "" << "<cwd>/x/";
    QTest::newRow("empty executable, empty field") << "" << "" << "<cwd>";
    QTest::newRow("bare file name") << "<ExeDir>/<BaseName>" << "tool.exe" << "<cwd>/tool";
    // "$1" and "\1" would be taken as group references by a pattern-based replacement.
    QTest::newRow("replacement text is literal")
        << "<ExeDir>" << "/a$1\\1&/tool" << "/a$1\\1&";
    // The base name goes into the text after "<ExeDir>" was replaced.
    QTest::newRow("BaseName inside the folder")
        << "<ExeDir>" << "/a<BaseName>/tool.exe" << "/atool";
    // The folder was already put in by then, so a token brought in by the base name stays as text.
    QTest::newRow("ExeDir inside the base name")
        << "<BaseName>" << "/apps/<ExeDir>.exe" << "<ExeDir>";
}

void TestDeployPaths::resolveDestination()
{
    QFETCH(QString, destination);
    QFETCH(QString, executable);
    QFETCH(QString, expected);
    expected.replace("<cwd>", QDir::currentPath());
    // The leading :: is needed: the slot of the same name hides the free function inside the
    // class.
    QCOMPARE(::resolveDestination(destination, executable), expected);
}

void TestDeployPaths::pluginSubPath_data()
{
    QTest::addColumn<QString>("module");
    QTest::addColumn<QString>("plugins");
    QTest::addColumn<QString>("subPath");
    QTest::addColumn<bool>("inside");

    QTest::newRow("platforms") << "/Qt/plugins/platforms/libqxcb.so" << "/Qt/plugins"
                               << "platforms" << true;
    QTest::newRow("trailing separator") << "/Qt/plugins/platforms/libqxcb.so" << "/Qt/plugins/"
                                        << "platforms" << true;
    QTest::newRow("two levels") << "/Qt/plugins/a/b/x.so" << "/Qt/plugins" << "a/b" << true;
    // Starts with two dots yet is an ordinary folder name, so testing for a leading ".." alone
    // would reject it wrongly.
    QTest::newRow("folder name with dots") << "/Qt/plugins/..x/y.so" << "/Qt/plugins"
                                           << "..x" << true;
    QTest::newRow("directly in plugins") << "/Qt/plugins/x.so" << "/Qt/plugins" << "." << false;
    QTest::newRow("dot-dot back to plugins")
        << "/Qt/plugins/platforms/../x.so" << "/Qt/plugins" << "." << false;
    QTest::newRow("sibling folder") << "/Qt/bin/x.so" << "/Qt/plugins" << "../bin" << false;
    // Shares the leading text "/Qt/plugins" without being below it; whole path steps count, not
    // characters.
    QTest::newRow("prefix sibling") << "/Qt/plugins2/x.so" << "/Qt/plugins" << "../plugins2"
                                    << false;
    QTest::newRow("dot-dot in module path")
        << "/Qt/plugins/../bin/x.so" << "/Qt/plugins" << "../bin" << false;
    // The parent comes out with a trailing slash, a spelling the inside check must refuse too.
    QTest::newRow("parent folder") << "/Qt/x.so" << "/Qt/plugins" << "../" << false;
    QTest::newRow("elsewhere") << "/usr/lib/x.so" << "/Qt/plugins" << "../../usr/lib" << false;
}

void TestDeployPaths::pluginSubPath()
{
    QFETCH(QString, module);
    QFETCH(QString, plugins);
    QFETCH(QString, subPath);
    QFETCH(bool, inside);
    QCOMPARE(::pluginSubPath(module, plugins), subPath);
    // Reached only when the computed path equals subPath, so this judges the real result.
    QCOMPARE(isPluginSubPathInside(subPath), inside);
}

void TestDeployPaths::subPathInside_data()
{
    QTest::addColumn<QString>("subPath");
    QTest::addColumn<bool>("inside");

    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot slash") << "./" << false;
    QTest::newRow("absolute") << "/etc" << false;
    // Resolves to "../b": one step down, two up.
    QTest::newRow("climbs in the middle") << "a/../../b" << false;
    QTest::newRow("climbs back to the root") << "a/.." << false;
    QTest::newRow("dot step") << "./a" << true;
    QTest::newRow("plain") << "a/b" << true;
}

void TestDeployPaths::subPathInside()
{
    QFETCH(QString, subPath);
    QFETCH(bool, inside);
    QCOMPARE(isPluginSubPathInside(subPath), inside);
}

QTEST_GUILESS_MAIN(TestDeployPaths)
#include "test_deploy_paths.moc"
