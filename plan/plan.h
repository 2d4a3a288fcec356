#pragma once

// What was seen, turned into a deployment: where every file goes, as what,
// and the lines that say what can not be deployed. The window's Copy and
// vantrell-deploy both make their folders from it.

#include "classifiedmodule.h"
#include "dataread.h"
#include "executables.h"
#include "extrafile.h"
#include "prefixlayout.h"
#include "qtfolders.h"
#include "qtpaths.h"
#include "qttranslations.h"
#include "runnames.h"
#include "watch.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// The programs of a run, sorted before its modules are: what is deployed as
// an executable and what is not deployed at all.
struct RunPrograms
{
    RunExecutables executables; // the application and its helpers
    QStringList deployed;       // their sources, the application first
    QStringList others;         // every other program of the run
    QStringList notDeployed;    // the programs that did not load Qt
    bool script = false;        // the program started is a script
    QString started;
};

// From the run's images (the window's: its one process). Only a program that
// loaded the installation's QtCore is taken as an executable.
RunPrograms planPrograms(const std::vector<WatchedRun::Image> &images, const QString &started,
                         bool script, const QtFolders &folders, const QString &systemRoot);

// How a run on another desktop went (vantrell-deploy's run on Wayland):
// whether there was one, whether it got ready (or ended well), and whether
// it ended by itself.
struct OtherDesktopRun
{
    bool watched = false;
    bool ready = false;
    bool ended = false;
};

struct PlanInput
{
    QVector<ClassifiedModule> modules; // sorted, with their checks
    RunPrograms programs;
    QStringList mapped;         // every module the run's processes mapped
    bool openedFilesKnown = false;
    QStringList openedFiles;    // the files the run read, when known
    QStringList listedFolders;  // the folders it listed, known with them
    QVector<OpenedByName> openedLinks; // of those, the ones opened through a link's name
    bool sayReadsUnknown = false; // a line says so when they are not known
    QtFolders folders;          // the installation, from the bin and plugins fields
    QString systemRoot;
    QString root;               // the destination
    QString home;               // the user's home folder
    TranslationChoice translations; // Qt's translations to deploy: all languages unless told
    // The program ran from the folder of an earlier deployment into root:
    // the qt.conf beside it is that deployment's, not its Qt's.
    bool fromPreviousDeployment = false;
    // Beside the plugins the run loaded, those Qt loads on demand for the Qt
    // modules deployed (plan/pluginsbymodule.h).
    bool pluginsByModule = true;
    // Sorted with their checks: modules a run of the program on another
    // desktop loaded besides (vantrell-deploy's run on Wayland).
    QVector<ClassifiedModule> otherDesktopModules;
    // The folder's layout, or Chosen by what the run read (prefixlayout.h).
    LayoutRequest layout = LayoutRequest::Flat;
    OtherDesktopRun otherDesktopRun;
};

enum class FileKind {
    Executable, // the application, into the root
    Helper,     // another executable, fixed up as the application
    Module,     // a library or plugin
    QtData      // a file Qt reads: data, translations, resources
};

// What a copied file needs done to it so that the folder runs alone.
enum class FixUps {
    None,       // data: copied as it is
    Library,    // found through the run-path that leads to the root
    Executable  // the run-path and Qt's folders of an executable
};

struct PlannedFile
{
    QString source;
    QString target; // relative to the destination root
    FileKind kind;
    FixUps fixUps;
};

struct DeploymentPlan
{
    QtFolders folders; // with Qt's configured folders filled in
    QtPaths qtPaths;
    QString executable;
    QVector<ClassifiedModule> modules;       // as given, less the run's other executables
    QVector<ClassifiedModule> modulesToCopy; // less those that keep their place as extra files,
                                             // plus byModule
    // The checked modules of another desktop's run, then the plugins Qt
    // loads on demand for the deployed Qt modules, which the run did not
    // load, and the installation's libraries they need: copied, not in the
    // module list (nothing expects a run of the folder to load them).
    QVector<ClassifiedModule> byModule;
    QVector<ExtraFile> extra;                // the helpers and the files read, each to its place
    QVector<ExtraFile> qtData;               // those of extra that are Qt's data
    QVector<DataFolderRead> dataRead;        // data read elsewhere, named not deployed
    QStringList notes;                       // lines to show
    QStringList failures;                    // parts that can not be deployed
    // The folder below the root that holds the plugin folders, empty for
    // the root itself (a program named like one of them moves them).
    QString pluginsBelow;
    // The layout, and for the prefix layout the folders below the root that
    // hold the executable ("bin") and the libraries ("lib"); empty: the root.
    FolderLayout layout = FolderLayout::Flat;
    QString binBelow;
    QString libBelow;
    // The run on another desktop and the checked modules it loaded besides
    // (of byModule): the list records them for the check's start there.
    OtherDesktopRun otherDesktopRun;
    QVector<ClassifiedModule> otherDesktopModules;
};

DeploymentPlan makePlan(const PlanInput &input);

// Every file the plan deploys into root, with its target and kind (each
// module's deployed name read from it).
QVector<PlannedFile> plannedFiles(const DeploymentPlan &plan, const QString &root);

// The name of a kind, as tests and lists show it.
QString fileKindName(FileKind kind);
