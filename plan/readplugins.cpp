/*
 * Finds plugins that a run opened but no process mapped. pluginsReadNotLoaded narrows the opened
 * files by path first, dropping those outside the plugins folder and those isQtFactoryFolder
 * knows, and only then maps the contents for holdsPluginMetadata to search. The cheap tests thus
 * spare most of the reading.
 */
#include "readplugins.h"

#include "classification.h"

#include <QDir>
#include <QFile>

bool isQtFactoryFolder(const QString &topFolder)
{
    // Built once, at the first call. Names must match in exact case, and a folder not listed here
    // has its plugins deployed when they were merely read.
    static const QSet<QString> folders{
        QStringLiteral("accessible"), QStringLiteral("accessiblebridge"), QStringLiteral("audio"),
        QStringLiteral("bearer"), QStringLiteral("canbus"), QStringLiteral("designer"),
        QStringLiteral("egldeviceintegrations"), QStringLiteral("gamepads"),
        QStringLiteral("generic"), QStringLiteral("geometryloaders"), QStringLiteral("geoservices"),
        QStringLiteral("iconengines"), QStringLiteral("imageformats"),
        QStringLiteral("mediaservice"), QStringLiteral("multimedia"),
        QStringLiteral("networkinformation"), QStringLiteral("platforminputcontexts"),
        QStringLiteral("platforms"), QStringLiteral("platformthemes"),
        QStringLiteral("playlistformats"), QStringLiteral("position"),
        QStringLiteral("printsupport"), QStringLiteral("qmltooling"), QStringLiteral("renderers"),
        QStringLiteral("renderplugins"), QStringLiteral("sceneparsers"),
        QStringLiteral("scxmldatamodel"), QStringLiteral("sensorgestures"),
        QStringLiteral("sensors"), QStringLiteral("sqldrivers"), QStringLiteral("styles"),
        QStringLiteral("texttospeech"), QStringLiteral("tls"), QStringLiteral("virtualkeyboard"),
        QStringLiteral("webview"), QStringLiteral("xcbglintegrations"),
        QStringLiteral("wayland-decoration-client"),
        QStringLiteral("wayland-graphics-integration-client"),
        QStringLiteral("wayland-graphics-integration-server"),
        QStringLiteral("wayland-shell-integration")};
    return folders.contains(topFolder);
}

bool holdsPluginMetadata(const QByteArray &bytes)
{
    // The file's magic is required too, so a text or a source file that mentions the marker is no
    // plugin.
    return bytes.startsWith("\x7f" "ELF") ? bytes.contains("QTMETADATA ")
                                          : bytes.startsWith("MZ") && bytes.contains("QTMETADATA ");
}

QVector<ExtraFile> pluginsReadNotLoaded(const QStringList &openedFiles, const QSet<QString> &mapped,
                                        const QtFolders &folders)
{
    QVector<ExtraFile> files;
    for (const QString &file : openedFiles) {
        if (mapped.contains(file))
            continue;
        // The path below the first form that holds the file. kf5/kio/a.so goes on to the content
        // test; a.so directly in the plugins folder and platforms/a.so do not.
        QString relative;
        for (const QString &form : folders.pluginsForms) {
            if (isInDirectory(form, file)) {
                relative = QDir(form).relativeFilePath(file);
                break;
            }
        }
        // A plugin lies in a folder of its kind below the plugins folder.
        if (relative.isEmpty() || !relative.contains(QLatin1Char('/'))
            || relative.startsWith(QLatin1String("../"))
            || isQtFactoryFolder(relative.section(QLatin1Char('/'), 0, 0)))
            continue;
        QFile f(file);
        // The limit of 1 GiB (1073741824 bytes) keeps the size within the int it is cast to below.
        if (!f.open(QIODevice::ReadOnly) || f.size() > (qint64(1) << 30))
            continue;
        const uchar *bytes = f.map(0, f.size());
        if (!bytes)
            continue;
        // fromRawData copies nothing, so the search must end before unmap; only the bool is kept.
        const bool plugin = holdsPluginMetadata(
            QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), int(f.size())));
        f.unmap(const_cast<uchar *>(bytes));
        if (plugin)
            files.append({file, relative, false});
    }
    return files;
}
