#pragma once

// The exit statuses of vantrell-deploy, as its help text and README state them.
enum DeployExitCode {
    ExitDeployed = 0,      // every checked module copied or already there
    ExitCopyFailed = 1,    // a module, the executable, a fix-up, a licence or the list failed
    ExitBadInput = 2,      // bad command line, folder, program or destination, or an
                           // interpreter running a script: nothing written
    ExitEndedEarly = 3,    // the program ended before it became ready
    ExitWatchFailed = 4,   // the program could not be started, the process not watched, or
                           // the watch missed part of the run (see watchgaps.h); or,
                           // verifying, no display, the system allows no run alone, or
                           // the check's watch missed part of its run
    ExitNotAlone = 5       // verifying: the folder does not run alone
};
