// The system's and the user's folders on Windows: the Windows folder, the
// user's application data, and the folders that hold many vendors' programs.

#include "folderkinds.h"
#include "pathcompare.h"

#include <QDir>
#include <QStringList>

namespace {

// isBelowOrAt compares whole path steps by "/", so both of its arguments must have come through
// here; comparablePath alone would leave backslashes.
QString comparable(const QString &path)
{
    // The system's form, then "/" separators again.
    return QDir::fromNativeSeparators(
        comparablePath(QDir::cleanPath(QDir::fromNativeSeparators(path))));
}

QStringList variables(std::initializer_list<const char *> names)
{
    QStringList folders;
    for (const char *name : names) {
        const QString value = qEnvironmentVariable(name);
        // An unset variable reads as an empty string and adds no folder.
        if (!value.isEmpty())
            folders << comparable(value);
    }
    return folders;
}

QStringList excludedFolders(const QString &home)
{
    QStringList folders = variables({"SystemRoot", "APPDATA", "LOCALAPPDATA"});
    if (!home.isEmpty())
        folders << comparable(home + QStringLiteral("/AppData"));
    return folders;
}

bool isBelowOrAt(const QString &folder, const QString &path)
{
    // The closing "/" keeps "c:/windows" from covering "c:/windowsold"; a drive root such as "c:/"
    // already has one, and a second would match nothing.
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path == folder || path.startsWith(base);
}

} // namespace

bool isSystemOrUserFile(const QString &file, const QString &home, const QString &qtFolder)
{
    const QString path = comparable(file);
    const QString qt = qtFolder.isEmpty() ? QString() : comparable(qtFolder);
    // A Qt installed strictly below an excluded folder is exempt with its files: with Qt in
    // AppData/Local/Qt, its bin folder passes while AppData/Local/Temp does not. A Qt folder equal
    // to the excluded folder exempts nothing from it.
    for (const QString &folder : excludedFolders(home))
        if (isBelowOrAt(folder, path)
            && !(!qt.isEmpty() && qt != folder && isBelowOrAt(folder, qt) && isBelowOrAt(qt, path)))
            return true;
    return false;
}

bool isGeneralFolder(const QString &folder, const QString &home)
{
    if (folder.isEmpty())
        return false;
    const QString path = comparable(folder);
    if (path.size() <= 3) // a drive's root
        return true;
    QStringList general = excludedFolders(home)
        + variables({"ProgramFiles", "ProgramFiles(x86)", "ProgramData", "USERPROFILE", "PUBLIC"});
    if (!home.isEmpty())
        general << comparable(home);
    // The arguments are turned round from isSystemOrUserFile: a folder is general when it is or
    // contains a listed one. "c:/users" is, through the profile below it; a vendor's folder inside
    // Program Files is not.
    for (const QString &g : general)
        if (isBelowOrAt(path, g))
            return true;
    return false;
}

bool isQtOwnFolder(const QString &folder, const QString &home)
{
    // Empty needs its own test, since isGeneralFolder answers false for it.
    return !folder.isEmpty() && !isGeneralFolder(folder, home);
}
