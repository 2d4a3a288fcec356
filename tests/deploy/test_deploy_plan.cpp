// A dry run is a plan of the deployment a real run makes: the same targets,
// the same lines for modules that cannot go, and nothing written.

#include "deployrun.h"
#include "deployedfiles.h"
#include "treesnapshot.h"

#include <QtTest>

namespace {

bool place(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QFile::copy(from, to)
           && QFile::setPermissions(to, QFile::permissions(from) | QFile::WriteOwner);
}

// The files below folder, relative, links and folders left out.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    const auto all = snapshot(folder);
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it.value() != "<dir>")
            files << it.key();
    files.sort();
    return files;
}

} // namespace

class TestDeployPlan : public QObject
{
    Q_OBJECT
private slots:
    void planIsTheRun();
};

// Two loaded libraries with one soname (from two folders), a plugin and the
// executable: the dry run names the second library as the real run does,
// plans exactly the files the real run writes, and writes nothing.
void TestDeployPlan::planIsTheRun()
{
    QTemporaryDir tmp;
    const QString first = tmp.filePath("qt/lib/libfixtureversioned.so.1.2.3");
    const QString second = tmp.filePath("other/libfixtureversioned.so.1.2.3");
    const QString plugin = tmp.filePath("qt/plugins/platforms/libfixtureplugin.so");
    const QString exe = tmp.filePath("app/fixed-tool");
    QVERIFY(place(FIXTURE_VERSIONED_PATH, first));
    QVERIFY(place(FIXTURE_VERSIONED_PATH, second));
    QVERIFY(place(FIXTURE_PLUGIN_PATH, plugin));
    QVERIFY(place(FIXTURE_TARGET_PATH, exe));
    const QVector<ClassifiedModule> modules = {
        {first, Bin, true},
        {second, Other, true},
        {plugin, Plugins, true},
        {tmp.filePath("qt/lib/unchecked.so"), Bin, false},
    };
    const QString root = tmp.filePath("out");
    const QtFolders plugins = QtFolders::fromFields(tmp.filePath("qt/lib"), tmp.filePath("qt/plugins"));
    const QString sameName = "Not copied: " + second + " goes by the name libfixtureversioned.so.1 of "
                             + first;

    const DeployReport plan = deployModules(exe, root, plugins, modules, true);
    QVERIFY(!QFileInfo::exists(root));
    QCOMPARE(plan.failures, QStringList{sameName});
    QCOMPARE(plan.failed, 1);
    QCOMPARE(plan.copied, 0);
    QStringList planned = plan.planned;
    planned.sort();
    QStringList expected = {
        exe + " -> " + root + "/fixed-tool",
        first + " -> " + root + "/libfixtureversioned.so.1",
        plugin + " -> " + root + "/platforms/libfixtureplugin.so",
    };
    expected.sort();
    QCOMPARE(planned, expected);

    const DeployReport run = deployModules(exe, root, plugins, modules, false);
    QCOMPARE(run.failures, QStringList{sameName});
    QCOMPARE(run.failed, 1);
    QCOMPARE(run.copied, 3);
    QCOMPARE(run.planned, QStringList());
    QCOMPARE(filesBelow(root), (QStringList{"fixed-tool", "libfixtureversioned.so.1",
                                            "platforms/libfixtureplugin.so", "qt.conf"}));
    QCOMPARE(readAll(root + "/libfixtureversioned.so.1"), readAll(first));

    // A plan of the complete folder finds everything there.
    const DeployReport again = deployModules(exe, root, plugins, modules, true);
    QCOMPARE(again.planned, QStringList());
    QCOMPARE(again.alreadyThere, 3);
    QCOMPARE(again.failures, QStringList{sameName});
}

QTEST_GUILESS_MAIN(TestDeployPlan)
#include "test_deploy_plan.moc"
