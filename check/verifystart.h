#pragma once

// What differs by operating system in a verification (verify_linux.cpp,
// verify_windows.cpp): how the program is started alone, how its run is
// ended, and how its end is named.

#include "platform.h"
#include "verify.h"

#include <QString>
#include <QStringList>

struct AloneStart
{
    ProcessId pid = 0;         // 0: not started, error says why
    QString error;
    QStringList hiddenFolders; // folders out of sight of the run (canonical)
    QStringList hiddenFiles;   // files covered in the run (canonical)
    QString ownExecutable;     // the starter's own image, not the program's; empty for none
    // Deployed sources left in sight: the system's modules that the folder
    // does not hold need them by name (Mesa's libLLVM needs libxml2).
    QStringList keptInSight;   // canonical
};

// There is a display for the program's windows (Linux: the X display that
// DISPLAY names can be opened, unless QT_QPA_PLATFORM names a platform of
// Qt's that needs none); a check without one would blame the folder for
// the machine.
bool displayUsable();

// Whether a deployed Qt needs a qt.conf beside the program to take its
// plugins from the folder (Linux: it looks in the prefix built into it
// first; Windows: a relocatable Qt takes its prefix from where its core
// library lies, and finds the plugins beside it by itself).
bool qtConfNeeded();

// The scratch folder of a run goes whatever happens: removeScratch removes
// it with read-only folders in it, and while it is held a SIGINT, SIGTERM or
// SIGHUP that ends vantrell-deploy removes it too.
void holdScratch(const QString &scratch);
void removeScratch(const QString &scratch);

// The desktops of this system, the first the one the check always starts
// on (Linux: X11, Wayland, IBus, GTK theme; Windows: Windows).
QList<Desktop> systemDesktops();

// The environment a start is made in: the session's, or a desktop's (the X
// display taken out, a compositor's put in), and variables it sets
// besides ("QT_IM_MODULE=ibus"). Windows: the session's only.
struct StartEnvironment
{
    QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
    QStringList set;
};

// Starts the program alone, its scratch files (home, error output) in scratch.
AloneStart startAlone(const VerifyRequest &request, const QString &scratch,
                      const StartEnvironment &environment);

// After the run: the reason the start failed before the program ran, empty
// when it ran; notAllowed when the system allows no isolation here.
QString aloneStartFailure(const QString &scratch, bool &notAllowed);

// The last lines the program wrote to its standard error (at most count).
QStringList errorOutputTail(const QString &scratch, int count);

// The file a line of the program's error output says the loader failed to
// load; empty for any other line.
QString loaderErrorPath(const QString &line);

// True when file is a program the run may start by its path, which the check
// covers by one that shows it was started (Linux: executable, and no library,
// which has a soname). On Windows none: nothing is covered there.
bool isProgramFile(const QString &file);

struct FolderFacts;
// A line of the program's error output where the loader met a file that the
// check covered (the source's copy of a library the folder lacks under the
// name asked for), said as what it is: "NAME, which FOLDER/LIB needs, is not
// in the folder under that name". Empty for any other line. The file's
// real path is in facts.resolved, what the folder's files need in
// facts.needed.
QString coveredFileLine(const QString &line, const QStringList &hiddenFiles, const FolderFacts &facts);

// The libraries the program names as its own imports that are not among the
// modules loaded: where the loader may sit on a missing one before it gives
// up (Windows), the run is not ready without them. Empty where the loader
// fails at once and says so (Linux).
QStringList importsNotLoaded(const QString &program, const QStringList &modules);

// Ends every process of the run at once.
void endAloneRun(ProcessId root);

// How a program ended, for a line: "signal 11 (SIGSEGV)", "exit code 1", ...
QString signalText(int signal);
QString exitCodeText(int code);
