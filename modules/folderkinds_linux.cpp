// The system's and the user's folders on Linux.

#include "folderkinds.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

namespace {

// Written without a closing slash, because isBelowOrAt adds it. /usr and /usr/share are not
// listed, so this list does not exclude a file in /usr/share/myapp, yet isGeneralFolder still
// catches both, since they hold listed folders.
QStringList systemFolders()
{
    QStringList folders{QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev"),
                        QStringLiteral("/run"), QStringLiteral("/etc"), QStringLiteral("/var"),
                        QStringLiteral("/boot"),
                        QStringLiteral("/lib"), QStringLiteral("/lib64"), QStringLiteral("/lib32"),
                        QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64"),
                        QStringLiteral("/usr/lib32"), QStringLiteral("/usr/libexec"),
                        QStringLiteral("/usr/bin"), QStringLiteral("/usr/sbin"), QStringLiteral("/bin"),
                        QStringLiteral("/sbin"), QStringLiteral("/usr/local/lib"),
                        QStringLiteral("/usr/local/bin"), QStringLiteral("/usr/local/share/fonts")};
    // The shared data every desktop program reads.
    for (const char *name : {"fonts", "fontconfig", "icons", "locale", "X11", "mime", "glib-2.0",
                             "zoneinfo", "themes", "pixmaps", "alsa", "drirc.d", "i18n", "misc",
                             "terminfo", "glvnd", "egl", "vulkan", "libdrm", "sounds", "color",
                             "ca-certificates", "dbus-1", "applications", "xkeyboard-config-2",
                             "iso-codes", "gstreamer-1.0", "gtk-3.0", "gtk-2.0", "icu",
                             "mime-info", "gconv", "common-licenses", "doc"})
        folders << QStringLiteral("/usr/share/") + QLatin1String(name);
    return folders;
}

QStringList userFolders(const QString &home)
{
    QStringList folders;
    // Without a home the joined names would become folders of the root, such as /.config.
    if (home.isEmpty())
        return folders;
    for (const char *name : {".cache", ".config", ".local/share", ".local/state", ".fonts", ".icons", ".Xauthority", ".XCompose", ".pki",
                             ".gnupg", ".ssh"})
        folders << QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(name));
    return folders;
}

// path in its given and resolved forms, cleaned.
QStringList forms(const QString &path)
{
    // The resolved form is empty for a path that does not exist, so only the cleaned one is
    // compared then.
    QStringList all{QDir::cleanPath(path)};
    const QString resolved = QFileInfo(path).canonicalFilePath();
    if (!resolved.isEmpty() && !all.contains(resolved))
        all << resolved;
    return all;
}

bool isBelowOrAt(const QString &folder, const QString &path)
{
    // The added slash keeps /usr/lib from matching /usr/libfoo. The root already ends in a slash,
    // and a second one would match no cleaned path.
    return path == folder || (folder == QLatin1String("/") ? path.startsWith(folder)
                                                           : path.startsWith(folder + QLatin1Char('/')));
}

// Whether the owner alone may read the file (no read bit for the group or
// the others).
bool ownerAloneReads(const QString &file)
{
    // stat follows links, so the target's mode decides: 0600 gives true, 0640 false because of the
    // group's bit. A folder or a failed stat gives false.
    struct stat info;
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 && S_ISREG(info.st_mode)
        && (info.st_mode & (S_IRGRP | S_IROTH)) == 0;
}

// Whether a folder of Qt's (in any of its forms) lies inside folder and
// holds path: folder is then no reason to leave path out.
bool qtFolderInside(const QString &folder, const QStringList &qtForms, const QString &path)
{
    // Qt's folder must lie strictly inside: /usr/lib/qt6/plugins lifts /usr/lib for the files
    // below it, while a Qt folder equal to /usr/lib lifts nothing.
    for (const QString &qt : qtForms)
        if (qt != folder && isBelowOrAt(folder, qt) && isBelowOrAt(qt, path))
            return true;
    return false;
}

} // namespace

bool isSystemOrUserFile(const QString &file, const QString &home, const QString &qtFolder)
{
    const QStringList excluded = systemFolders() + userFolders(home);
    const QStringList qtForms = qtFolder.isEmpty() ? QStringList() : forms(qtFolder);
    // One match in either form is enough, so a link below Qt's folder that points into /etc is
    // still excluded through its resolved path.
    for (const QString &path : forms(file))
        for (const QString &folder : excluded)
            if (isBelowOrAt(folder, path) && !qtFolderInside(folder, qtForms, path))
                return true;
    return ownerAloneReads(file);
}

bool isGeneralFolder(const QString &folder, const QString &home)
{
    if (folder.isEmpty())
        return false;
    const QStringList excluded = systemFolders() + userFolders(home);
    QStringList holders{QStringLiteral("/home"), QStringLiteral("/opt"), QStringLiteral("/tmp"),
                        QStringLiteral("/usr/local/share")};
    if (!home.isEmpty())
        holders << QDir::cleanPath(home);
    for (const QString &path : forms(QDir::fromNativeSeparators(folder))) {
        // Both directions count: /usr is general because it holds /usr/lib, /etc/foo because it
        // lies below /etc.
        for (const QString &other : excluded)
            if (isBelowOrAt(path, other) || isBelowOrAt(other, path))
                return true;
        // Here only the holder itself and what lies above it count: /opt is general, /opt/Qt is
        // not, so a Qt installed there can still be its own.
        for (const QString &holder : holders)
            if (isBelowOrAt(path, holder))
                return true;
    }
    return false;
}

bool isQtOwnFolder(const QString &folder, const QString &home)
{
    // The check for empty has to stand here: isGeneralFolder answers false for an empty folder,
    // which the negation would turn into true.
    return !folder.isEmpty() && !isGeneralFolder(folder, home);
}
