#include "plan.h"

#include "prefixlayout.h"

#include "binsubfolders.h"
#include "deploy.h"
#include "nativestring.h"
#include "pathcompare.h"
#include "otherprograms.h"
#include "platform.h"
#include "pluginsbymodule.h"
#include "pluginfolders.h"
#include "pluginneeds.h"
#include "qmlmodules.h"
#include "qtdatafiles.h"
#include "readfiles.h"
#include "readplugins.h"
#include "fixedpaths.h"
#include "pluginneeds.h"
#include "neededlibraries.h"
#include "rootnames.h"
#include "subfolderhosts.h"
#include "webenginefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Where a checked module lands below the root.
QString moduleTarget(const ClassifiedModule &m, const QtFolders &folders, const QString &root,
                     const QString &pluginsBelow = QString(), const QString &libBelow = QString())
{
    const QString name = deployedFileName(m.path);
    if (m.group == Qml) {
        const QString folder = qmlTargetFolder(m.path, folders, root);
        return folder.isEmpty() ? QString()
                                : QDir(root).relativeFilePath(folder + QLatin1Char('/') + name);
    }
    if (m.group == Plugins) {
        const QString sub = pluginSubPath(m.path, folders.plugins);
        if (isPluginSubPathInside(sub))
            return (pluginsBelow.isEmpty() ? QString() : pluginsBelow + QLatin1Char('/')) + sub
                + QLatin1Char('/') + name;
    }
    return belowFolder(libBelow, name);
}

// The path of file relative to the first of forms it lies below, empty
// for none.
QString relativeToForms(const QStringList &forms, const QString &file)
{
    for (const QString &form : forms)
        if (isInDirectory(form, file))
            return QDir(form).relativeFilePath(file);
    return {};
}

// The names of the files at the top of the flat folder: the program and
// its helpers beside it.
QStringList rootFileNames(const DeploymentPlan &plan)
{
    QStringList names{QFileInfo(plan.executable).fileName()};
    for (const ExtraFile &file : plan.extra)
        if (file.executable && topFolder(file.target).isEmpty())
            names << QFileInfo(file.target).fileName();
    return names;
}

// A program named like a folder of the layout moves the plugins and the
// bin folder's kept sub-folders below folders of their own.
void keepProgramNames(DeploymentPlan &plan, const QVector<ExtraFile> &kept, const QString &root)
{
    if (plan.layout == FolderLayout::Prefix) {
        // Plugins below plugins/, what lies below the bin folder below lib/
        // beside the libraries, the program's helpers beside it in bin/.
        plan.pluginsBelow = QStringLiteral("plugins");
        for (ExtraFile &file : plan.extra) {
            if (file.executable) {
                if (topFolder(file.target).isEmpty())
                    file.target = belowFolder(plan.binBelow, file.target);
                continue;
            }
            // Each keeps its place relative to the folder it came from.
            const QString target = QDir::cleanPath(file.target);
            const QString belowPlugins = relativeToForms(plan.folders.pluginsForms, file.source);
            // The program's own folder below the bin folder keeps its place
            // below the prefix (lib/x86_64-linux-gnu/NAME/), where the
            // program looks for it relative to itself.
            const QString own = ownPrefixTarget(plan.executable, file.source);
            if (!belowPlugins.isEmpty() && target == belowPlugins)
                file.target = belowFolder(plan.pluginsBelow, target);
            else if (target == relativeToForms(plan.folders.binForms, file.source))
                file.target = own.isEmpty() ? belowFolder(plan.libBelow, target) : own;
        }
        return;
    }
    const QStringList rootFiles = rootFileNames(plan);
    QStringList pluginFolders, keptFolders;
    for (const ClassifiedModule &m : plan.modulesToCopy)
        if (m.checked && m.group == Plugins)
            pluginFolders << topFolder(moduleTarget(m, plan.folders, root));
    QSet<QString> keptSources;
    for (const ExtraFile &file : kept) {
        keptFolders << topFolder(file.target);
        keptSources.insert(file.source);
    }
    // The files read below the plugins folder (plugins read, not loaded;
    // their data) keep their places beside the plugins.
    const auto belowPlugins = [&](const ExtraFile &file) {
        if (file.executable || keptSources.contains(file.source) || topFolder(file.target).isEmpty())
            return false;
        for (const QString &form : plan.folders.pluginsForms)
            if (isInDirectory(form, file.source))
                return true;
        return false;
    };
    for (const ExtraFile &file : plan.extra)
        if (belowPlugins(file))
            pluginFolders << topFolder(file.target);
    pluginFolders.removeAll(QString());
    const RootLayout layout = rootLayout(rootFiles, pluginFolders, keptFolders);
    if (layout.moved.isEmpty())
        return;
    plan.pluginsBelow = layout.pluginsBelow;
    for (ExtraFile &file : plan.extra) {
        if (belowPlugins(file))
            file.target = layout.pluginsBelow + QLatin1Char('/') + file.target;
        else if (!file.executable && keptSources.contains(file.source))
            file.target = layout.keptBelow + QLatin1Char('/') + file.target;
    }
    plan.notes << rootLayoutLine(layout);
}

// The folder at the top of the root that holds a file placed at target
// (relative to the root) from source: source less the steps of target
// below its first one.
QString sourceTopFolder(const QString &source, const QString &target)
{
    QString folder = QDir::cleanPath(source);
    const int steps = QDir::cleanPath(target).count(QLatin1Char('/'));
    for (int i = 0; i < steps; ++i)
        folder = QFileInfo(folder).absolutePath();
    return folder;
}

// Of the folders at the top of the flat folder named like a file there
// (names), those that must lie beside a deployed library at the top: a
// plugin folder taken whole (its framework's library is the one that names
// its path, else one beside it), or a kept sub-folder of the bin folder
// whose path a deployed library holds (libvlccore names .../vlc). Libraries
// are read only for a folder of such a name.
QVector<BesideFolder> besideFoldersNamed(const QStringList &names, const DeploymentPlan &plan,
                                         const QStringList &executables,
                                         const QVector<ExtraFile> &kept,
                                         const QVector<WholePluginFolder> &whole,
                                         const QString &root)
{
    QSet<QString> wanted;
    for (const QString &name : names)
        wanted.insert(comparablePath(name));
    struct Candidate
    {
        QString name, source;
        bool whole;
    };
    QVector<Candidate> candidates;
    // The first step of target names the folder at the top.
    const auto add = [&](const QString &source, const QString &target, bool isWhole) {
        const QString top = QDir::cleanPath(target).section(QLatin1Char('/'), 0, 0);
        if (top.isEmpty() || !wanted.contains(comparablePath(top)))
            return;
        const QString folder = sourceTopFolder(source, target);
        for (const Candidate &c : candidates)
            if (c.name == top && c.source == folder)
                return;
        candidates.append({top, folder, isWhole});
    };
    for (const WholePluginFolder &folder : whole)
        add(folder.folder, folder.target, true);
    for (const ExtraFile &file : kept)
        if (!topFolder(file.target).isEmpty())
            add(file.source, file.target, false);
    QVector<BesideFolder> folders;
    if (candidates.isEmpty())
        return folders;
    QStringList libraries; // deployed at the top of the root
    for (const ClassifiedModule &m : plan.modulesToCopy)
        if (m.checked && m.group != Plugins && m.group != Qml && m.path != plan.executable
            && !executables.contains(m.path)
            && topFolder(moduleTarget(m, plan.folders, root)).isEmpty())
            libraries << m.path;
    for (const Candidate &c : candidates) {
        QList<QByteArray> paths{QFile::encodeName(c.source)};
        const QString resolved = QFileInfo(c.source).canonicalFilePath();
        if (!resolved.isEmpty() && resolved != c.source)
            paths << QFile::encodeName(resolved);
        QString library;
        for (const QString &path : libraries)
            if (fileNamesAny(path, paths)) {
                library = path;
                break;
            }
        if (library.isEmpty() && c.whole) {
            const QDir parent(QFileInfo(c.source).absolutePath());
            for (const QString &path : libraries)
                if (QDir(QFileInfo(path).absolutePath()) == parent) {
                    library = path;
                    break;
                }
        }
        if (!library.isEmpty() || c.whole)
            folders.append({c.name, library.isEmpty() ? QString() : deployedFileName(library)});
    }
    return folders;
}

// The folders a plugin folder taken whole never is nor holds: the bin
// folder and the system's library folders (on Windows the system root; the
// loader's folders of Linux name none there).
QStringList librarySearchFolders(const QString &bin, const QString &systemRoot)
{
    QStringList folders{bin,
                        systemRoot,
                        fromNative(systemLibraryDirectory()),
                        QStringLiteral("/lib"),
                        QStringLiteral("/lib64"),
                        QStringLiteral("/usr/lib"),
                        QStringLiteral("/usr/lib64"),
                        QStringLiteral("/usr/local/lib")};
    folders.removeAll(QString());
    return folders;
}

// The names the loader finds the modules the plan deploys by.
QSet<QString> deployedLibraryNames(const DeploymentPlan &plan)
{
    QSet<QString> names;
    for (const ClassifiedModule &m : plan.modulesToCopy)
        if (m.checked)
            for (const QString &name : libraryNames(m.path))
                names.insert(name);
    for (const ExtraFile &file : plan.extra)
        if (!file.executable)
            for (const QString &name : libraryNames(file.source))
                names.insert(name);
    return names;
}

// Whether a library a module asks for by name is of the base system: the
// group of the run's module that answers to it, else the group of the file
// the loader would find in the search folders (or of the name alone).
std::function<bool(const QString &)> baseSystemName(const QVector<ClassifiedModule> &modules,
                                                   const QStringList &searchFolders,
                                                   const QtFolders &folders,
                                                   const QString &systemRoot)
{
    QHash<QString, ModuleGroup> groups;
    for (const ClassifiedModule &m : modules)
        for (const QString &name : libraryNames(m.path))
            if (!groups.contains(name))
                groups.insert(name, m.group);
    return [groups, searchFolders, folders, systemRoot](const QString &name) {
        const auto known = groups.constFind(libraryKey(name));
        if (known != groups.cend())
            return *known == System;
        QString path = name;
        for (const QString &folder : searchFolders) {
            const QString candidate = QDir(folder).filePath(name);
            if (QFileInfo(candidate).isFile()) {
                path = candidate;
                break;
            }
        }
        return classifyModule(path, folders, systemRoot) == System;
    };
}

} // namespace

RunPrograms planPrograms(const std::vector<WatchedRun::Image> &images, const QString &started,
                         bool script, const QtFolders &folders, const QString &systemRoot)
{
    RunPrograms programs;
    programs.started = started;
    programs.script = script;
    programs.executables = runExecutables(images, started, script, folders, systemRoot);
    programs.deployed << programs.executables.application;
    for (const ExtraFile &helper : programs.executables.helpers)
        programs.deployed << helper.source;
    // The other programs of the run are deployed as executables or not at
    // all, never as modules.
    programs.others = runProgramFiles(images);
    // A started script or program is taken out even when it is not the application.
    programs.others.removeAll(started);
    for (const QString &deployed : programs.deployed)
        programs.others.removeAll(deployed);
    // Differs from others in a script's interpreter: it stays in others, so that it is not taken
    // for a module, but is left out here, where the list feeds the note on programs not deployed.
    programs.notDeployed = programsNotDeployed(images, programs.executables, script);
    return programs;
}

DeploymentPlan makePlan(const PlanInput &input)
{
    DeploymentPlan plan;
    const RunPrograms &programs = input.programs;
    const RunExecutables &executables = programs.executables;
    plan.executable = executables.application;
    plan.folders = input.folders;
    const LayoutChoice layout =
        chooseLayout(input.layout, plan.executable, input.openedFiles, input.root,
                     input.folders.pluginsForms + input.folders.qmlForms, systemDataFolders());
    plan.layout = layout.layout;
    if (plan.layout == FolderLayout::Prefix) {
        plan.binBelow = QStringLiteral("bin");
        plan.libBelow = QStringLiteral("lib");
    }
    if (!layout.line.isEmpty())
        plan.notes << layout.line;
    if (programs.script && executables.application != programs.started)
        plan.notes << programs.started + QStringLiteral(" is a script: deployed ")
                + executables.application + QStringLiteral(" as the executable");

    // The deployed executables other than the application are sorted with
    // the rest, so that what they need is checked, then taken out again.
    plan.modules = input.modules;
    plan.modules.erase(std::remove_if(plan.modules.begin(), plan.modules.end(),
                                      [&](const ClassifiedModule &m) {
                                          return m.path != plan.executable
                                              && programs.deployed.contains(m.path);
                                      }),
                       plan.modules.end());

    // Qt's configured folders, as the Qt the program loaded reads them.
    QtFolders &folders = plan.folders;
    plan.qtPaths = configuredQtPaths(findQtCore(input.mapped, folders.bin),
                                     input.fromPreviousDeployment
                                         ? QString()
                                         : QFileInfo(plan.executable).absolutePath(),
                                     folders.bin);
    const QtPaths &qtPaths = plan.qtPaths;
    folders.takeConfigured(qtPaths);

    // A library in a sub-folder of the bin folder that is not Qt's own keeps
    // its place below it: a framework finds its plugins there. Its programs
    // are not deployed: GStreamer runs its scanner from two levels above its
    // own library, beyond a folder where that library lies at the root, and
    // loads its plugins in its own process without it.
    const QStringList qtFolders{folders.plugins,   folders.qml,
                                folders.root,      qtPaths.plugins,
                                qtPaths.qmlImports, qtPaths.libraryExecutables,
                                qtPaths.data,      qtPaths.translations};
    plan.modulesToCopy = plan.modules;
    QVector<ExtraFile> subfolderModules =
        takeBinSubfolderModules(plan.modulesToCopy, folders.bin, qtFolders);
    // They go with the library that loads them.
    const QStringList hostsNotDeployed = takeSubfoldersOfHostsNotDeployed(
        subfolderModules, plan.modules, programs.deployed, folders.bin);
    if (!hostsNotDeployed.isEmpty())
        plan.notes << QStringLiteral("plugins of libraries not deployed, not deployed: ")
                + hostsNotDeployed.join(QStringLiteral(", "));
    if (!programs.notDeployed.isEmpty())
        plan.notes << QStringLiteral("programs of the run that did not load Qt, not deployed: ")
                + programs.notDeployed.join(QStringLiteral(", "));

    plan.extra = executables.helpers + subfolderModules;
    QSet<QString> ownPlaced; // the program's own files below its prefix, placed there

    // What a run on another desktop loaded besides, then the plugins of
    // other desktops, input methods, themes and printers that no run met,
    // with the installation's libraries they need.
    plan.otherDesktopRun = input.otherDesktopRun;
    for (const ClassifiedModule &m : input.otherDesktopModules)
        if (m.checked) {
            plan.byModule << m;
            plan.otherDesktopModules << m;
        }
    plan.modulesToCopy += plan.byModule;
    if (input.pluginsByModule) {
        const PluginsByModule byModule =
            pluginsByModule(plan.modulesToCopy, folders, input.systemRoot);
        plan.byModule += byModule.added;
        plan.modulesToCopy += byModule.added;
        plan.notes += byModule.lines;
    }
    QVector<ExtraFile> readFiles;
    QVector<ExtraFile> folderData; // the files of plugin folders taken whole that are no module
    QVector<WholePluginFolder> pluginFolders; // the plugin folders taken whole
    if (input.openedFilesKnown) {
        QStringList opened = input.openedFiles;
        QSet<QString> mapped(input.mapped.cbegin(), input.mapped.cend());
        mapped.insert(programs.started);
        for (const ExtraFile &helper : executables.helpers)
            mapped.insert(helper.source);
        // Qt's data and translations go where the deployed Qt looks for them.
        readFiles += qtDataFilesToDeploy(opened, mapped, qtPaths, input.home, plan.notes);
        readFiles += readFilesToDeploy(opened, mapped, folders, input.systemRoot, input.home);
        // The program's own data below its prefix, at the same place.
        if (plan.layout == FolderLayout::Prefix) {
            QSet<QString> taken = mapped;
            for (const ExtraFile &file : readFiles)
                taken.insert(file.source);
            for (const ExtraFile &file : ownPrefixFiles(plan.executable, opened, taken))
                if (!ownPlaced.contains(file.source)) {
                    readFiles.append(file);
                    ownPlaced.insert(file.source);
                }
        }
        // A framework that read an index of its plugin folder gets the
        // folder whole, with its index, each file keeping its time.
        QStringList checked;
        for (const ClassifiedModule &m : plan.modules)
            if (m.checked)
                checked << m.path;
        // So does one that listed its plugin folder beside its library and
        // loaded a part of it.
        QVector<DeployedLibrary> libraries;
        for (const ClassifiedModule &m : plan.modulesToCopy)
            if (m.checked && m.group != Plugins && m.group != Qml
                && !programs.deployed.contains(m.path))
                libraries.append({m.path, moduleTarget(m, folders, input.root)});
        for (const ExtraFile &file : plan.extra)
            if (!file.executable)
                libraries.append({file.source, file.target});
        const QStringList searchFolders = librarySearchFolders(folders.bin, input.systemRoot);
        QVector<WholePluginFolder> listed = listedPluginFolders(
            input.listedFolders, libraries, checked, input.mapped, qtFolders, searchFolders);
        // Only where the folder, what is deployed and the base system serve
        // what its plugins that the run did not load need: the framework may
        // load them all when it finds them (GStreamer, whose registry does
        // not know their new place).
        if (!listed.isEmpty())
            listed = servedListedFolders(listed, input.mapped, deployedLibraryNames(plan),
                                         baseSystemName(plan.modules, searchFolders, folders,
                                                        input.systemRoot),
                                         plan.notes);
        pluginFolders = outerPluginFolders(
            wholePluginFolders(input.openedFiles, checked, folders.bin, qtFolders) + listed);
        // Their files read go with the folder, and the plugins the run
        // loaded there keep their times as the others do.
        const auto inWholeFolder = [&](const QString &file) {
            return std::any_of(pluginFolders.cbegin(), pluginFolders.cend(),
                               [&](const WholePluginFolder &folder) {
                                   return file.startsWith(folder.folder + QLatin1Char('/'));
                               });
        };
        readFiles.erase(std::remove_if(readFiles.begin(), readFiles.end(),
                                       [&](const ExtraFile &f) { return inWholeFolder(f.source); }),
                        readFiles.end());
        // The checked modules there go with the folder, at their places in
        // it, unless another module needs them by name: the loader finds
        // those through the search paths, flat.
        if (!pluginFolders.isEmpty()) {
            QStringList all;
            for (const ClassifiedModule &m : plan.modulesToCopy)
                all << m.path;
            const QSet<QByteArray> needed = neededLibraryNames(all);
            plan.modulesToCopy.erase(
                std::remove_if(plan.modulesToCopy.begin(), plan.modulesToCopy.end(),
                               [&](const ClassifiedModule &m) {
                                   return m.checked && m.group != Plugins && m.group != Qml
                                       && inWholeFolder(m.path)
                                       && !needed.contains(loaderName(m.path));
                               }),
                plan.modulesToCopy.end());
        }
        QSet<QString> placed;
        for (ExtraFile &file : plan.extra) {
            placed.insert(file.source);
            file.keepTime = file.keepTime || inWholeFolder(file.source);
        }
        for (const ExtraFile &file : readFiles)
            placed.insert(file.source);
        for (const WholePluginFolder &folder : pluginFolders) {
            const int files = addWholePluginFolder(folder, placed, plan.extra, folderData);
            // In the prefix layout what lies below the bin folder goes to lib/.
            WholePluginFolder shown = folder;
            if (!relativeToForms(folders.binForms, folder.folder).isEmpty())
                shown.target = belowFolder(plan.libBelow, shown.target);
            plan.notes << wholePluginFolderLine(shown, files);
        }
        plan.extra += readFiles + folderData;
        // Plugins read, not loaded (their metadata), go where the loaded ones go.
        // (from every file read: Qt's data folder may hold the plugins folder).
        plan.extra += pluginsReadNotLoaded(input.openedFiles, mapped, folders);
        // Data read elsewhere is named, not deployed.
        mapped.insert(QFileInfo(plan.executable).absoluteDir().filePath(QStringLiteral("qt.conf")));
        mapped += ownPlaced;
        plan.dataRead = dataReadElsewhere(
            input.openedFiles, mapped, qtPaths,
            {folders.bin, folders.plugins, folders.root, folders.qml, input.root}, input.home);
        for (const DataFolderRead &read : plan.dataRead)
            plan.notes << dataReadLine(read);
    } else if (input.sayReadsUnknown) {
        plan.notes << QStringLiteral("only mapped files were read: files the program opened "
                                     "are not known and not deployed");
    }

    // Qt WebEngine whole: its helper, resources and locales, read or not.
    const int beforeWebEngine = plan.extra.size();
    plan.notes += addWebEngineFiles(plan.modulesToCopy, qtPaths, folders.bin, plan.extra,
                                    plan.failures);

    // Qt's own translations of the deployed Qt modules, in every language
    // asked for, where the deployed Qt looks for them: the user of the
    // folder may read another language than the run did.
    QStringList deployedModules;
    for (const ClassifiedModule &m : plan.modulesToCopy)
        if (m.checked)
            deployedModules << m.path;
    const TranslationPlan translations =
        planQtTranslations(qtPaths.translations, deployedModules, input.translations);
    QSet<QString> placed;
    for (const ExtraFile &file : plan.extra)
        placed.insert(QDir::cleanPath(file.target));
    for (const TranslationFile &file : translations.files) {
        const QString target = QStringLiteral("translations/") + file.name;
        if (!placed.contains(target))
            plan.extra.append({file.source, target, false});
    }
    if (!translations.files.isEmpty())
        plan.notes << translationsLine(translations);

    plan.qtData = readFiles + folderData + plan.extra.mid(beforeWebEngine);

    // A program named like a folder that must lie beside a deployed library
    // at the top can not move that folder: the prefix layout, where the
    // program is in bin/ and the libraries with the folder in lib/. Not into
    // the program's own folder or prefix, where it would be deployed over
    // itself.
    if (input.layout == LayoutRequest::Chosen && plan.layout == FolderLayout::Flat) {
        const QString exeFolder = QFileInfo(plan.executable).absolutePath();
        const QDir there(input.root);
        const bool own = there == QDir(exeFolder)
            || QDir(there.filePath(QStringLiteral("bin"))) == QDir(exeFolder);
        if (!own) {
            const QStringList names = rootFileNames(plan);
            const LayoutChoice named = layoutForRootNames(
                input.layout, prefixLayoutSupported(), names,
                besideFoldersNamed(names, plan, programs.deployed, subfolderModules, pluginFolders,
                                   input.root));
            if (named.layout == FolderLayout::Prefix) {
                PlanInput prefix = input;
                prefix.layout = LayoutRequest::Prefix;
                DeploymentPlan again = makePlan(prefix);
                again.notes.prepend(named.line);
                return again;
            }
        }
    }
    keepProgramNames(plan, subfolderModules, input.root);

    // Modules of Other the program loaded itself from a folder built into it
    // can not be served by the folder.
    QStringList loadedItself, holders = programs.deployed;
    std::optional<QSet<QByteArray>> needed; // read once, when first asked
    for (const ClassifiedModule &m : plan.modulesToCopy) {
        if (m.checked && m.group == Other && !programs.deployed.contains(m.path)) {
            if (!needed) {
                QStringList all;
                for (const ClassifiedModule &other : plan.modulesToCopy)
                    all << other.path;
                needed = neededLibraryNames(all);
            }
            holders << m.path;
            if (!needed->contains(loaderName(m.path)))
                loadedItself << m.path;
        }
    }
    if (!loadedItself.isEmpty())
        for (const FixedPathUse &use : pluginsByFixedPath(loadedItself, holders, loaderFolders()))
            plan.failures << fixedPathLine(use);
    // Helpers started by a path built into the program: the folder's copy
    // is never started.
    QStringList helpers;
    for (const ExtraFile &helper : programs.executables.helpers)
        helpers << helper.source;
    for (const FixedHelperStart &start : helpersByFixedPath(helpers, holders))
        plan.failures << fixedHelperLine(start);

    // The program's own modules below its prefix keep their places there
    // (in the prefix layout); Qt's plugins and QML modules keep Qt's.
    if (plan.layout == FolderLayout::Prefix) {
        for (int i = 0; i < plan.modulesToCopy.size();) {
            const ClassifiedModule &m = plan.modulesToCopy[i];
            const QString target =
                m.checked && m.path != plan.executable && m.group != Plugins && m.group != Qml
                ? ownPrefixTarget(plan.executable, m.path)
                : QString();
            if (target.isEmpty()) {
                ++i;
                continue;
            }
            plan.extra.append({m.path, target, false});
            ownPlaced.insert(m.path);
            plan.modulesToCopy.removeAt(i);
        }
    }

    // The libraries at the top of the folder under each name the run opened
    // them by.
    if (!input.openedLinks.isEmpty()) {
        QHash<QString, QString> rootNames;
        for (const ClassifiedModule &m : plan.modulesToCopy) {
            if (!m.checked || m.path == plan.executable)
                continue;
            const QString target = moduleTarget(m, plan.folders, input.root, plan.pluginsBelow);
            if (!target.isEmpty() && topFolder(target).isEmpty())
                rootNames.insert(m.path, target);
        }
        // Beside the libraries: in the root, or in lib/ of a prefix.
        for (ExtraFile file : namesOpenedAtRun(input.openedLinks, rootNames)) {
            file.target = belowFolder(plan.libBelow, file.target);
            plan.extra << file;
        }
    }
    return plan;
}

QVector<PlannedFile> plannedFiles(const DeploymentPlan &plan, const QString &root)
{
    QVector<PlannedFile> files;
    const QtFolders &folders = plan.folders;
    if (!(QDir(root) == QDir(executableFolder(plan.executable))))
        files.append({plan.executable,
                      belowFolder(plan.binBelow, QFileInfo(plan.executable).fileName()),
                      FileKind::Executable, FixUps::Executable});
    for (const ClassifiedModule &m : plan.modulesToCopy)
        if (m.checked)
            files.append({m.path, moduleTarget(m, folders, root, plan.pluginsBelow, plan.libBelow),
                          FileKind::Module, FixUps::Library});
    QSet<QString> data;
    for (const ExtraFile &file : plan.qtData)
        data.insert(file.source);
    for (const ExtraFile &file : plan.extra) {
        const FileKind kind = file.executable        ? FileKind::Helper
            : data.contains(file.source) ? FileKind::QtData
                                         : FileKind::Module;
        const FixUps fixUps = kind == FileKind::Helper ? FixUps::Executable
            : kind == FileKind::Module                ? FixUps::Library
                                                      : FixUps::None;
        files.append({file.source, QDir::cleanPath(file.target), kind, fixUps});
    }
    return files;
}

QString fileKindName(FileKind kind)
{
    switch (kind) {
    case FileKind::Executable:
        return QStringLiteral("executable");
    case FileKind::Helper:
        return QStringLiteral("helper");
    case FileKind::Module:
        return QStringLiteral("module");
    case FileKind::QtData:
        return QStringLiteral("Qt data");
    }
    // The switch has no default, so a compiler can warn about a FileKind without a case; such a
    // value would get an empty name here.
    return QString();
}
