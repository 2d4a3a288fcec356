// Windows: a program has no run-path; its own places are its folder, its
// prefix's library folders and its build tree.

#include "ownmodules.h"

#include <QDir>
#include <QFileInfo>

ProgramPlaces programPlaces(const QString &executable)
{
    ProgramPlaces places;
    const QFileInfo file(executable);
    places.folder = file.absolutePath();
    places.name = file.completeBaseName();
    for (QDir up(places.folder); !up.isRoot(); ) {
        if (QFileInfo::exists(up.filePath(QStringLiteral("CMakeCache.txt")))) {
            places.buildTree = up.absolutePath();
            break;
        }
        if (!up.cdUp())
            break;
    }
    return places;
}
