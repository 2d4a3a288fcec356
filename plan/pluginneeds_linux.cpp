/*
 * Answers for Linux what a module needs, which names it is found by and whether the system
 * provides a name. Needs and sonames come from the ELF file, and system libraries are looked for
 * on disk in one list of folders, built at the first call and kept.
 */
#include "pluginneeds.h"

#include "elfdynamic.h"
#include "nativestring.h"
#include "platform.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The folders the loader searches by default, with the one of the C library
// this program loaded, each as given and resolved.
const QStringList &systemFolders()
{
    static const QStringList folders = [] {
        QStringList all;
        for (const QString &folder :
             {fromNative(systemLibraryDirectory()), QStringLiteral("/lib"), QStringLiteral("/lib64"),
              QStringLiteral("/usr/lib"), QStringLiteral("/usr/lib64")}) {
            if (folder.isEmpty())
                continue;
            // On a system where /lib links to /usr/lib, "/lib/" and "/usr/lib/" both come from the
            // first, and the later /usr/lib adds nothing.
            for (const QString &form : {folder, QFileInfo(folder).canonicalFilePath()})
                if (!form.isEmpty() && !all.contains(form + QLatin1Char('/')))
                    all << form + QLatin1Char('/');
        }
        return all;
    }();
    return folders;
}

} // namespace

QStringList loaderFolders()
{
    QStringList folders;
    // Takes off the slash that systemFolders keeps for joining a name.
    for (const QString &folder : systemFolders())
        folders << folder.chopped(1);
    return folders;
}

bool readLibraryNeeds(const QString &module, QStringList &needs)
{
    ElfDynamic dynamic;
    if (!readElfDynamic(module, dynamic))
        return false;
    // Appends without clearing: NeedsResolver passes its work list here and relies on that.
    for (const QByteArray &name : dynamic.needed)
        needs << QFile::decodeName(name);
    return true;
}

QStringList libraryNames(const QString &module)
{
    QStringList names{QFileInfo(module).fileName()};
    const QString soname = elfSoname(module);
    // A file libx.so.1.2 with the soname libx.so.1 gives both names.
    if (!soname.isEmpty() && soname != names.first())
        names << soname;
    return names;
}

QString libraryKey(const QString &name)
{
    return name;
}

bool providedBySystem(const QString &name, const QString &)
{
    // The loader takes a name with a slash as a path and does not search for it.
    if (name.contains(QLatin1Char('/')))
        return QFileInfo::exists(name);
    for (const QString &folder : systemFolders())
        if (QFileInfo::exists(folder + name))
            return true;
    return false;
}
