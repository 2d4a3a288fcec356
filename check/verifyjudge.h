#pragma once

// The judging half of a verification: what the check's run recorded, as
// plain values, against the request, giving the lines to print and the exit
// status. Nothing is started here and no file is read: the recording step
// gathers the facts about the folder (gatherFacts).

#include "classifiedmodule.h"
#include "dataread.h"
#include "desktops.h"
#include "verify.h"
#include "watch.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

// What the recording step found beside the run, as plain values: the
// folder's listing, what its libraries and the run's modules ask the loader
// for, and the sortings a deployment makes of what the run loaded and read.
// gatherFacts fills it; the judge reads no file.
struct FolderFacts
{
    QString folder;       // the folder, links resolved
    QString systemFolder; // the system's library folder, links resolved; empty for none
    QString home;         // the user's home, links resolved
    QSet<QString> files;  // every file below the folder (comparable paths)
    QSet<QString> names;  // their file names
    // By comparable path: the names each of the folder's libraries and each
    // module of the run asks the loader for (on Linux its DT_NEEDED), and
    // the name it is asked for by (its soname). A library the deployment
    // placed under two names (its soname and the name a needer asks for) is
    // loaded under either.
    QHash<QString, QSet<QByteArray>> needed;
    QHash<QString, QByteArray> askedAs;
    // The real path of each file the program's error output says the loader
    // failed to load.
    QHash<QString, QString> resolved;
    // The program's imports not loaded that lie below the system root (the
    // system's own DLLs, which the loader had not reached yet).
    QSet<QString> importsInSystem;
    // The judged modules sorted as a deployment sorts them (the folder's
    // program the executable, the folder's files what was deployed).
    QVector<ClassifiedModule> sorted;
    // Of the files the run read: the sources a deployment would deploy, and
    // the data read elsewhere, per folder.
    QStringList readToDeploy;
    QVector<DataFolderRead> dataRead;
};

// What the check's run recorded.
struct VerifyRecord
{
    WatchedRun watched;          // the watch's record of the run
    QString ownExecutable;       // the starter's own image, not the program's; empty for none
    QStringList hiddenFolders;   // folders out of sight of the run
    QStringList hiddenFiles;     // files covered in the run
    QString startFailure;        // why the program could not be started; empty when it ran
    QStringList errorTail;       // the last lines of its error output
    QStringList importsNotLoaded; // the program's imports that were not loaded
    bool stopped = false;        // the check ended it: everything expected was there
    qint64 elapsedMs = 0;
    unsigned limitMs = 0;        // the time limit the run was watched under
    QString scratch;             // the run's own files (its cache, its home where it has none)
    // The modules the program's process had loaded at the last read of its
    // modules, when the run had loaded more (comparable paths); none when
    // never read. One it loaded and dropped again before (a library that
    // another opens for a moment, to try it) is not judged.
    std::optional<QSet<QString>> loadedAtEnd;
    // Deployed sources left in sight for the system's modules that need
    // them (canonical paths): loaded from there, they are not judged.
    QSet<QString> keptInSight;
    // The desktop the run was on. On one besides the system's first (a
    // Wayland session, an input method, a theme), what the desktop brings
    // from the system is none of the folder's business: only Qt's
    // libraries, plugins and QML modules and the folder's files are judged,
    // and what the folder holds or lacks whatever the run did was said of
    // the first run.
    Desktop desktop = Desktop::X11;
    bool otherDesktop = false;
    // The folder's plugin the desktop is for (absolute), which the run must
    // load; empty for none.
    QString desktopPlugin;
    // The deployment's run, from the program's source, did not get ready on
    // this desktop either: an early end is the program's, not the folder's.
    bool notReadyFromSource = false;
    FolderFacts facts;
};

struct VerifyFinding
{
    bool failure = false; // standard error; else standard output
    QString text;         // without the "verify: " in front
};

struct VerifyFindings
{
    QVector<VerifyFinding> lines;
    int status = 0; // as verifyFolder returns it
};

// Reads what the judge needs of the folder and of the run's modules into
// record.facts: the recording step's last part.
void gatherFacts(const VerifyRequest &request, VerifyRecord &record);

// Whether the expected module at target was loaded: at its place, or as
// the same library (the same name asked for) under another of the names it
// was placed under beside it. used holds the loaded modules as comparable
// paths.
bool expectedLoaded(const QString &target, const QSet<QString> &used,
                    const QHash<QString, QByteArray> &askedAs);

// One run judged, before the verdict: its lines, how many of them are
// failures, and what the closing line counts.
struct JudgedRun
{
    VerifyFindings findings;  // the lines, no closing line; status unset
    int failures = 0;
    bool incomplete = false;  // the watch did not see the run whole
    QString folder;           // the folder judged, as shown
    qint64 elapsedMs = 0;
    QSet<QString> modules;    // every module of the run (comparable paths)
    QVector<DataFolderRead> dataRead;
};

// The judgements, in the order they are made; judgeStart makes them all,
// judgeRun also closes with the verdict of that one run.
QStringList judgementNames();
JudgedRun judgeStart(const VerifyRequest &request, const VerifyRecord &record);
VerifyFindings judgeRun(const VerifyRequest &request, const VerifyRecord &record);

// The closing line and the status of the runs on the desktops named (in
// their order): incomplete where the watch did not see one whole, not
// alone where one failed, else "ran alone on X11, Wayland for 1.2 s: N
// modules, ..." (the time of all, the modules of all once each, the data
// the first read elsewhere).
VerifyFindings verdictOf(const QVector<JudgedRun> &runs, const QList<Desktop> &desktops);
