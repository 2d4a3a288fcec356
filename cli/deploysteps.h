#pragma once

// One run of vantrell-deploy as its steps: check the input, watch, plan,
// deploy, report. Each step reads and adds to the run's state and returns
// nothing to go on, or the exit status to end with.

#include "deployrun.h"
#include "extrafile.h"
#include "licenses.h"
#include "modulelist.h"
#include "options.h"
#include "output.h"
#include "placedfile.h"
#include "plan.h"
#include "qtfolders.h"
#include "verify.h"
#include "watch.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

struct DeployState
{
    explicit DeployState(const DeployOptions &options) : options(options) {}

    const DeployOptions &options;
    // The input, once checked.
    QString started;    // the program started, or the watched process's executable
    QString root;       // the destination root, absolute and clean
    QtFolders folders;  // the Qt installation's folders, from bin and plugins, for the plan
    QProcessEnvironment environment;
    // The watch.
    WatchedRun watched;
    bool endedEarly = false;
    bool watchIncomplete = false; // a process's modules or files read could not be read
    // The modules a short run on Wayland loaded that the watched run did not:
    // deployed, but not expected of the check's run.
    QStringList otherDesktopModules;
    OtherDesktopRun otherDesktopRun; // how that run went
    // The plan.
    QString systemRoot;
    // Where every file goes (the application: the started program, or what
    // a script ran), with Qt's configured folders; the window's Copy
    // deploys the same plan of its rows.
    DeploymentPlan plan;
    // A script's program: the arguments it ran with (those the script gave
    // it), when known; the check starts it with them.
    std::optional<QStringList> executableArguments;
    // Where the list goes: the --list file, else beside the root (ROOT.json;
    // not in a dry run); what the last deployment into the root placed, as
    // its list says; and whether the program ran from that deployment's
    // folder (its qt.conf and Qt there are that deployment's).
    QString listFile;
    bool listBeside = false;
    PlacedFiles placedBefore;
    bool fromPreviousDeployment = false;
    bool readsKnown = false; // the files the run read are known (for the list)
    // The newest GLIBC_ version the deployed files need ("2.34"); empty when
    // none names one.
    QString glibc;
    // The sources of the files the plan deploys, and the packages they are
    // of, asked while the copy runs.
    QStringList sources;
    PackageOwnersQuery packages;
    bool listFailed = false;
    bool partsMissing = false; // a part the deployed modules need can not be deployed
    // The deployment.
    DeployReport report;
    Progress progress;
};

using StepResult = std::optional<int>;

// For --verify-only: the bin and plugins folders not given, from the qmake
// on PATH (nothing runs yet to ask); one line names them on standard
// output. False, with a failure line, when there is no such qmake.
bool qtFoldersForCheck(DeployOptions &options);

// The folders, the program or process and the destination: everything that
// can be checked before anything is started or written.
StepResult checkInput(DeployState &state);
// Starts the program (or takes the given process) and watches its whole run.
StepResult watchRun(DeployState &state);
// The list of the last deployment into the root: what it placed, and, for a
// program run from the folder it made, the sources of what the run loaded
// and read there (before Qt is found from what it loaded).
StepResult takePreviousDeployment(DeployState &state);
// The bin and plugins folders not given: the Qt whose QtCore the run
// loaded, else the qmake's on PATH (qtfound.h); one line names them.
StepResult findQt(DeployState &state);
// Sorts the modules and finds the executables and the files read to deploy.
StepResult planDeployment(DeployState &state);
// Copies the plan into the destination, says what failed or changed, and
// writes the list file.
StepResult deployPlan(DeployState &state);
// What the deployed folder carries besides its files: the licences of the
// packages they come from, and the oldest C library they run on.
StepResult describeFolder(DeployState &state);
// The check of the deployed folder as --verify makes it: the deployed
// program, what the run loaded and read at its places in the folder.
VerifyRequest deploymentCheckRequest(const DeployState &state);
// The executables line and the summary; the exit status.
int reportRun(DeployState &state);
