#pragma once

// What a check's run comes to before it is judged: its modules once each,
// those that are judged, what was read, and how it ended. Plain values over
// the record; both the recording step (which gathers the facts about what
// is judged) and the judge take it from here.

#include "verifyjudge.h"

#include <QSet>
#include <QString>
#include <QStringList>

struct RunView
{
    QString folder;             // the folder judged
    QString program;            // the program, as shown
    // The program of the run that runs on Qt: the program itself, or the
    // one its start runs when it is a launcher (a script or a small program
    // that starts the application lying elsewhere, or in a sub-folder);
    // the program when none ran on Qt. Outside the folder, the folder does
    // not hold what it starts.
    QString application;
    bool applicationOutside = false;
    QStringList gapLines;       // what the watch could not see
    bool endedEarly = false;    // it ended by itself, not well, before the check ended it
    bool sameEnd = false;       // and as the deployment's run ended
    // It ended early on a desktop where the deployment's run, from the
    // program's source, did not get ready either.
    bool notReadyFromSource = false;
    bool failedEarly = false;   // ended early not as the deployment's run did, or never started
    QStringList modules;        // every module of the run, once each
    QStringList judged;         // those judged
    QStringList momentary;      // loaded by the program for a moment only: not judged
    QSet<QString> used;         // the modules as comparable paths
    QStringList inFolder;       // the judged ones below the folder
    QSet<QString> opened;       // the files opened, as comparable paths
    QStringList read;           // the files opened that were in sight of the run
};

RunView viewRun(const VerifyRequest &request, const VerifyRecord &record);

// path lies below folder.
bool isBelow(const QString &folder, const QString &path);

// A path as the user reads it: with the system's own separators.
QString shownPath(const QString &path);
