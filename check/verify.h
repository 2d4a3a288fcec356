#pragma once

// Proving that a deployed folder runs alone: its program started from the
// folder with the source's Qt out of sight (on Linux in a mount namespace
// of its own where the source files and Qt's folders are hidden; on
// Windows with PATH cut to the system's folders), watched as a deployment
// run is, and every module and Qt file it took from outside the folder
// named, with what the deployment's own run loaded and this one did not.

#include "desktops.h"
#include "extrafile.h"
#include "modulelist.h"
#include "qtfolders.h"
#include "watch.h"

#include <QHash>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct VerifyRequest
{
    QString program;         // the deployed executable, in the folder
    QStringList arguments;   // its arguments
    // After a deployment: the arguments are those the executable ran with
    // in the deployment's run, which differ from those given (a start
    // script's own): a line says so.
    bool argumentsAsRun = false;
    QString folder;          // the folder that must hold what the program needs
    // The source's Qt installation: its bin and plugins folders as given,
    // with Qt's configured folders where they are known.
    QtFolders folders;
    QString systemRoot;      // as the classification takes it
    unsigned timeoutMs = 0;  // 0: the default limit
    QStringList deployedSources; // source files that were deployed: hidden
    // Files in the folder that the deployment's run loaded (modules) or read
    // (files), each with the source it came from.
    QHash<QString, QString> expectedModules;
    QHash<QString, QString> expectedFiles;
    // The programs the list of a deployment says it placed (its helpers),
    // each with its source: hidden, and judged when the run starts the
    // source, but not waited for.
    QHash<QString, QString> placedPrograms;
    // Files that are no module which the deployment's run read beside a
    // deployed plugin (in the plugins folder's sub-folders, a bin sub-folder
    // such as a framework's plugin folder), at their places in the folder,
    // each with its source: a plugin index, a plugin's description.
    QHash<QString, QString> filesBeside;
    // The names the System modules of the deployment's run, not deployed
    // (a graphics driver's), ask the loader for: the sources of
    // such names stay in sight of the check's run, or the system's modules
    // would fail to load.
    QSet<QByteArray> systemNeeds;
    // After a deployment: how the deployment's run ended, when it was seen
    // to end (an end both runs share is the program's, not the folder's).
    bool afterDeployment = false;
    bool deploymentExitKnown = false;
    int deploymentExitCode = 0;
    int deploymentExitSignal = 0;
    // The desktops to start the folder on (--desktops); empty: every one of
    // the system that applies (desktops.h).
    QList<Desktop> desktops;
    // What the deployment's run on Wayland came to, and the modules it
    // loaded besides the first run's, at their places in the folder, each
    // with its source: what the start on Wayland must load from the folder.
    WaylandRun waylandRun = WaylandRun::NotKnown;
    QHash<QString, QString> waylandModules;
    // Gives environment (the system's) for a start on Wayland: the X
    // display out, a compositor's in (the caller's, held until the check
    // ends). False, with why, where none can be had; not set: none.
    std::function<bool(QProcessEnvironment &environment, QString &why)> openWayland;
};

// Where the report goes: lines for standard output and failure lines for
// standard error (each gets the program's name in front).
struct VerifyOutput
{
    std::function<void(const QString &)> line;
    std::function<void(const QString &)> failure;
};

// Runs the check: the program started on each desktop that applies, the
// system's first (X11, Windows) first, each start judged alike. Returns 0
// when the program ran from the folder and the system alone on each (with
// every expected file loaded or read), 5 when it did not,
// 4 when the check could not be made (no display, no namespaces allowed, the
// program could not be started or watched, or the watch could not follow or
// read the whole run). Never 0 for what was not checked. The judging of
// what the run recorded is judgeRun's (verifyjudge.h).
int verifyFolder(const VerifyRequest &request, const VerifyOutput &output);

// The request after a deployment into root: the deployed executable (its
// file name in the root) with the arguments it ran with in the deployment's
// run (asRun; those given to the run when not known), the checked modules
// and the extra files as the deployment's run loaded and read them.
VerifyRequest requestAfterDeployment(const QString &executable, const QStringList &given,
                                     const std::optional<QStringList> &asRun,
                                     const QString &root, const QtFolders &folders,
                                     const QString &systemRoot,
                                     const QVector<ClassifiedModule> &modules,
                                     const QVector<ExtraFile> &extra, unsigned timeoutMs);

// Files deployed whole that the deployment's run never used (Qt WebEngine's
// locales; its helper, when no page was shown) are nothing the check's run
// must load or read: they are taken out of the expected ones. The files
// that are no module which the run read beside a deployed plugin go into
// filesBeside.
void keepWhatTheRunUsed(VerifyRequest &request, const WatchedRun &run);

// Adds to a deployment's list what its check expects beyond the modules,
// for a later --verify-only --expect: under "read" the files that are no
// module which the deployment placed and its run read (expectedFiles),
// under "readBeside" those its run read beside a deployed plugin
// (filesBeside); each {"target": its place below the folder, "source"}.
void addReadToList(QJsonObject &list, const VerifyRequest &request);

// Adds to the request what the JSON of an earlier --list names: every
// checked module, expected at its place in the request's folder, the
// files of its "read" and "readBeside" (a list without them, an older one,
// names none), every other program it placed (a helper) in placedPrograms,
// and what the deployment's run on Wayland came to and loaded there (its
// "wayland"; an older list has none). False, with the reason, when the file
// can not be read as such a list.
bool addExpectedFromList(const QString &listFile, VerifyRequest &request, QString &reason);

// The "layout" an earlier --list names ("flat", "prefix"), empty for a list
// without one (an older one) or a file that is no list.
QString layoutOfList(const QString &listFile);

// Where a module of the list is deployed below root: a QML module under the
// root's qml folder, a plugin into its sub-folder, the rest flat, under the
// name it is deployed under.
QString deployedTarget(const ClassifiedModule &module, const QString &root,
                       const QtFolders &folders);

// The internal start of a verified program (vantrell-deploy starts itself
// so, and the watch follows it into the program). True when argv asks for
// it; status is then the exit status, when the program could not be had.
bool runInternalMode(int argc, char **argv, int &status);
