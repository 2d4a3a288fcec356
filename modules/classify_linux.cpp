// The groups on Linux.
//
// The kernel names every module by its real path, links resolved, so the
// bin and plugins fields are compared both as typed and resolved. A module
// under both folders belongs to the deeper one (the distribution's plugins
// lie inside its library folder). The base system, the libraries that must
// come from the machine that runs the program, is System wherever it lies
// and is tested first; the rest that lies under neither folder is Other.

#include "classification.h"
#include "elfdynamic.h"
#include "platform.h"
#include "qtfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace {

// The base system: the libraries every Linux desktop provides and that a
// program must take from the machine it runs on, because they have to match
// its loader (the C library family), its kernel drivers and display server
// (OpenGL, EGL, DRM, GBM, the Mesa drivers, X11 and xcb) or its sound and
// font set-up. Taken from the exclusion list that Linux application
// packaging uses for the same purpose (AppImage's "excludelist"). A name is a
// soname, and also matches file names that add version numbers to it
// (libX11.so.6.4.0); a trailing "*" matches any rest, a leading "*" any start.
const char *const baseSystem[] = {
    // The C library and its loader.
    "ld-linux*", "libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1",
    "libresolv.so.2", "libutil.so.1", "libanl.so.1", "libmvec.so.1", "libnss_*",
    "libthread_db.so.1", "libBrokenLocale.so.1", "libcidn.so.1", "libnsl.so.1",
    // OpenGL, EGL and GLX through the vendor-neutral dispatch, the vendors'
    // own parts, DRM, GBM and the Mesa drivers.
    "libGL.so.1", "libEGL.so.1", "libGLX.so.0", "libGLdispatch.so.0", "libOpenGL.so.0",
    "libGLESv1_CM.so.1", "libGLESv2.so.2", "libGLX_*", "libEGL_*", "libglapi.so.0",
    "libdrm.so.2", "libgbm.so.1", "*_dri.so",
    // The display server's client libraries.
    "libX11.so.6", "libX11-xcb.so.1", "libxcb.so.1", "libxcb-dri2.so.0", "libxcb-dri3.so.0",
    "libwayland-client.so.0",
    // Sound, fonts and text, and the rest of the list.
    "libasound.so.2", "libjack.so.0", "libpipewire-0.3.so.0", "libfontconfig.so.1",
    "libfreetype.so.6", "libharfbuzz.so.0", "libfribidi.so.0", "libthai.so.0", "libz.so.1",
    "libexpat.so.1", "libuuid.so.1", "libICE.so.6", "libSM.so.6", "libgpg-error.so.0",
    "libusb-1.0.so.0", "libcom_err.so.2", "libp11-kit.so.0", "libgmp.so.10",
};

// The compiler's run-time libraries: base system where the system's own
// copies lie, otherwise a toolchain of the program's own, checked.
const char *const compilerRuntime[] = {"libstdc++.so.6", "libgcc_s.so.1"};

// True when name is the soname entry, or the soname followed by ".N...".
bool matchesEntry(const QString &name, const QLatin1String &entry)
{
    if (entry.endsWith(QLatin1Char('*')))
        return name.startsWith(entry.left(entry.size() - 1));
    if (entry.startsWith(QLatin1Char('*')))
        return name.endsWith(entry.mid(1));
    if (!name.startsWith(entry))
        return false;
    if (name.size() == entry.size())
        return true;
    return name.at(entry.size()) == QLatin1Char('.') && name.size() > entry.size() + 1
           && name.at(entry.size() + 1).isDigit();
}

template<std::size_t N>
bool inTable(const QString &name, const char *const (&table)[N])
{
    for (const char *entry : table)
        if (matchesEntry(name, QLatin1String(entry)))
            return true;
    return false;
}

// Matched by file name, then by the soname the file carries.
template<std::size_t N>
bool namedIn(const QString &path, const char *const (&table)[N])
{
    if (inTable(QFileInfo(path).fileName(), table))
        return true;
    const QString soname = elfSoname(path);
    return !soname.isEmpty() && inTable(soname, table);
}

QString withSeparator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The folders of the system's own libraries: the one of the C library and
// the loader's default ones, resolved.
const QStringList &systemLibraryFolders()
{
    static const QStringList folders = [] {
        QStringList all;
        QStringList candidates{QString::fromLocal8Bit(systemLibraryDirectory().c_str())};
        candidates << QStringLiteral("/lib") << QStringLiteral("/lib64")
                   << QStringLiteral("/usr/lib") << QStringLiteral("/usr/lib64");
        for (const QString &c : candidates) {
            if (c.isEmpty())
                continue;
            const QString resolved = QFileInfo(c).canonicalFilePath();
            for (const QString &f : {c, resolved})
                if (!f.isEmpty() && !all.contains(withSeparator(f)))
                    all << withSeparator(f);
        }
        return all;
    }();
    return folders;
}

bool inSystemLibraryFolder(const QString &path)
{
    for (const QString &folder : systemLibraryFolders())
        if (path.startsWith(folder))
            return true;
    return false;
}

bool isBaseSystem(const QString &path)
{
    if (namedIn(path, baseSystem))
        return true;
    return inSystemLibraryFolder(path) && namedIn(path, compilerRuntime);
}

} // namespace

ModuleGroup classifyModule(const QString &path, const QtFolders &folders, const QString &)
{
    if (isBaseSystem(path))
        return System;
    const int bin = depthBelow(folders.binForms, path);
    const int plugins = depthBelow(folders.pluginsForms, path);
    const int qml = depthBelow(folders.qmlForms, path);
    if (bin == 0 && plugins == 0 && qml == 0)
        return Other;
    // Folders that do not nest: bin first, then plugins, as everywhere.
    if (qml > bin && qml > plugins)
        return Qml;
    return plugins > bin ? Plugins : Bin;
}

bool isCheckedByDefault(const QString &path)
{
    if (isMysqlLibrary(path))
        return true;
    return !inSystemLibraryFolder(path) && namedIn(path, compilerRuntime);
}
