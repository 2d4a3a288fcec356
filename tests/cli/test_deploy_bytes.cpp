// Names and arguments that are not UTF-8 reach the system as the bytes they
// are: a program's arguments, a plugin's file name, the program's folder.

#include "clitest.h"
#include "localecodec.h"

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

int main(int argc, char **argv)
{
    // The test names its files as vantrell-deploy does.
    useLosslessLocaleCodec();
    QCoreApplication app(argc, argv);
    TestDeployBytes test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_deploy_bytes.moc"
