// A Qt Multimedia program deployed by vantrell-deploy starts by itself on
// Linux with the distribution's Qt: it decodes an audio file made here
// through GStreamer, whose plugins (.../gstreamer-1.0/) and scanner
// (.../gstreamer1.0/gstreamer-1.0/gst-plugin-scanner) lie in sub-folders of
// the system's library folder. Deployed, moved, and started with an empty
// environment in a mount namespace where the system's Qt libraries and
// plugins, its GStreamer libraries and both GStreamer folders are hidden: it
// decodes as many samples as the run with nothing hidden, and GStreamer
// complains of nothing, and the check of the folder with the deployment's
// module list passes. The same holds for the folder the window makes with
// Run, Update and Copy, checked with the list Copy writes beside it. The
// scanner is not deployed: the folder's GStreamer
// looks for it two levels above its own library, outside the folder, and
// loads its plugins in its own process. So a deployment with --verify finds
// nothing missing.

#include "deployedrun.h"
#include "probe.h"
#include "testutil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <unistd.h>

class TestDeployMultimediaAlone : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void decodesAlone();
    void verifiesAfterDeploy();
    void windowFolderDecodesAlone();
};

namespace {

const QString gstPlugins = sysLib + "/gstreamer-1.0";
const QString gstHelpers = sysLib + "/gstreamer1.0";

// One second of a 440 Hz tone, 16-bit mono at 8000 Hz, as a WAV file.
QByteArray toneWav()
{
    const int rate = 8000;
    QByteArray samples;
    QDataStream out(&samples, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    for (int i = 0; i < rate; ++i)
        out << qint16(8000 * std::sin(2 * M_PI * 440 * i / rate));
    QByteArray wav;
    QDataStream header(&wav, QIODevice::WriteOnly);
    header.setByteOrder(QDataStream::LittleEndian);
    header.writeRawData("RIFF", 4);
    header << quint32(36 + samples.size());
    header.writeRawData("WAVEfmt ", 8);
    header << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
           << quint16(2) << quint16(16);
    header.writeRawData("data", 4);
    header << quint32(samples.size());
    return wav + samples;
}

// The system's GStreamer libraries as real files, their links left out.
QStringList systemGstreamerFiles()
{
    QStringList files;
    QDirIterator it(sysLib, {"libgst*.so.*"}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        if (!QFileInfo(file).isSymLink())
            files << file;
    }
    return files;
}

QByteArray decodedLine(const QByteArray &out)
{
    for (const QByteArray &line : out.split('\n'))
        if (line.startsWith("decoded "))
            return line;
    return QByteArray();
}

bool writeTone(const QString &wav)
{
    QFile f(wav);
    return f.open(QIODevice::WriteOnly) && f.write(toneWav()) > 0;
}

// The test's folder: the program copied into build/, the tone beside it and
// a home of its own, where GStreamer has no registry yet.
struct Workspace
{
    QTemporaryDir tmp;
    const QString root = QDir(tmp.path()).canonicalPath();
    const QString name = "audio-" + QString::number(QCoreApplication::applicationPid());
    const QString app = root + "/build/" + name;
    const QString wav = root + "/tone.wav";
    const QString home = root + "/home";

    bool make() const
    {
        return QDir().mkpath(root + "/build") && QFile::copy(AUDIO_APP_PATH, app)
            && QFile::setPermissions(app, QFile::permissions(AUDIO_APP_PATH)) && writeTone(wav)
            && QDir().mkpath(home);
    }
    // vantrell-deploy's environment: this home, no other cache folder.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("HOME", home);
        e.remove("XDG_CACHE_HOME");
        return e;
    }
};

// The folder started alone where the system's Qt, its GStreamer libraries
// and folders are hidden: it decodes what the watched run decoded, with
// GStreamer's libraries and plugins from the folder.
void checkDecodesAlone(const QString &moved, const QString &name, const QString &wav,
                       const QByteArray &decoded)
{
    const DeployedRun alone = runHidden(moved + '/' + name,
                                        systemQtLibraryFiles() + systemGstreamerFiles(),
                                        {sysPlugins, gstPlugins, gstHelpers}, {wav, "--stay"});
    QVERIFY(alone.started);
    QVERIFY2(decodedLine(alone.out) == decoded, alone.out.constData());
    QVERIFY2(!alone.out.contains("GStreamer-CRITICAL"), alone.out.constData());
    bool gstreamerFromFolder = false;
    for (const QString &path : alone.loaded) {
        const QString file = QFileInfo(path).fileName();
        if (file.startsWith("libQt5") || file.startsWith("libgst"))
            QVERIFY2(path.startsWith(moved + '/'), qPrintable(path));
        gstreamerFromFolder = gstreamerFromFolder || path.startsWith(moved + "/gstreamer-1.0/");
    }
    QVERIFY2(gstreamerFromFolder, qPrintable(alone.loaded.join('\n')));
}

// The list names each deployed module's place below the folder: the
// plugins in gstreamer-1.0/, not flat.
void checkListTargets(const QString &list, const QString &deployed)
{
    QFile listFile(list);
    QVERIFY2(listFile.open(QIODevice::ReadOnly), qPrintable(list));
    const QJsonArray modules = QJsonDocument::fromJson(listFile.readAll()).object()["modules"].toArray();
    bool sawPlugin = false;
    for (const QJsonValue &value : modules) {
        const QJsonObject m = value.toObject();
        const QString target = m["target"].toString();
        if (!m["checked"].toBool()) {
            QVERIFY2(m["target"].isNull(), qPrintable(m["path"].toString()));
            continue;
        }
        QVERIFY2(!target.isEmpty() && QFileInfo(deployed + '/' + target).isFile(),
                 qPrintable(m["path"].toString() + " -> " + target));
        if (m["path"].toString().endsWith("/gstreamer-1.0/libgstcoreelements.so")) {
            QCOMPARE(target, QStringLiteral("gstreamer-1.0/libgstcoreelements.so"));
            sawPlugin = true;
        }
    }
    QVERIFY(sawPlugin);
}

// The check of the moved folder (the system's Qt folders and every listed
// source, GStreamer's plugins among them, out of sight) expects each listed
// module at its place, and finds it.
void checkVerifiesWithList(const QString &moved, const QString &name, const QString &wav,
                           const QString &list, const QProcessEnvironment &environment)
{
    QProcess verify;
    verify.setProcessEnvironment(environment);
    verify.start(DEPLOY_CLI_PATH, {"--verify-only", "--bin", sysLib, "--plugins", sysPlugins,
                                   "--timeout", "60", "--expect", list, "--", moved + '/' + name,
                                   wav});
    QVERIFY(verify.waitForFinished(180000));
    const QByteArray verifyOut = verify.readAllStandardOutput() + verify.readAllStandardError();
    QVERIFY2(verify.exitStatus() == QProcess::NormalExit && verify.exitCode() == 0,
             verifyOut.constData());
    QVERIFY2(!verifyOut.contains("missing from the folder"), verifyOut.constData());
}

} // namespace

void TestDeployMultimediaAlone::initTestCase()
{
    if (::geteuid() != 0)
        QSKIP("a private mount namespace needs root (the tests run as root in CI)");
    QVERIFY2(!QStandardPaths::findExecutable("patchelf").isEmpty(), "patchelf is not installed");
    QVERIFY2(QFileInfo(gstPlugins + "/libgstcoreelements.so").isFile(),
             "GStreamer's base plugins are not installed");
}

void TestDeployMultimediaAlone::decodesAlone()
{
    const Workspace ws;
    QVERIFY(ws.make());
    const QString &root = ws.root, &name = ws.name, &app = ws.app, &wav = ws.wav;

    // The run with nothing hidden, through vantrell-deploy, with a home of
    // its own: GStreamer builds its registry there, with its scanner.
    const QString deployed = root + "/deploy/" + name;
    QProcess cli;
    const QProcessEnvironment environment = ws.environment();
    cli.setProcessEnvironment(environment);
    const QString list = root + "/list.json";
    cli.start(DEPLOY_CLI_PATH, {"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed, "--list",
                                list, "--", app, wav});
    QVERIFY(cli.waitForFinished(180000));
    const QByteArray out = cli.readAllStandardOutput();
    const QByteArray err = cli.readAllStandardError();
    QVERIFY2(cli.exitCode() == 0 || cli.exitCode() == 3, err.constData());
    const QByteArray decoded = decodedLine(out);
    QVERIFY2(!decoded.isEmpty() && decoded != "decoded 0 samples", out.constData());

    // GStreamer's plugins in gstreamer-1.0/, not flat; its scanner nowhere.
    QVERIFY2(QFileInfo(deployed + "/gstreamer-1.0/libgstcoreelements.so").isFile(), out.constData());
    QVERIFY(!QFileInfo::exists(deployed + "/libgstcoreelements.so"));
    QVERIFY(QFileInfo(deployed + "/libgstreamer-1.0.so.0").isFile());
    QVERIFY2(!QFileInfo::exists(deployed + "/gstreamer1.0"), out.constData());
    QVERIFY(!QFileInfo::exists(deployed + "/gst-plugin-scanner"));

    checkListTargets(list, deployed);

    const QString moved = root + "/elsewhere/" + name;
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    QVERIFY(QDir().rename(deployed, moved));
    checkDecodesAlone(moved, name, wav, decoded);
    checkVerifiesWithList(moved, name, wav, list, environment);
}

// Deployed with --verify and checked at once: the program stays after its
// decoding, so that the deployment's run and the check both see it ready.
// The check passes without a note of a deployed file that went unused.
void TestDeployMultimediaAlone::verifiesAfterDeploy()
{
    const Workspace ws;
    QVERIFY(ws.make());
    QProcess cli;
    cli.setProcessEnvironment(ws.environment());
    const QString deployed = ws.root + "/deploy/" + ws.name;
    cli.start(DEPLOY_CLI_PATH, {"--bin", sysLib, "--plugins", sysPlugins, "--to", deployed,
                                "--timeout", "20", "--verify", "--", ws.app, ws.wav, "--stay"});
    QVERIFY(cli.waitForFinished(180000));
    const QByteArray out = cli.readAllStandardOutput() + cli.readAllStandardError();
    QVERIFY2(cli.exitCode() == 0, out.constData());
    QVERIFY2(out.contains("verify: ran alone on X11"), out.constData());
    QVERIFY2(!out.contains("was not loaded") && !out.contains("missing from the folder"),
             out.constData());
    QVERIFY2(!out.contains("that the run did not load"), out.constData());
    QVERIFY2(!QFileInfo::exists(deployed + "/gstreamer1.0"), out.constData());
    QVERIFY(QFileInfo(deployed + "/gstreamer-1.0/libgstcoreelements.so").isFile());
}

// The window: Run starts the program (which decodes the file named in its
// environment and stays), Update lists what it loaded, Copy deploys it.
void TestDeployMultimediaAlone::windowFolderDecodesAlone()
{
    const Workspace ws;
    QVERIFY(ws.make());
    const QString &root = ws.root, &name = ws.name, &app = ws.app, &wav = ws.wav;
    // The window keeps its settings in the current folder; the program
    // builds GStreamer's registry in a home of its own.
    QVERIFY(QDir::setCurrent(root));
    qputenv("HOME", QFile::encodeName(ws.home));
    qunsetenv("XDG_CACHE_HOME");
    qputenv("AUDIO_APP_FILE", QFile::encodeName(wav));

    const QString deployed = root + "/deploy/" + name;
    MyWidget w;
    Ui::Form *ui = MyWidgetProbe::ui(w);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    typeFields(ui, app, sysLib, sysPlugins, deployed);
    QTest::mouseClick(ui->pushButtonRun, Qt::LeftButton);
    QProcess *target = MyWidgetProbe::process(w);
    QByteArray out;
    QTRY_VERIFY_WITH_TIMEOUT((out += target->readAllStandardOutput()).contains("loaded"), 60000);
    const QByteArray decoded = decodedLine(out);
    QVERIFY2(!decoded.isEmpty() && decoded != "decoded 0 samples", out.constData());

    QTest::mouseClick(ui->pushButtonUpdate, Qt::LeftButton);
    const int before = ui->listWidget->count();
    QTest::mouseClick(ui->pushButtonCopy, Qt::LeftButton);
    QStringList lines;
    for (int i = before; i < ui->listWidget->count(); ++i)
        lines << ui->listWidget->item(i)->text();
    target->kill();
    target->waitForFinished(10000);
    // The module list beside the folder, then the closing line.
    const QString list = deployed + ".json";
    QVERIFY2(lines.size() >= 2 && lines.last().startsWith("Copied ")
                 && lines.last().endsWith(" 0 failed")
                 && lines[lines.size() - 2] == "Module list written to " + list,
             qPrintable(lines.join('\n')));
    QVERIFY2(lines.filter("Can not").isEmpty(), qPrintable(lines.join('\n')));
    checkListTargets(list, deployed);

    // GStreamer's plugins in gstreamer-1.0/, as vantrell-deploy puts them;
    // its scanner nowhere.
    QVERIFY(QFileInfo(deployed + "/gstreamer-1.0/libgstcoreelements.so").isFile());
    QVERIFY(!QFileInfo::exists(deployed + "/libgstcoreelements.so"));
    QVERIFY(!QFileInfo::exists(deployed + "/gstreamer1.0"));
    QVERIFY(QFileInfo(deployed + "/libgstreamer-1.0.so.0").isFile());

    const QString moved = root + "/elsewhere/" + name;
    QVERIFY(QDir().mkpath(root + "/elsewhere"));
    QVERIFY(QDir().rename(deployed, moved));
    checkDecodesAlone(moved, name, wav, decoded);
    checkVerifiesWithList(moved, name, wav, list, QProcessEnvironment::systemEnvironment());
}

QTEST_MAIN(TestDeployMultimediaAlone)
#include "test_deploy_multimedia_alone.moc"
