/*
 * Decides whether a program is deployed flat or as an install prefix, and works out where its own
 * files go. programPrefix takes the prefix from the executable's path and ownPrefixTarget maps a
 * file below it to a relative place, empty when the file is not the program's own. chooseLayout
 * and ownPrefixFiles both ask ownPrefixTarget, so the choice of layout and the list of files
 * follow one rule. deployedRootOf goes the other way, from a deployed program's folder back to the
 * root.
 */
#include "prefixlayout.h"

#include "classification.h"

#include <QDir>
#include <QFileInfo>

QString layoutName(FolderLayout layout)
{
    return layout == FolderLayout::Prefix ? QStringLiteral("prefix") : QStringLiteral("flat");
}

// An unknown or empty name leaves layout as the caller set it. Case counts: "Prefix" is refused.
bool layoutFromName(const QString &name, FolderLayout &layout)
{
    if (name == QLatin1String("flat"))
        layout = FolderLayout::Flat;
    else if (name == QLatin1String("prefix"))
        layout = FolderLayout::Prefix;
    else
        return false;
    return true;
}

QString programPrefix(const QString &executable)
{
    // Links are not resolved: an executable started as /usr/bin/app has the prefix /usr, even when
    // that path is a link into /opt.
    const QString folder = QFileInfo(QDir::cleanPath(executable)).absolutePath();
    if (QFileInfo(folder).fileName() != QLatin1String("bin"))
        return {};
    const QString prefix = QFileInfo(folder).absolutePath();
    return prefix == folder ? QString() : prefix;
}

QString ownPrefixTarget(const QString &executable, const QString &file)
{
    const QString prefix = programPrefix(executable);
    const QString name = QFileInfo(executable).fileName();
    // An empty name must stop here, as every folder starts with it in the test below.
    if (prefix.isEmpty() || name.isEmpty() || !isInDirectory(prefix, file))
        return {};
    const QString relative = QDir(prefix).relativeFilePath(QDir::cleanPath(file));
    const QStringList steps = relative.split(QLatin1Char('/'));
    // Three steps are the least that hold a top folder, a folder of the program's own and a file;
    // a ".." would lead out of the destination.
    if (steps.size() < 3 || steps.contains(QStringLiteral("..")))
        return {};
    // Below share the name must match in full: for app, share/app/a.txt is taken,
    // share/app-data/a.txt is not.
    if (steps[0] == QLatin1String("share"))
        return steps[1] == name ? relative : QString();
    if (!steps[0].startsWith(QLatin1String("lib")))
        return {};
    // A folder of the program's own somewhere below lib*, not the file
    // itself: NAME, or NAME and a word of its own (kritaplugins, app-5).
    for (int i = 1; i + 1 < steps.size(); ++i) {
        // For krita, lib/x86_64-linux-gnu/kritaplugins/a.so matches at i = 2, while
        // lib/qt5/krita.so does not, since the loop ends before the file's own step.
        const QString &step = steps[i];
        if (!step.startsWith(name))
            continue;
        // What follows the name tells a variant from another program: app-5 leaves "-5" and is
        // taken, apple leaves "le" and is not. The empty rest is tested first because front()
        // needs a character.
        const QString rest = step.mid(name.size());
        if (rest.isEmpty() || rest == QLatin1String("plugins") || rest.front() == QLatin1Char('-')
            || rest.front() == QLatin1Char('_') || rest.front() == QLatin1Char('.')
            || rest.front().isDigit())
            return relative;
    }
    return {};
}

QStringList systemDataFolders()
{
    const QString dirs = QString::fromLocal8Bit(qgetenv("XDG_DATA_DIRS"));
    QStringList folders;
    // An unset and an empty variable both give the default. Relative entries are dropped, and with
    // them the empty ones that "::" leaves.
    for (const QString &dir :
         (dirs.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : dirs).split(QLatin1Char(':')))
        if (QDir::isAbsolutePath(dir))
            folders << QDir::cleanPath(dir);
    return folders;
}

namespace {

// Whether the program may have found file by a search of its own rather
// than beside its executable (see chooseLayout).
bool foundOtherwise(const QString &prefix, const QString &file, const QStringList &qtFolders,
                    const QStringList &searchedData)
{
    for (const QString &folder : qtFolders)
        if (isInDirectory(folder, file))
            return true;
    const QString share = QDir(prefix).filePath(QStringLiteral("share"));
    if (!isInDirectory(share, file))
        return false;
    // This applies when PREFIX/share itself is searched: with the prefix /usr and the default
    // folders, /usr/share/app/a.txt is no reason for the prefix layout.
    for (const QString &folder : searchedData)
        if (QDir(folder) == QDir(share))
            return true;
    return false;
}

} // namespace

LayoutChoice chooseLayout(LayoutRequest request, const QString &executable,
                          const QStringList &openedFiles, const QString &destination,
                          const QStringList &qtFolders, const QStringList &searchedData)
{
    LayoutChoice choice;
    // An explicit request is returned before the system or the destination is looked at, and
    // without a line.
    if (request != LayoutRequest::Chosen) {
        choice.layout = request == LayoutRequest::Prefix ? FolderLayout::Prefix : FolderLayout::Flat;
        return choice;
    }
    const QString prefix = programPrefix(executable);
    if (prefix.isEmpty() || !prefixLayoutSupported())
        return choice;
    const QDir there(destination);
    if (there == QDir(QFileInfo(executable).absolutePath()) || there == QDir(prefix))
        return choice;
    // The first file that counts decides, and the line names it alone. A file foundOtherwise
    // discards here can still be placed by ownPrefixFiles, which does not ask it.
    for (const QString &file : openedFiles) {
        const QString target = ownPrefixTarget(executable, file);
        if (target.isEmpty() || foundOtherwise(prefix, file, qtFolders, searchedData))
            continue;
        choice.layout = FolderLayout::Prefix;
        choice.line = QStringLiteral("layout prefix chosen: ") + QDir::toNativeSeparators(executable)
            + QStringLiteral(" read ") + QDir::toNativeSeparators(file)
            + QStringLiteral(", its own, below its prefix ") + QDir::toNativeSeparators(prefix)
            + QStringLiteral(": deployed as bin/") + QFileInfo(executable).fileName()
            + QStringLiteral(", lib/, plugins/, ") + target.section(QLatin1Char('/'), 0, 1)
            + QStringLiteral("/ below the destination (--layout flat: not)");
        return choice;
    }
    return choice;
}

QVector<ExtraFile> ownPrefixFiles(const QString &executable, const QStringList &opened,
                                  const QSet<QString> &mapped)
{
    QVector<ExtraFile> files;
    for (const QString &file : opened) {
        // The lookup in mapped is by exact spelling, so both lists must write paths alike. Folders
        // and files gone since the run are dropped by isFile.
        if (mapped.contains(file) || !QFileInfo(file).isFile())
            continue;
        const QString target = ownPrefixTarget(executable, file);
        if (!target.isEmpty())
            files.append({file, target, false});
    }
    return files;
}

QString deployedRootOf(const QString &programFolder, const QString &qtConfPrefix,
                       const QString &listLayout)
{
    const QString folder = QDir::cleanPath(programFolder);
    const QString parent = QFileInfo(folder).absolutePath();
    if (QFileInfo(folder).fileName() != QLatin1String("bin") || parent == folder)
        return folder;
    if (listLayout == QLatin1String("prefix"))
        return parent;
    // A list's layout outranks qt.conf. Without one, /srv/app/bin gives /srv/app when the Prefix
    // is /srv/app, but stays itself when the Prefix is /srv/app/bin.
    if (!listLayout.isEmpty() || qtConfPrefix.isEmpty())
        return folder;
    return QDir(QDir::cleanPath(qtConfPrefix)) == QDir(parent) ? parent : folder;
}

QString belowFolder(const QString &folder, const QString &relative)
{
    return folder.isEmpty() ? relative : folder + QLatin1Char('/') + relative;
}
