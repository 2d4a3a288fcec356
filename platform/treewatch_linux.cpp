// Linux: following the watched tree. A child started by startProcess is
// traced with every process it starts; a running process is seized with the
// children it starts from then on. The trace stops a process only at its
// forks, execs and exit, where it is read once more (readiness_linux.cpp),
// and, for a child of ours, its open calls are recorded through a seccomp
// filter that lets every other system call through without a stop
// (opencalls_linux.cpp).
#include "ptrace_linux.h"
#include "startedchild_linux.h"
#include "treewatch_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

void TreeWatch::handleStop(pid_t tid, int status, std::int64_t now)
{
    const int event = status >> 16;
    const auto task = m_tasks.find(tid);
    if (task == m_tasks.end()) {
        // A new process or thread at its first stop, before its parent's
        // event was seen: it waits there until it is taken in at that
        // event, so that nothing it loads goes unseen.
        if (event == PTRACE_EVENT_STOP && !m_parked.count(tid)) {
            m_parked.insert(tid);
            return;
        }
        // Any later stop of one never taken in: the one that started it
        // was killed before its event came (its process is ending). Held,
        // it would wait in its exit for ever, and its process with it.
        m_parked.erase(tid);
        resumeAfterStop(tid, status);
        return;
    }
    const pid_t owner = task->second;
    if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
        unsigned long message = 0;
        ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &message);
        const pid_t child = pid_t(message);
        const std::string threadDir = "/proc/" + std::to_string(owner) + "/task/" + std::to_string(child);
        if (event == PTRACE_EVENT_CLONE && ::access(threadDir.c_str(), F_OK) == 0) {
            m_tasks[child] = owner;
        } else {
            m_tasks[child] = child;
            const auto parent = m_processes.find(owner);
            if (addProcess(child, parent == m_processes.end() ? nullptr : &parent->second))
                readModules(child, m_processes[child], now);
        }
        if (m_parked.erase(child))
            ::ptrace(PTRACE_CONT, child, nullptr, nullptr);
    } else if (event == PTRACE_EVENT_EXEC) {
        // A thread that calls exec takes the process's id; the others end.
        unsigned long message = 0;
        ::ptrace(PTRACE_GETEVENTMSG, tid, nullptr, &message);
        if (pid_t(message) != tid)
            m_tasks.erase(pid_t(message));
        const auto process = m_processes.find(owner);
        if (process != m_processes.end())
            readModules(owner, process->second, now, true);
    } else if (event == PTRACE_EVENT_EXIT) {
        // Ending, with its memory still in place: one last read.
        const auto process = m_processes.find(tid);
        if (process != m_processes.end())
            readModules(tid, process->second, now);
    }
    resumeAfterStop(tid, status);
}

void TreeWatch::handleEnd(pid_t tid, int status)
{
    m_parked.erase(tid);
    m_tasks.erase(tid);
    m_processes.erase(tid);
    if (tid == m_root) {
        m_rootEnded = true;
        if (m_own) {
            m_run.exitStatusKnown = true;
            m_run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
            m_run.exitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        }
    }
}

// Takes the stops and ends waiting; false once the whole tree has ended. A
// tree that starts threads without pause has a new stop waiting at every
// call, so after kEventsPerPass of them it hands back to the loop, which
// checks the processes and the time limit (and ends the tree there).
bool TreeWatch::collectEvents(std::int64_t now)
{
    for (int taken = 0; taken < kEventsPerPass; ++taken) {
        int status = 0;
        const pid_t r = ::waitpid(m_traced ? -1 : m_root, &status, WNOHANG | __WALL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) // nothing of ours left to wait for (not ours at all, untraced)
            return m_traced ? false : !m_rootEnded;
        if (r == 0)
            break;
        if (WIFSTOPPED(status)) {
            if (m_traced)
                handleStop(r, status, now);
            else
                resumeAfterStop(r, status);
        } else {
            handleEnd(r, status);
        }
    }
    if (m_traced)
        return !m_processes.empty();
    return !m_rootEnded;
}

// Traces a process that runs already, and its threads, from now on.
bool TreeWatch::attachRunning()
{
    if (::ptrace(PTRACE_SEIZE, m_root, nullptr, reinterpret_cast<void *>(kTreeOptions)) != 0)
        return false;
    m_tasks[m_root] = m_root;
    const std::string taskDir = "/proc/" + std::to_string(m_root) + "/task/";
    // Threads started while these are seized are traced by the clone option.
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(taskDir.c_str()), ::closedir);
    if (dir) {
        while (const dirent *entry = ::readdir(dir.get())) {
            const pid_t tid = pid_t(std::atoi(entry->d_name));
            if (tid <= 0 || tid == m_root)
                continue;
            if (::ptrace(PTRACE_SEIZE, tid, nullptr, reinterpret_cast<void *>(kTreeOptions)) == 0)
                m_tasks[tid] = m_root;
        }
    }
    return true;
}

// Lets every traced process of a tree that is not ours run on untraced:
// each is stopped, then let go with the signal it was stopped for.
void TreeWatch::detachAll()
{
    for (const pid_t tid : m_parked)
        ::ptrace(PTRACE_DETACH, tid, nullptr, nullptr);
    m_parked.clear();
    for (const auto &task : m_tasks)
        ::ptrace(PTRACE_INTERRUPT, task.first, nullptr, nullptr);
    while (!m_tasks.empty()) {
        int status = 0;
        const pid_t r = ::waitpid(-1, &status, __WALL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            break;
        if (!WIFSTOPPED(status)) {
            m_tasks.erase(r);
            continue;
        }
        const int event = status >> 16;
        if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
            unsigned long message = 0;
            ::ptrace(PTRACE_GETEVENTMSG, r, nullptr, &message);
            m_tasks.emplace(pid_t(message), 0); // let go at its first stop
        }
        // A new one's first stop may come before its parent's event.
        const int sig = WSTOPSIG(status);
        ::ptrace(PTRACE_DETACH, r, nullptr, reinterpret_cast<void *>(std::intptr_t(event == 0 ? sig : 0)));
        m_tasks.erase(r);
    }
}

void TreeWatch::signalAll(int sig)
{
    for (const auto &process : m_processes)
        ::kill(process.first, sig);
    // Those waiting to be taken in go on, to end with the rest.
    if (sig == SIGKILL) {
        for (const pid_t tid : m_parked)
            ::ptrace(PTRACE_CONT, tid, nullptr, nullptr);
        m_parked.clear();
    }
    if (!m_rootEnded)
        ::kill(m_root, sig);
    // Untraced, the processes it started are known only as its group.
    if (m_ownGroup)
        ::kill(-m_root, sig);
}

// At the time limit, for an untraced child of ours whose process group
// outlives it: the group is given the grace time to end, then killed.
void TreeWatch::endGroup(std::int64_t killAt)
{
    if (!m_ownGroup)
        return;
    const std::int64_t deadline = std::min(killAt, monotonicMs() + kGraceMs);
    while (::kill(-m_root, 0) == 0 && monotonicMs() < deadline)
        sleepMilliseconds(unsigned(kCheckMs));
    ::kill(-m_root, SIGKILL);
}

bool TreeWatch::run(unsigned timeoutMs)
{
    StartedChild started;
    if (m_own) {
        started = takeStartedChild(ProcessId(m_root));
        m_traced = started.traced;
        m_ownGroup = started.ownGroup;
        if (m_traced) {
            m_tasks[m_root] = m_root;
            // Processes of the tree whose parent ends become ours, to be
            // waited for here rather than left to the system.
            ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        }
    } else {
        m_traced = attachRunning();
    }
    m_run.childrenFollowed = m_traced;
    // The open calls are served from here on; the program waits at its
    // first until then.
    if (started.listener >= 0)
        m_run.openedFilesRecorded = m_openCalls.start(started.listener);
    if (!addProcess(m_root, nullptr)) {
        if (m_own)
            reapChild(m_root);
        else if (m_traced)
            detachAll();
        return false;
    }

    ChildSignalWait wait;
    const std::int64_t begin = monotonicMs();
    m_lastGrowth = begin;
    const std::int64_t deadline = timeoutMs ? begin + std::int64_t(timeoutMs) : INT64_MAX;
    std::int64_t killAt = INT64_MAX;
    std::int64_t lastCheck = INT64_MIN / 2;
    m_run.ready = !m_own;
    {
        TreeProcess &root = m_processes[m_root];
        if (!readModules(m_root, root, begin) && !m_own) {
            if (m_traced)
                detachAll();
            return false; // not ours to read
        }
    }

    for (;;) {
        std::int64_t now = monotonicMs();
        if (!collectEvents(now) || (!m_traced && !m_own && m_rootEnded)) {
            m_run.ended = !m_run.timedOut;
            break;
        }
        now = monotonicMs();
        if (now - lastCheck >= kCheckMs) {
            lastCheck = now;
            checkProcesses(now);
            if (!m_own && !m_traced && m_rootEnded) {
                m_run.ended = !m_run.timedOut;
                break;
            }
        }
        if (now >= deadline && !m_run.timedOut) {
            m_run.timedOut = true;
            if (!m_own) {
                if (m_traced)
                    detachAll();
                break;
            }
            signalAll(SIGTERM);
            killAt = now + kGraceMs;
        }
        if (now >= killAt) {
            signalAll(SIGKILL);
            killAt = INT64_MAX;
        }
        const std::int64_t untilCheck = lastCheck + kCheckMs - monotonicMs();
        if (untilCheck > 0)
            wait.sleep(untilCheck);
    }
    if (m_run.timedOut && m_own)
        endGroup(killAt);
    m_openCalls.stop();
    m_run.openedFiles = m_openCalls.openedFiles();
    m_run.listedFolders = m_openCalls.listedFolders();
    m_run.openedLinks = m_openCalls.openedLinks();
    for (const pid_t tid : m_openCalls.refusedCallers()) {
        const auto task = m_tasks.find(tid);
        const pid_t pid = task == m_tasks.end() ? tid : task->second;
        const auto executable = m_executables.find(pid);
        m_run.unread.push_back({ProcessId(pid),
                                executable == m_executables.end() ? NativeString() : executable->second,
                                true});
    }
    return true;
}

bool watchProcess(ProcessId pid, bool ownChild, unsigned timeoutMs, WatchedRun &run,
                  const WatchProgress &progress)
{
    if (pid == 0)
        return false;
    try {
        TreeWatch watch(pid, ownChild, run, progress);
        return watch.run(timeoutMs);
    } catch (...) {
        return false;
    }
}
