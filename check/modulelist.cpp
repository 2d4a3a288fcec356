/*
 * Sorts module paths into groups with a check mark each, and works out the system folder and the
 * environment for a started program. classifyModules first judges each path by itself, then lets
 * applyNeededByRules work on the whole list, and only after that files the rows by group, so the
 * rules see the rows in the order given.
 */
#include "modulelist.h"

#include "nativestring.h"
#include "neededby.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <iterator>

QVector<ClassifiedModule> classifyModules(const QStringList &paths, const QtFolders &folders,
                                          const QString &systemRoot,
                                          const QList<ModuleGroup> &checkGroups,
                                          const QStringList &executables,
                                          const QStringList &deployed)
{
    // The kernel names modules by their real paths.
    QSet<QString> programs;
    for (const QString &executable : executables) {
        programs.insert(executable);
        const QString resolved = QFileInfo(executable).canonicalFilePath();
        if (!resolved.isEmpty())
            programs.insert(resolved);
    }
    const QSet<QString> there(deployed.cbegin(), deployed.cend());
    QVector<ModuleChoice> choices;
    choices.reserve(paths.size() + executables.size());
    for (const QString &path : paths) {
        const ModuleGroup group = classifyModule(path, folders, systemRoot);
        const bool checked = group == Bin || group == Plugins || group == Qml
            || checkGroups.contains(group)
            || isCheckedByDefault(path) || there.contains(path);
        choices.append(ModuleChoice{path, group, checked, programs.contains(path)});
    }
    // What a deployed executable needs is checked even when its own row is
    // not in the list (started through a link, its real file was taken for
    // another program of the run): it is a starting point of the rules for
    // as long as they run.
    const int listed = choices.size();
    const QSet<QString> given(paths.begin(), paths.end());
    for (const QString &executable : executables) {
        const QString resolved = QFileInfo(executable).canonicalFilePath();
        // The resolved path is empty for a file that does not exist, which then gives no starting
        // point. An executable listed under either spelling already has a row marked as a program.
        if (resolved.isEmpty() || given.contains(executable) || given.contains(resolved))
            continue;
        choices.append(ModuleChoice{resolved, Other, false, true});
    }
    applyNeededByRules(choices);
    // The rows added for unlisted executables lie behind the listed ones, so cutting back to
    // listed drops just those. This has to wait until the rules have run, as they start from these
    // rows.
    choices.resize(listed);
    // The group's value is the index here, so groupOrder needs an entry for each group a module
    // can get. Appending keeps the given order within a group.
    QVector<ClassifiedModule> groups[std::size(groupOrder)];
    for (const ModuleChoice &c : choices)
        groups[c.group].append(
            ClassifiedModule{c.path, c.group, c.checked || checkGroups.contains(c.group)});
    QVector<ClassifiedModule> all;
    all.reserve(paths.size());
    for (ModuleGroup group : groupOrder)
        all += groups[group];
    return all;
}

QStringList modulePaths(const QVector<ClassifiedModule> &modules)
{
    QStringList paths;
    paths.reserve(modules.size());
    for (const ClassifiedModule &m : modules)
        paths << m.path;
    return paths;
}

QString systemRootFor(const QProcessEnvironment &environment)
{
    const QString name = QStringLiteral("SYSTEMROOT");
#ifdef Q_OS_WIN
    return environment.value(name);
#else
    // A variable that is set but empty counts as set and gives an empty root; only an absent one
    // leads to the C library's folder.
    return environment.contains(name) ? environment.value(name)
                                      : fromNative(systemLibraryDirectory());
#endif
}

QProcessEnvironment programEnvironment(QProcessEnvironment environment, const QString &binFolder)
{
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("PATH");
    const QChar separator = QLatin1Char(';');
#else
    const QString name = QStringLiteral("LD_LIBRARY_PATH");
    const QChar separator = QLatin1Char(':');
#endif
    // The dynamic linker takes an empty element for the current folder, so empty parts are
    // dropped: "/a::/b" with the bin folder /q becomes "/a:/b:/q".
    QStringList folders = environment.value(name).split(separator, Qt::SkipEmptyParts);
    if (!binFolder.isEmpty())
        folders << binFolder;
    if (folders.isEmpty())
        environment.remove(name);
    else
        environment.insert(name, folders.join(separator));
    return environment;
}
