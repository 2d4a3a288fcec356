// Names and arguments that are not UTF-8 reach the system as the bytes they
// are: a program's arguments, a plugin's file name, the program's folder.

#include "clitest.h"
#include "localecodec.h"
#include "plan.h"
#include "planlist.h"
#include "qmlmodules.h"
#include "verify.h"

#include <ftw.h>
#include <unistd.h>

namespace {

const QString target = QStringLiteral(WATCH_TARGET_PATH);

bool existsAsBytes(const QByteArray &path)
{
    return ::access(path.constData(), F_OK) == 0;
}

// Removes a folder whole by its bytes: Qt's listing of a folder leaves out
// names that are not UTF-8, so QTemporaryDir would leave them behind.
struct RemovedByBytes
{
    QByteArray folder;
    ~RemovedByBytes()
    {
        ::nftw(folder.constData(),
               [](const char *path, const struct stat *, int, FTW *) { return ::remove(path); }, 16,
               FTW_DEPTH | FTW_PHYS);
    }
};

} // namespace

class TestDeployBytes : public QObject
{
    Q_OBJECT
private slots:
    void bytesKeptFromArgumentsToFiles_data();
    void bytesKeptFromArgumentsToFiles();
    void listKeepsBytes_data();
    void listKeepsBytes();
    void qmlModuleKeepsBytes();
};

void TestDeployBytes::bytesKeptFromArgumentsToFiles_data()
{
    QTest::addColumn<QByteArray>("folder");   // the program's folder
    QTest::addColumn<QByteArray>("plugin");   // the plugin's file name
    QTest::addColumn<QByteArray>("argument"); // the program's last argument
    QTest::newRow("an argument") << QByteArray("build") << QByteArray("libwatchplugin.so")
                                 << QByteArray("a\377b");
    QTest::newRow("a plugin's name") << QByteArray("build") << QByteArray("libq\377.so")
                                     << QByteArray("plain");
    QTest::newRow("the program's folder") << QByteArray("app\377") << QByteArray("libwatchplugin.so")
                                          << QByteArray("plain");
}

void TestDeployBytes::bytesKeptFromArgumentsToFiles()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, plugin);
    QFETCH(QByteArray, argument);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray root = QFile::encodeName(QDir(tmp.path()).canonicalPath());
    const RemovedByBytes removal{root};
    const FakeQt qt(QFile::decodeName(root));
    const QByteArray pluginPath = QFile::encodeName(qt.plugins) + "/imageformats/" + plugin;
    if (plugin != "libwatchplugin.so")
        QVERIFY(QFile::rename(qt.plugin, QFile::decodeName(pluginPath)));
    QVERIFY(existsAsBytes(pluginPath));
    QVERIFY(QDir().mkpath(QFile::decodeName(root + '/' + folder)));
    const QByteArray program = root + '/' + folder + "/watch_target";
    QVERIFY(QFile::copy(target, QFile::decodeName(program)));
    QVERIFY(QFile::setPermissions(QFile::decodeName(program), QFile::permissions(target)));
    QVERIFY(existsAsBytes(program));

    const QByteArray dest = root + "/deploy";
    const QByteArray list = root + "/list.json";
    const QByteArray written = root + "/arguments";
    QStringList arguments{"--bin", qt.bin, "--plugins", qt.plugins, "--to", QFile::decodeName(dest),
                          "--list", QFile::decodeName(list), "--timeout", "30", "--"};
    for (const QByteArray &a : {program, QByteArray("argv"), written, QByteArray("600"), pluginPath, argument})
        arguments << QFile::decodeName(a);
    const CliRun run = runCli(arguments);
    QVERIFY2(run.status == 0, run.err.constData());

    QFile got(QFile::decodeName(written));
    QVERIFY(got.open(QIODevice::ReadOnly));
    QCOMPARE(got.readAll(), argument + '\0');
    QVERIFY2(existsAsBytes(dest + "/watch_target"), run.out.constData());
    QVERIFY2(existsAsBytes(dest + "/imageformats/" + plugin), run.out.constData());
    QVERIFY2(listHas(readList(QFile::decodeName(list)), QFile::decodeName(pluginPath)), run.out.constData());
}

void TestDeployBytes::listKeepsBytes_data()
{
    QTest::addColumn<QByteArray>("root");   // below the test's folder
    QTest::addColumn<QByteArray>("module"); // a plugin's file name
    QTest::addColumn<QByteArray>("text");   // what the JSON holds for it
    QTest::newRow("a plugin's name") << QByteArray("out") << QByteArray("libq\377.so")
                                     << QByteArray("libq\\udcff.so");
    QTest::newRow("the destination") << QByteArray("out\200") << QByteArray("libq.so")
                                     << QByteArray("out\\udc80");
    QTest::newRow("the escape's own UTF-8") << QByteArray("out") << QByteArray("libq\xed\xb3\xbf.so")
                                            << QByteArray("libq\\udced\\udcb3\\udcbf.so");
    QTest::newRow("UTF-8 as it is") << QByteArray("out\xc3\xa9") << QByteArray("libq\xe2\x82\xac.so")
                                    << QByteArray("libq\xe2\x82\xac.so");
}

// The module list writes a byte that is no UTF-8 as a "\udcXX" escape of its
// own, and --expect, and the check of a list before it is replaced, read it
// back as the same byte.
void TestDeployBytes::listKeepsBytes()
{
    QFETCH(QByteArray, root);
    QFETCH(QByteArray, module);
    QFETCH(QByteArray, text);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray top = QFile::encodeName(QDir(tmp.path()).canonicalPath());
    const RemovedByBytes removal{top};
    const QString folder = QFile::decodeName(top + '/' + root);
    const QString source = QFile::decodeName("/qt/plugins/imageformats/" + module);
    const QString place = QFile::decodeName("imageformats/" + module);
    DeploymentPlan plan;
    plan.executable = QFile::decodeName("/build\377/app");
    plan.modules = {ClassifiedModule{source, Plugins, true}};
    const QByteArray json = planListJson(plan, folder, false, {{source, place}});
    QVERIFY2(json.contains(text), json.constData());
    const QString list = QFile::decodeName(top + "/list.json");
    QVERIFY(writeListFile(list, json));

    VerifyRequest request;
    request.folder = folder;
    QString reason;
    QVERIFY2(addExpectedFromList(list, request, reason), qPrintable(reason));
    QCOMPARE(request.deployedSources, QStringList{source});
    QCOMPARE(QFile::encodeName(request.expectedModules.value(folder + '/' + place)),
             QByteArray("/qt/plugins/imageformats/" + module));
    QVERIFY(isListOf(list, folder));
}

// A QML module is copied whole: its files and sub-folders whatever their
// names' bytes, and the plugin its qmldir names.
void TestDeployBytes::qmlModuleKeepsBytes()
{
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    const QByteArray top = QFile::encodeName(QDir(tmp.path()).canonicalPath());
    const RemovedByBytes removal{top};
    const QByteArray module = top + "/qt/qml/Own\377/Shapes";
    const QByteArrayList files{"qmldir", "libshapes\377.so", "Circle\377.qml", "priv\376/Inner.qml"};
    for (const QByteArray &file : files) {
        const QString path = QFile::decodeName(module + '/' + file);
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(file == "qmldir" ? "module Own.Shapes\nplugin shapes\377\n" : "x");
    }
    const QtFolders qt = QtFolders::fromFields(QFile::decodeName(top + "/qt/lib"),
                                               QFile::decodeName(top + "/qt/plugins"));
    QmlDeployment deployment(qt, QFile::decodeName(top + "/out"));
    // From a file of the module that the program read: the plugin comes in
    // as its qmldir names it.
    QVERIFY(deployment.deploy(QFile::decodeName(module + "/Circle\377.qml"), nullptr));
    for (const QByteArray &file : files)
        QVERIFY2(existsAsBytes(top + "/out/qml/Own\377/Shapes/" + file), file.constData());
}

int main(int argc, char **argv)
{
    // The test names its files as vantrell-deploy does.
    useLosslessLocaleCodec();
    QCoreApplication app(argc, argv);
    TestDeployBytes test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_deploy_bytes.moc"
