/*
 * Finds absolute paths built into a program's files, by searching their bytes for the path of a
 * plugin folder or a helper, and words each find as a line. Both searches take the first holder
 * that matches and leave out holders lying in the folder concerned.
 */
#include "fixedpaths.h"

#include "classification.h"
#include "ownmodules.h"
#include "subfolderhosts.h"

#include <QFile>
#include <QFileInfo>

QVector<FixedPathUse> pluginsByFixedPath(const QStringList &loadedItself,
                                         const QStringList &holders,
                                         const QStringList &loaderFolders)
{
    QVector<FixedPathUse> uses;
    QStringList seen;
    for (const QString &module : loadedItself) {
        if (!QFileInfo(module).isAbsolute() || !QFileInfo(module).isFile())
            continue;
        const QString folder = QFileInfo(module).absolutePath();
        if (seen.contains(folder) || loaderFolders.contains(folder))
            continue;
        // Noted before the holders are searched, so a folder that none of them names is not
        // searched for again with its next module.
        seen << folder;
        const QByteArray path = QFile::encodeName(folder);
        // The closing slash or NUL keeps /usr/lib/foo from matching inside /usr/lib/foobar. The
        // NUL needs a sized QByteArray, as a plain "\0" literal would append nothing.
        const QList<QByteArray> texts{path + '/', path + QByteArray(1, '\0')};
        for (const QString &holder : holders) {
            // A run-path names the folder too, and is rewritten for the folder.
            if (isInDirectory(folder, holder) || programPlaces(holder).runPath.contains(folder)
                || !fileNamesAny(holder, texts))
                continue;
            uses.append({holder, folder});
            break;
        }
    }
    return uses;
}

QString fixedPathLine(const FixedPathUse &use)
{
    return use.holder + QStringLiteral(" loads its plugins from ") + use.folder
        + QStringLiteral(" by a fixed path: the folder's copies are not used");
}

QVector<FixedHelperStart> helpersByFixedPath(const QStringList &helpers, const QStringList &holders)
{
    QVector<FixedHelperStart> starts;
    QStringList seen;
    for (const QString &helper : helpers) {
        if (seen.contains(helper) || !QFileInfo(helper).isAbsolute())
            continue;
        seen << helper;
        const QString folder = QFileInfo(helper).absolutePath();
        // A helper is a file, so only the NUL ends its path: /usr/lib/x/run does not match
        // /usr/lib/x/run2.
        const QList<QByteArray> texts{QFile::encodeName(helper) + QByteArray(1, '\0')};
        for (const QString &holder : holders) {
            if (isInDirectory(folder, holder) || !fileNamesAny(holder, texts))
                continue;
            starts.append({holder, helper});
            break;
        }
    }
    return starts;
}

QString fixedHelperLine(const FixedHelperStart &start)
{
    return start.holder + QStringLiteral(" starts ") + start.helper
        + QStringLiteral(" by a fixed path: the folder's copy is not used");
}
