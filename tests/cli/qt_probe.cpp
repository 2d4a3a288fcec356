// A Qt program as build scripts run them, for vantrell-deploy's end-to-end
// tests.
//   qt_probe --read
//       reads files of its Qt installation at run time: a translation from
//       Qt's translations folder and a QML module without a plugin (its
//       qmldir and a .qml file) from Qt's import folder; says "loaded" when
//       both were found, else what was missing, and exits
//   qt_probe --read-data
//       reads a translation from Qt's translations folder and
//       "resources/probe.pak" from Qt's data folder; says "loaded" when both
//       were found, else what was missing, and exits
//   qt_probe --read-files FILE...
//       reads each FILE whole, says "read N" with the number of files read,
//       and exits
//   qt_probe --metadata FOLDER
//       reads the metadata of every plugin in FOLDER below Qt's plugins
//       folder without loading any (as KIO finds its workers), says
//       "loaded N plugins" and exits
//   qt_probe --helper NAME [ARGS...]
//       runs the program NAME beside it as its helper, passes its output
//       on, and exits with its exit code
//   qt_probe --helper-at PATH [ARGS...]
//       runs the program at PATH (a path built into it) as its helper, as
//       above, but goes on without it: says "no helper" when it did not
//       start or ended with 127 (not found), and exits 0
//   qt_probe --helper-built-in [ARGS...]
//       as --helper-at, with the path built into it: a test's copy of the
//       probe writes the helper's path over builtInHelper's marker
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTranslator>

#include <cstdio>

static int readQtFiles()
{
    // No compiled QML written anywhere.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    QTranslator translator;
    const bool translated =
        translator.load(QStringLiteral("probe_de"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import Vantrell.Probe 1.0\nProbe {}\n", QUrl());
    QScopedPointer<QObject> object(component.create());
    const bool qml = object && object->property("word").toString() == QLatin1String("probe");
    if (translated && qml)
        std::puts("loaded");
    else
        std::printf("missing: translation %d, qml %d %s\n", int(translated), int(qml),
                    component.errorString().toLocal8Bit().constData());
    std::fflush(stdout);
    return translated && qml ? 0 : 1;
}

static int readQtData()
{
    QTranslator translator;
    const bool translated =
        translator.load(QStringLiteral("probe_de"), QLibraryInfo::location(QLibraryInfo::TranslationsPath));
    QFile resource(QLibraryInfo::location(QLibraryInfo::DataPath) + QStringLiteral("/resources/probe.pak"));
    const bool data = resource.open(QIODevice::ReadOnly) && resource.readAll() == "probe";
    if (translated && data)
        std::puts("loaded");
    else
        std::printf("missing: translation %d, data %d\n", int(translated), int(data));
    std::fflush(stdout);
    return translated && data ? 0 : 1;
}

static int readFiles(const QStringList &files)
{
    int read = 0;
    for (const QString &name : files) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) {
            file.readAll();
            ++read;
        }
    }
    std::printf("read %d\n", read);
    std::fflush(stdout);
    return read == files.size() ? 0 : 1;
}

static int readMetadata(const QString &folder)
{
    const QDir plugins(QLibraryInfo::location(QLibraryInfo::PluginsPath) + QLatin1Char('/') + folder);
    int found = 0;
    for (const QString &name : plugins.entryList(QDir::Files)) {
        QPluginLoader loader(plugins.filePath(name));
        found += loader.metaData().isEmpty() ? 0 : 1;
    }
    std::printf("loaded %d plugins\n", found);
    std::fflush(stdout);
    return found > 0 ? 0 : 1;
}

static int runHelper(const QStringList &arguments)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(QCoreApplication::applicationDirPath() + QLatin1Char('/') + arguments.first(),
                 arguments.mid(1));
    if (!helper.waitForStarted(30000)) {
        std::puts("no helper");
        std::fflush(stdout);
        return 1;
    }
    helper.waitForFinished(-1);
    return helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : 1;
}

static int runHelperAt(const QStringList &arguments)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedChannels);
    helper.start(arguments.first(), arguments.mid(1));
    if (!helper.waitForStarted(30000) || !helper.waitForFinished(-1) || helper.exitCode() == 127)
        std::puts("no helper");
    std::fflush(stdout);
    return 0;
}

// The helper's path of --helper-built-in, NUL-ended; volatile, so that it is
// read from the file as the test's copy holds it.
static volatile char builtInHelper[512] = "VANTRELL-BUILT-IN-HELPER-PATH";

static int runBuiltInHelper(const QStringList &arguments)
{
    QByteArray path;
    for (std::size_t i = 0; i < sizeof builtInHelper && builtInHelper[i] != '\0'; ++i)
        path += builtInHelper[i];
    return runHelperAt(QStringList{QFile::decodeName(path)} + arguments);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.value(0) == QLatin1String("--read"))
        return readQtFiles();
    if (arguments.value(0) == QLatin1String("--read-data"))
        return readQtData();
    if (arguments.value(0) == QLatin1String("--read-files"))
        return readFiles(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--metadata") && arguments.size() == 2)
        return readMetadata(arguments.at(1));
    if (arguments.value(0) == QLatin1String("--helper") && arguments.size() >= 2)
        return runHelper(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--helper-at") && arguments.size() >= 2)
        return runHelperAt(arguments.mid(1));
    if (arguments.value(0) == QLatin1String("--helper-built-in"))
        return runBuiltInHelper(arguments.mid(1));
    std::fputs("qt_probe: unknown mode\n", stderr);
    return 2;
}
