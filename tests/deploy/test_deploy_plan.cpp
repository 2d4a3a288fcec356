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
    void extraFileTimes_data();
    void extraFileTimes();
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

// An extra file that keeps its time (a plugin folder whose index names its
// files by time and size) has its source's modification time once placed,
// library or data; any other has the time of its copy.
void TestDeployPlan::extraFileTimes_data()
{
    QTest::addColumn<QString>("source"); // empty: a data file of the test's own
    QTest::addColumn<bool>("keepTime");

    QTest::newRow("library, kept") << QString(FIXTURE_PLUGIN_PATH) << true;
    QTest::newRow("data, kept") << QString() << true;
    QTest::newRow("library, copied") << QString(FIXTURE_PLUGIN_PATH) << false;
    QTest::newRow("data, copied") << QString() << false;
}

void TestDeployPlan::extraFileTimes()
{
    QFETCH(QString, source);
    QFETCH(bool, keepTime);

    QTemporaryDir tmp;
    const QString file =
        tmp.filePath("fw/plugins/codec/") + (source.isEmpty() ? "index.dat" : "liba.so");
    const QString exe = tmp.filePath("app/fixed-tool");
    QVERIFY(place(FIXTURE_TARGET_PATH, exe));
    QVERIFY(source.isEmpty() ? writeFile(file, "index") : place(source, file));
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1000000000);
    QFile sourceFile(file);
    QVERIFY(sourceFile.open(QIODevice::ReadWrite)
            && sourceFile.setFileTime(old, QFileDevice::FileModificationTime));
    sourceFile.close();

    const QString root = tmp.filePath("out");
    const QtFolders folders =
        QtFolders::fromFields(tmp.filePath("qt/lib"), tmp.filePath("qt/plugins"));
    const DeployReport run = deployModules(exe, root, folders, {}, false, CopyProgress(),
                                           {{file, "fw/plugins/codec/" + QFileInfo(file).fileName(),
                                             false, keepTime}});
    QCOMPARE(run.failures, QStringList());
    const QFileInfo copy(root + "/fw/plugins/codec/" + QFileInfo(file).fileName());
    QVERIFY(copy.isFile());
    QCOMPARE(copy.lastModified() == old, keepTime);
}

QTEST_GUILESS_MAIN(TestDeployPlan)
#include "test_deploy_plan.moc"
