// Watching one process for the whole of its run: every module it loads, from
// its start (or from now, for a process already running) until it ends.
//
// Plain C++ with no Qt, as platform.h: one implementation per operating
// system, chosen by the build (Linux: treewatch_linux.cpp and the files it
// names; Windows: watch_windows.cpp). Nothing here throws; failure is a
// result.
#pragma once

#include "platform.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What one watch saw.
struct WatchedRun
{
    // Every module seen loaded at any read, by any process of the run, once
    // each, in the order first seen (the first executable first).
    ModuleList modules;
    // One entry per executable file the run's processes ran (a process that
    // calls exec runs a second one), once each, in the order first seen: the
    // started (or given) process's first. The parent is the executable of
    // the process that started it (empty for the first); modules are the
    // modules seen loaded while that executable ran, its own file first.
    // Arguments are its command line from argv[1] on, as the process that
    // first ran it was given them (a start script's program: those the
    // script passed), empty when it was given none, and no value when they
    // could not be read (Linux: read from /proc when the image is first
    // seen; Windows: known for the process startProcess started only).
    struct Image
    {
        NativeString executable;
        NativeString parent;
        ModuleList modules;
        std::optional<std::vector<NativeString>> arguments;
    };
    std::vector<Image> images;
    // Files the run's processes opened for reading (regular files that
    // exist at the end of the watch, full paths, links resolved as the
    // kernel reports them), once each, in the order first opened. Only filled when openedFilesRecorded:
    // where the system gives no such record (no tracing allowed, a process
    // already running, a system without it) the watch reads mappings only.
    std::vector<NativeString> openedFiles;
    bool openedFilesRecorded = false;
    // The folders the run's processes opened for reading, as one opens a
    // folder to list it (opendir), full paths resolved, that are folders at
    // the end of the watch, once each, in the order first opened. Filled
    // with openedFiles (Linux); the Windows watch sees no listing.
    std::vector<NativeString> listedFolders;
    // Of those, the files the run opened through a link of another name in
    // the same folder (a library opened as libssl.so, the link to
    // libssl.so.3): the name as it was asked for, full, and the file. Once
    // per name, in the order first opened; filled with openedFiles.
    struct OpenedLink
    {
        NativeString name;
        NativeString file;
    };
    std::vector<OpenedLink> openedLinks;
    // What could not be read of a process of the run while it lived: its
    // module list, or the name of a file it opened. On Linux a process that
    // makes itself non-dumpable (prctl PR_SET_DUMPABLE 0, as security-minded
    // programs do) shuts out every reader without the system's tracing
    // privilege, the watch included: what it loads or opens from then on is
    // missing from modules and openedFiles. Once per process and kind, in
    // the order met.
    struct Unread
    {
        ProcessId pid = 0;
        NativeString executable; // as last read, empty when never read
        bool openedFile = false; // the name of a file it opened; else its modules
    };
    std::vector<Unread> unread;
    // Every process the watched one starts was followed (Linux: where the
    // system allows tracing; Windows: always). When not, only that one
    // process was watched: a script's programs went unseen.
    bool childrenFollowed = false;
    // The process reached start-up readiness (idle, its module list settled)
    // while it was watched. A process that was already running counts as
    // ready from the start.
    bool ready = false;
    // It ended by itself while it was watched.
    bool ended = false;
    // The time limit passed first. A process this program started is then
    // asked to end, then killed, with every process it started (followed
    // ones by their ids; where they were not followed, the process group
    // that startProcess made for it); another process is left running.
    bool timedOut = false;
    // For a process this program started and has seen end: how it ended.
    bool exitStatusKnown = false;
    int exitCode = 0;   // its exit code when it exited
    int exitSignal = 0; // the signal that ended it, 0 when it exited
    // Full reads of the module list, and the cheap checks between them.
    unsigned long reads = 0;
    unsigned long checks = 0;
};

// Starts program (a path to an executable file) with arguments (argv[1] on)
// and exactly the given environment ("NAME=value" entries). The new process
// shares this program's standard input, output and error. Returns its id; 0
// when it could not be started, with the reason in errorText. Pass the id to
// watchProcess (ownChild true) next: the process may wait for it to run on.
ProcessId startProcess(const NativeString &program, const std::vector<NativeString> &arguments,
                       const std::vector<NativeString> &environment, std::string &errorText);

// Makes sure the exit status of every child this program starts stays for
// it to wait for. Linux: a SIGCHLD that a parent left ignored, or set not to
// wait for children, has the kernel reap them unseen; its default comes
// back. Windows: nothing to do.
void keepChildExitStatus();

// Called whenever the union of modules grew: the count so far, and whether
// the process has reached readiness.
using WatchProgress = std::function<void(std::size_t modules, bool ready)>;

// Watches process pid, and every process it starts from then on (fork,
// vfork, clone of a process, exec), until all of them have ended or
// timeoutMs milliseconds have passed (0: no limit), reading their module
// lists at readiness and whenever they may have loaded something new, and
// collects the union in run (passed fresh). ownChild: pid was returned by
// startProcess; it is then waited for (reaped) here, and at the time limit
// the whole tree is asked to end, then killed: nothing of it is left
// running. Otherwise the processes are left running. False when the
// process could not be watched at all (no such process, no right to read it).
// Linux: the tree is followed with ptrace where it is allowed (otherwise the
// one process is watched); while it runs every child of the calling program
// is waited for here, and a tree of its own makes the calling program the
// reaper of the tree's orphans (PR_SET_CHILD_SUBREAPER).
bool watchProcess(ProcessId pid, bool ownChild, unsigned timeoutMs, WatchedRun &run,
                  const WatchProgress &progress = WatchProgress());
