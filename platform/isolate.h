// Running a program alone: in a private mount namespace where parts of the
// file system are hidden, so that whatever it still finds there is its own.
//
// Plain C++ with no Qt, as platform.h. Linux only (isolate_linux.cpp): a new
// user namespace makes the mount namespace without privileges.
#pragma once

#include "platform.h"

#include <string>
#include <vector>

struct IsolationPlan
{
    // Each covered by coverFile, read-only (by /dev/null where none is
    // given): it opens, and reads as empty.
    std::vector<NativeString> hiddenFiles;
    // An empty file: a hidden file stays a file, so that a program that lists
    // a folder for its files (a plugin folder built into it) still finds it
    // and opens it, in sight of the watch, as it would open the source.
    NativeString coverFile;
    // Each covered by programCover, read-only: a program there (a helper a
    // program starts by a path built into it) started by that path runs a
    // shell that opens it there, in sight of the watch, and ends with 127,
    // as a program that is not found.
    std::vector<NativeString> hiddenPrograms;
    NativeString programCover;
    // Each covered by an empty, read-only tmpfs.
    std::vector<NativeString> hiddenFolders;
    // Each covered by ownCache (a bind mount), after the folders above: the
    // user's caches out of sight, and what the program writes into them by
    // their paths goes to a writable folder of the run's own.
    std::vector<NativeString> coveredCaches;
    NativeString ownCache;
    // Where the program's standard error goes (made or emptied); empty: left
    // as it is.
    NativeString errorOutput;
    // Where a set-up that failed writes its reason, one line: "namespace:
    // ..." when the system allows no namespace of ours, "start: ..." when
    // the program could not be started.
    NativeString failureReport;
};

// Writes the plan into file, made anew (for the isolated start to read).
bool writeIsolationPlan(const NativeString &file, const IsolationPlan &plan);

// In a process that is about to become the program (single-threaded, after
// fork or as the program's own start): reads the plan from planFile, enters
// a new mount namespace (inside a new user namespace that maps this user to
// itself, unless it runs as root), makes every mount there private, hides
// what the plan names and replaces itself with program, given argv (argv[0]
// first) and the current environment. Returns only when that failed: the
// reason is then in the plan's failure report, and the result is the exit
// status to end with (127).
int runIsolated(const char *planFile, const char *program, char *const argv[]);

// Ends every process descended from this one, at once (SIGKILL), children of
// children and orphans given to this one as their reaper included. Only
// system calls and /proc.
void killDescendants();
