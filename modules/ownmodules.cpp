/*
 * Decides by path alone whether a module belongs to a program, and checks the modules that do.
 * checkOwnModules collects the places of each executable in the list, then tries every unchecked
 * module of Other against them until one accepts it. In applyNeededByRules this runs after the
 * System side has settled and before checks spread along the needed-by edges, so a module checked
 * here brings what it needs.
 */
#include "ownmodules.h"

#include "classification.h"
#include "neededby.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

bool isOwnModule(const QString &module, const ProgramPlaces &places)
{
    if (places.folder.isEmpty() || module.isEmpty())
        return false;
    if (isInDirectory(places.folder, module))
        return true;
    // A run-path folder counts for the files directly in it, not for those in its subfolders,
    // unlike the isInDirectory tests.
    const QString moduleFolder = QDir::cleanPath(folderOf(module));
    for (const QString &folder : places.runPath)
        if (!folder.isEmpty() && QDir::cleanPath(folder) == moduleFolder)
            return true;
    if (!places.buildTree.isEmpty() && isInDirectory(places.buildTree, module))
        return true;
    if (places.name.isEmpty())
        return false;
    // <prefix>/lib/<name>/, <prefix>/lib64/<name>/ and <prefix>/lib/<arch>/<name>/.
    const QString prefix = QDir::cleanPath(places.folder + QStringLiteral("/.."));
    for (const QString &lib : {QStringLiteral("lib"), QStringLiteral("lib64")}) {
        const QString libFolder = QDir(prefix).filePath(lib);
        if (!isInDirectory(libFolder, module))
            continue;
        // For /usr/bin/foo, /usr/lib/foo/a.so gives "foo", "a.so" and matches at step 0;
        // /usr/lib/x86_64-linux-gnu/foo/a.so matches at step 1. The size tests demand a step after
        // the name, so a plain file /usr/lib/foo is not accepted.
        const QStringList steps = QDir(libFolder).relativeFilePath(module).split(QLatin1Char('/'));
        if (steps.size() >= 2 && steps[0] == places.name)
            return true;
        if (steps.size() >= 3 && steps[1] == places.name)
            return true;
    }
    return false;
}

void checkOwnModules(QVector<ModuleChoice> &modules)
{
    QVector<ProgramPlaces> places;
    for (const ModuleChoice &m : modules)
        if (m.executable)
            places.append(programPlaces(m.path));
    if (places.isEmpty())
        return;
    for (ModuleChoice &m : modules) {
        if (m.group != Other || m.checked || m.executable)
            continue;
        for (const ProgramPlaces &p : places) {
            if (isOwnModule(m.path, p)) {
                m.checked = true;
                break;
            }
        }
    }
}
