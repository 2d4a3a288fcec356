#include "pluginneeds.h"
#include "peimports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

QStringList loaderFolders()
{
    return {};
}

// The DLL names of the import table (delay-loaded ones are loaded when
// called, and a plugin runs without them until then).
bool readLibraryNeeds(const QString &module, QStringList &needs)
{
    PeImports table;
    if (!readPeImports(module, table))
        return false;
    for (const QByteArray &name : table.imports)
        needs << QString::fromLatin1(name);
    return true;
}

QStringList libraryNames(const QString &module)
{
    return {libraryKey(QFileInfo(module).fileName())};
}

QString libraryKey(const QString &name)
{
    return name.toLower();
}

bool providedBySystem(const QString &name, const QString &systemRoot)
{
    // The API sets are no files: the loader maps them to its own DLLs.
    if (name.startsWith(QLatin1String("api-ms-"), Qt::CaseInsensitive)
        || name.startsWith(QLatin1String("ext-ms-"), Qt::CaseInsensitive))
        return true;
    if (systemRoot.isEmpty())
        return false;
    const QDir root(QDir::fromNativeSeparators(systemRoot));
    return QFileInfo::exists(root.filePath(QStringLiteral("System32/") + name))
        || QFileInfo::exists(root.filePath(name));
}
