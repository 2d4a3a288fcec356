#include "dataread.h"

#include "classification.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

namespace {

bool isElfFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(4) == "\x7f" "ELF";
}

bool belowAny(const QStringList &folders, const QString &path)
{
    for (const QString &folder : folders) {
        if (folder.isEmpty())
            continue;
        if (isInDirectory(folder, path))
            return true;
        const QString resolved = QFileInfo(folder).canonicalFilePath();
        if (!resolved.isEmpty() && resolved != folder && isInDirectory(resolved, path))
            return true;
    }
    return false;
}

QStringList systemFolders(const QString &home)
{
    QStringList folders{QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
                        QStringLiteral("/run"), QStringLiteral("/etc"), QStringLiteral("/var"),
                        QStringLiteral("/lib"), QStringLiteral("/lib64"), QStringLiteral("/lib32"),
                        QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64"),
                        QStringLiteral("/usr/lib32"), QStringLiteral("/usr/libexec"),
                        QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/bin"),
                        QStringLiteral("/sbin"), QStringLiteral("/usr/local/lib"),
                        QStringLiteral("/usr/local/share/fonts")};
    // The shared data every desktop program reads.
    for (const char *name : {"fonts", "fontconfig", "icons", "locale", "X11", "mime", "glib-2.0",
                             "zoneinfo", "themes", "pixmaps", "alsa", "drirc.d", "i18n", "misc",
                             "terminfo", "glvnd", "egl", "vulkan", "libdrm", "sounds", "color",
                             "ca-certificates", "dbus-1", "applications", "xkeyboard-config-2",
                             "iso-codes", "gstreamer-1.0", "gtk-3.0", "gtk-2.0", "themes",
                             "icu", "mime-info", "gconv", "common-licenses", "doc"})
        folders << QStringLiteral("/usr/share/") + QLatin1String(name);
    if (!home.isEmpty())
        for (const char *name : {".cache", ".config", ".local/share", ".local/state", ".fonts",
                                 ".icons", ".Xauthority", ".XCompose", ".pki", ".gnupg"})
            folders << QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(name));
    return folders;
}

// The folder a file's data is named by.
QString dataFolder(const QString &file)
{
    for (const char *top : {"/usr/share/", "/usr/local/share/", "/opt/"}) {
        const QString prefix = QLatin1String(top);
        if (file.startsWith(prefix)) {
            const int slash = file.indexOf(QLatin1Char('/'), prefix.size());
            if (slash > 0)
                return file.left(slash);
        }
    }
    return QFileInfo(file).path();
}

} // namespace

QVector<DataFolderRead> dataReadElsewhere(const QStringList &opened, const QSet<QString> &mapped,
                                          const QtPaths &qt, const QStringList &own,
                                          const QString &home)
{
    QStringList skip = own;
    // A folder that is the system's own (a prefix /usr) holds far more than Qt.
    for (const QString &folder : {qt.prefix, qt.data, qt.translations, qt.libraryExecutables,
                                  qt.qmlImports, qt.plugins}) {
        const QString clean = QDir::cleanPath(folder);
        if (clean != QLatin1String("/") && clean != QLatin1String("/usr")
            && clean != QLatin1String("/usr/share") && clean != QLatin1String("/usr/local"))
            skip << folder;
    }
    const QStringList system = systemFolders(home);
    QVector<DataFolderRead> reads;
    for (const QString &file : opened) {
        if (mapped.contains(file) || belowAny(system, file) || belowAny(skip, file)
            || !QFileInfo(file).isFile() || isElfFile(file))
            continue;
        const QString folder = dataFolder(file);
        auto it = std::find_if(reads.begin(), reads.end(),
                               [&](const DataFolderRead &r) { return r.folder == folder; });
        if (it == reads.end())
            reads.append({folder, 1});
        else
            ++it->files;
    }
    return reads;
}

QString dataReadLine(const DataFolderRead &read)
{
    return QStringLiteral("read ") + QString::number(read.files) + QStringLiteral(" files below ")
        + QDir::toNativeSeparators(read.folder) + QStringLiteral("; not deployed");
}

QJsonArray dataReadToJson(const QVector<DataFolderRead> &reads)
{
    QJsonArray list;
    for (const DataFolderRead &read : reads)
        list.append(QJsonObject{{QStringLiteral("folder"), QDir::toNativeSeparators(read.folder)},
                                {QStringLiteral("files"), read.files}});
    return list;
}
