// Linux: a program's places from its ELF run-path.

#include "elfdynamic.h"
#include "ownmodules.h"

#include <QDir>
#include <QFileInfo>

ProgramPlaces programPlaces(const QString &executable)
{
    ProgramPlaces places;
    const QFileInfo file(executable);
    places.folder = file.absolutePath();
    places.name = file.fileName();
    ElfDynamic dynamic;
    if (readElfDynamic(executable, dynamic)) {
        // The loader ignores DT_RPATH when DT_RUNPATH is present, so the two are never joined.
        const QString path = dynamic.hasRunpath ? dynamic.runpath : dynamic.rpath;
        for (QString folder : path.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
            // For /opt/app/bin/foo, "$ORIGIN/../lib" becomes /opt/app/bin/../lib and is stored as
            // /opt/app/lib. Entries still relative after this are dropped.
            folder.replace(QLatin1String("${ORIGIN}"), places.folder);
            folder.replace(QLatin1String("$ORIGIN"), places.folder);
            if (QDir::isAbsolutePath(folder))
                places.runPath << QDir::cleanPath(folder);
        }
    }
    // Starts at the executable's own folder and stops at the first hit; the root itself is not
    // tested.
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
