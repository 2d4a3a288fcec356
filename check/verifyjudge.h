#pragma once

// The judging half of a verification: what the check's run recorded, as
// plain values, against the request, giving the lines to print and the exit
// status. Nothing is started here; only the folder's files are looked at.

#include "verify.h"
#include "watch.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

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
    // The name each library of the folder is asked for by (its soname),
    // by comparable path: the folder's expected modules and those loaded
    // from it. A library the deployment placed under two names (its soname
    // and the name one of its needers asks for) is loaded under either.
    QHash<QString, QByteArray> libraryNames;
};

// Whether the expected module at target was loaded: at its place, or as
// the same library (the same name asked for) under another of the names it
// was placed under beside it. used holds the loaded modules as comparable
// paths.
bool expectedLoaded(const QString &target, const QSet<QString> &used,
                    const QHash<QString, QByteArray> &libraryNames);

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

VerifyFindings judgeRun(const VerifyRequest &request, const VerifyRecord &record);
