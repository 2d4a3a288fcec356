#pragma once

// What the watch of a run could not see, as the lines vantrell-deploy
// prints, and what that makes of the run.

#include "watch.h"

#include <QString>
#include <QStringList>

struct WatchGaps
{
    QStringList notes;    // for standard output
    QStringList failures; // for standard error, each a reason for exit status 4
    // The run's application can not be known (a script whose programs
    // were not followed): nothing is deployed.
    bool nothingToDeploy = false;
    // Something the run loaded or read may be missing from the deployment.
    bool incomplete = false;
};

// program: the started program (or the given process's executable), shown;
// startedScript: it was started and is a script.
WatchGaps watchGaps(const WatchedRun &watched, const QString &program, bool startedScript);
