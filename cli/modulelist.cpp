/*
 * Turns the paths of a watched run into a sorted, checked module list, writes that list as JSON,
 * and prepares the environment values the run depends on. classifyModules files each path into a
 * group, lets the needed-by rules adjust the selection over the whole list, then regroups the rows
 * in groupOrder. Its result feeds modulePaths and modulesToJson. The functions share no state;
 * what they need comes in as arguments.
 */
#include "modulelist.h"

#include "nativestring.h"
#include "neededby.h"
#include "options.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iterator>

QVector<ClassifiedModule> classifyModules(const QStringList &paths, const QtFolders &folders,
                                          const QString &systemRoot,
                                          const QList<ModuleGroup> &checkGroups,
                                          const QStringList &executables)
{
    // The kernel names modules by their real paths.
    QSet<QString> deployed;
    // Both spellings are kept, the path as given and the resolved one, so a module matches under
    // either. A file that does not exist resolves to an empty string, which is left out.
    for (const QString &executable : executables) {
        deployed.insert(executable);
        const QString resolved = QFileInfo(executable).canonicalFilePath();
        if (!resolved.isEmpty())
            deployed.insert(resolved);
    }
    QVector<ModuleChoice> choices;
    choices.reserve(paths.size() + executables.size());
    for (const QString &path : paths) {
        const ModuleGroup group = classifyModule(path, folders, systemRoot);
        const bool checked = group == Bin || group == Plugins || group == Qml
            || checkGroups.contains(group)
            || isCheckedByDefault(path);
        // The last field marks the row as a deployed executable, which the rules use as a starting
        // point.
        choices.append(ModuleChoice{path, group, checked, deployed.contains(path)});
    }
    // What a deployed executable needs is checked even when its own row is
    // not in the list (started through a link, its real file was taken for
    // another program of the run): it is a starting point of the rules for
    // as long as they run.
    const int listed = choices.size();
    const QSet<QString> given(paths.begin(), paths.end());
    for (const QString &executable : executables) {
        const QString resolved = QFileInfo(executable).canonicalFilePath();
        // Skips an executable that can not be resolved or that already has a row under either
        // spelling, so it is not entered twice.
        if (resolved.isEmpty() || given.contains(executable) || given.contains(resolved))
            continue;
        choices.append(ModuleChoice{resolved, Other, false, true});
    }
    applyNeededByRules(choices);
    // Drops the helper rows again. They were appended after the first listed rows, so cutting back
    // to that count works only while the rules leave the rows in order.
    choices.resize(listed);
    // One bucket per group, indexed by the enum value: each ModuleGroup must be in groupOrder and
    // have a value below its size, or its modules would be lost or land outside the array.
    // Appending in turn keeps the given order within a group. The groups of checkGroups are
    // checked once more here, whatever the rules decided.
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

QByteArray modulesToJson(const QVector<ClassifiedModule> &modules, const QString &executable,
                         const QString &destinationRoot, const QHash<QString, QString> &targets)
{
    QJsonArray list;
    for (const ClassifiedModule &m : modules) {
        // An unchecked module gets null even if targets has an entry for it, and so does a checked
        // one without an entry.
        const QString target = m.checked ? targets.value(m.path) : QString();
        list.append(QJsonObject{{QStringLiteral("group"), groupName(m.group)},
                                {QStringLiteral("path"), QDir::toNativeSeparators(m.path)},
                                {QStringLiteral("checked"), m.checked},
                                {QStringLiteral("target"),
                                 target.isEmpty() ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(QDir::toNativeSeparators(target))}});
    }
    const QJsonObject root{{QStringLiteral("executable"), QDir::toNativeSeparators(executable)},
                           {QStringLiteral("destination"), QDir::toNativeSeparators(destinationRoot)},
                           {QStringLiteral("modules"), list}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

QString systemRootFor(const QProcessEnvironment &environment)
{
    const QString name = QStringLiteral("SYSTEMROOT");
#ifdef Q_OS_WIN
    return environment.value(name);
#else
    // A variable that is set but empty still counts as set, so the C library's folder is used only
    // when SYSTEMROOT is absent.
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
    // Empty parts are dropped because the Linux loader reads an empty element as the current
    // folder. With "/a::/b" and the bin folder /qt/lib the result is "/a:/b:/qt/lib".
    QStringList folders = environment.value(name).split(separator, Qt::SkipEmptyParts);
    if (!binFolder.isEmpty())
        folders << binFolder;
    // With nothing to list, the variable is removed rather than set to an empty string.
    if (folders.isEmpty())
        environment.remove(name);
    else
        environment.insert(name, folders.join(separator));
    return environment;
}
