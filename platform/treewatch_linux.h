// Linux: the watch of one process and, where it can be traced, of every
// process it starts. Internal to the platform layer.
//
// Its parts lie in two files: treewatch_linux.cpp follows the tree (the
// trace's stops and ends, attaching and detaching, the time limit) and
// readiness_linux.cpp reads the processes (the cheap checks, the full reads
// of module lists, readiness).
#pragma once

#include "fd_linux.h"
#include "opencalls_linux.h"
#include "watch.h"

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include <sys/types.h>

// How often the cheap check runs, the least time between two full reads
// while the size keeps changing, the most time between two full reads, how
// long a process must be idle with an unchanged list to count as ready, and
// how long a process asked to end may take before it is killed.
constexpr std::int64_t kCheckMs = 10;
constexpr std::int64_t kMinReadGapMs = 100;
constexpr std::int64_t kMaxReadGapMs = 1000;
constexpr std::int64_t kSettleMs = 200;
constexpr std::int64_t kGraceMs = 5000;
// The most stops and ends taken in one go before the time limit is looked
// at again: a few milliseconds' work.
constexpr int kEventsPerPass = 256;

// The union of the module lists read so far.
class ModuleUnion
{
public:
    explicit ModuleUnion(ModuleList &modules) : m_modules(modules) {}
    // Adds the modules not seen before; true when there were any.
    bool add(ModuleList &&found);

private:
    ModuleList &m_modules;
    std::unordered_set<NativeString> m_seen;
};

// One process of the watched tree (its threads share it).
struct TreeProcess
{
    Fd stat;
    Fd statm;
    unsigned long long startTime = 0;
    char state = 0;
    unsigned long long readSize = ~0ull; // the size seen before the last full read
    unsigned long long size = ~0ull;
    std::int64_t lastRead = INT64_MIN / 2;
    bool everRead = false;
    int refusals = 0; // its module list refused in a row while it lived (2: noted)
    NativeString executable;       // what it runs, empty until read
    NativeString parentExecutable; // what ran before it, in it or in its parent
};

class TreeWatch
{
public:
    TreeWatch(ProcessId root, bool ownChild, WatchedRun &run, const WatchProgress &progress)
        : m_root(pid_t(root)), m_own(ownChild), m_run(run), m_progress(progress), m_all(run.modules)
    {
    }

    bool run(unsigned timeoutMs);

private:
    // readiness_linux.cpp
    bool addProcess(pid_t pid, const TreeProcess *parent);
    bool readModules(pid_t pid, TreeProcess &process, std::int64_t now, bool afterExec = false);
    void checkProcesses(std::int64_t now);
    // treewatch_linux.cpp
    void handleStop(pid_t tid, int status, std::int64_t now);
    void handleEnd(pid_t tid, int status);
    bool collectEvents(std::int64_t now);
    bool attachRunning();
    void detachAll();
    void signalAll(int sig);
    void endGroup(std::int64_t killAt);

    pid_t m_root;
    bool m_own;
    bool m_traced = false;
    bool m_ownGroup = false; // the root leads a process group of its own
    WatchedRun &m_run;
    const WatchProgress &m_progress;
    ModuleUnion m_all;
    std::unordered_map<pid_t, TreeProcess> m_processes; // by process id
    std::unordered_map<pid_t, pid_t> m_tasks;           // traced thread -> its process
    std::unordered_set<pid_t> m_parked;                 // new, stopped until their parent's event
    std::unordered_map<NativeString, std::size_t> m_imageIndex;
    std::vector<std::unordered_set<NativeString>> m_imageSeen;
    std::unordered_map<pid_t, NativeString> m_executables; // as last read, by process id
    OpenCallRecord m_openCalls;
    std::int64_t m_lastGrowth = 0;
    bool m_rootEnded = false;
};
