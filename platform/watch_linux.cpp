// Linux: a child started with fork and execve, watched with every process it
// starts through ptrace; a running process seized with the children it starts
// from then on. Module lists are read from /proc.
//
// The cheap check, made often for every process of the tree, reads
// /proc/PID/stat (state letter, start time) and /proc/PID/statm (sizes of the
// address space). The kernel writes both without taking the lock of the
// process's memory map, so reading them costs the process nothing. Loading a
// library maps code and read-only data and so grows the part of the address
// space that is neither data nor stack; the anonymous memory a busy program
// maps and frees all the time does not. Only when that part changed (and now
// and then regardless, in case an unload and a load of the same size fell
// between two checks) is the whole module list read from /proc/PID/maps.
// The trace stops a process only at its forks, execs and exit, where it is
// read once more, and, for a child of ours, at its open calls: a seccomp
// filter installed before the program runs lets every other system call
// through without a stop (opencalls_linux.cpp).
#include "watch.h"

#include "fd_linux.h"
#include "opencalls_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <cstdlib>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How often the cheap check runs, the least time between two full reads
// while the size keeps changing, the most time between two full reads, how
// long a process must be idle with an unchanged list to count as ready, and
// how long a process asked to end may take before it is killed.
constexpr std::int64_t kCheckMs = 10;
constexpr std::int64_t kMinReadGapMs = 100;
constexpr std::int64_t kMaxReadGapMs = 1000;
constexpr std::int64_t kSettleMs = 200;
constexpr std::int64_t kGraceMs = 5000;

std::int64_t monotonicMs() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct StatInfo
{
    char state = 0;                // 'R', 'S', 'Z', ...
    unsigned long long start = 0;  // start time, in clock ticks since boot
};

// Reads the stat file open on fd (again from its start). False when the
// process is gone (the file then reads nothing) or the text has another shape.
bool readStat(int fd, StatInfo &info) noexcept
{
    char buffer[1024];
    ssize_t n;
    do {
        n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return false;
    std::string_view s(buffer, std::size_t(n));
    // "pid (comm) S ppid ...": the name may hold blanks and parentheses.
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos || close + 2 >= s.size())
        return false;
    s.remove_prefix(close + 2);
    // Fields from the state on: state is field 3, start time 22.
    int field = 3;
    while (!s.empty() && field <= 22) {
        const std::size_t blank = s.find(' ');
        const std::string_view value = s.substr(0, blank);
        if (field == 3) {
            info.state = value.empty() ? 0 : value.front();
        } else if (field == 22) {
            unsigned long long number = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return false;
                number = number * 10 + unsigned(c - '0');
            }
            if (field == 22)
                info.start = number;
        }
        if (blank == std::string_view::npos)
            break;
        s.remove_prefix(blank + 1);
        ++field;
    }
    return field >= 22 && info.state != 0;
}

Fd openProcFile(ProcessId pid, const char *file)
{
    const std::string name = "/proc/" + std::to_string(pid) + "/" + file;
    return Fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
}

// The part of the address space that is neither data nor stack, in pages,
// from the statm file open on fd: what loading a library grows (its code and
// read-only parts), while the anonymous memory a busy program maps and
// unmaps all the time leaves it alone. ~0 when it cannot be read.
unsigned long long mappedOtherThanData(int fd) noexcept
{
    char buffer[256];
    ssize_t n;
    do {
        n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return ~0ull;
    // "size resident shared text lib data dt": size is field 1, data 6.
    unsigned long long fields[6] = {};
    int field = 0;
    bool inNumber = false;
    for (ssize_t i = 0; i < n && field < 6; ++i) {
        const char c = buffer[i];
        if (c >= '0' && c <= '9') {
            fields[field] = fields[field] * 10 + unsigned(c - '0');
            inNumber = true;
        } else if (inNumber) {
            ++field;
            inNumber = false;
        }
    }
    if (field < 6 && !(field == 5 && inNumber))
        return ~0ull;
    return fields[0] - fields[5];
}

// The union of the module lists read so far.
class ModuleUnion
{
public:
    explicit ModuleUnion(ModuleList &modules) : m_modules(modules) {}
    // Adds the modules not seen before; true when there were any.
    bool add(ModuleList &&found)
    {
        bool grew = false;
        for (NativeString &module : found) {
            if (m_seen.insert(module).second) {
                m_modules.push_back(std::move(module));
                grew = true;
            }
        }
        return grew;
    }

private:
    ModuleList &m_modules;
    std::unordered_set<NativeString> m_seen;
};

// How startProcess left a child: traced (with the tree options), and with the
// filter that stops it at its open calls.
struct StartedChild
{
    bool traced = false;
    int listener = -1; // of the filter's held open calls, -1 without one
};

std::unordered_map<ProcessId, StartedChild> &startedChildren()
{
    static std::unordered_map<ProcessId, StartedChild> children;
    return children;
}

// The trace options: every process the traced one starts is traced too, and
// every exec and exit stops it once.
constexpr long kTreeOptions = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE
    | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT;
// For a child of ours: the whole tree killed should this program die first.
constexpr long kOwnOptions = kTreeOptions | PTRACE_O_EXITKILL;

// Lets a traced process go on after a stop; the signal that stopped it is
// passed on unless the stop was an event of the trace itself.
void resumeAfterStop(pid_t pid, int status) noexcept
{
    const int event = status >> 16;
    const int sig = WSTOPSIG(status);
    if (event == PTRACE_EVENT_STOP) {
        // A stop of the whole process (SIGSTOP, SIGTSTP, ...): it stays
        // stopped as without the trace, until it is continued.
        if (sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU)
            ::ptrace(PTRACE_LISTEN, pid, nullptr, nullptr);
        else
            ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    } else if (event != 0) {
        ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    } else {
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void *>(std::intptr_t(sig)));
    }
}

// Waits until a child of ours has ended, letting it through any stop.
void reapChild(pid_t pid) noexcept
{
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, __WALL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r != pid || !WIFSTOPPED(status))
            return;
        resumeAfterStop(pid, status);
    }
}

// Blocks SIGCHLD in this thread while a watch runs, so that the watch can
// sleep until a child's stop or end wakes it; restores the mask afterwards.
class ChildSignalWait
{
public:
    ChildSignalWait() noexcept
    {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGCHLD);
        m_blocked = ::pthread_sigmask(SIG_BLOCK, &m_set, &m_previous) == 0;
    }
    ~ChildSignalWait()
    {
        if (!m_blocked)
            return;
        timespec none{0, 0};
        while (::sigtimedwait(&m_set, nullptr, &none) > 0) {
        }
        ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
    }
    ChildSignalWait(const ChildSignalWait &) = delete;
    ChildSignalWait &operator=(const ChildSignalWait &) = delete;
    // Sleeps ms milliseconds or until a SIGCHLD comes.
    void sleep(std::int64_t ms) noexcept
    {
        timespec pause{time_t(ms / 1000), long(ms % 1000) * 1000000L};
        if (m_blocked)
            ::sigtimedwait(&m_set, nullptr, &pause);
        else
            ::nanosleep(&pause, nullptr);
    }

private:
    sigset_t m_set;
    sigset_t m_previous;
    bool m_blocked = false;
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
    NativeString executable;      // what it runs, empty until read
    NativeString parentExecutable; // what ran before it, in it or in its parent
};

// The watch of one process and, where it can be traced, of every process it
// starts.
class TreeWatch
{
public:
    TreeWatch(ProcessId root, bool ownChild, WatchedRun &run, const WatchProgress &progress)
        : m_root(pid_t(root)), m_own(ownChild), m_run(run), m_progress(progress), m_all(run.modules)
    {
    }

    bool run(unsigned timeoutMs);

private:
    bool addProcess(pid_t pid, const TreeProcess *parent);
    bool readModules(pid_t pid, TreeProcess &process, std::int64_t now, bool afterExec = false);
    void handleStop(pid_t tid, int status, std::int64_t now);
    void handleEnd(pid_t tid, int status);
    bool collectEvents(std::int64_t now);
    void checkProcesses(std::int64_t now);
    bool attachRunning();
    void detachAll();
    void signalAll(int sig);

    pid_t m_root;
    bool m_own;
    bool m_traced = false;
    WatchedRun &m_run;
    const WatchProgress &m_progress;
    ModuleUnion m_all;
    std::unordered_map<pid_t, TreeProcess> m_processes; // by process id
    std::unordered_map<pid_t, pid_t> m_tasks;           // traced thread -> its process
    std::unordered_set<pid_t> m_parked;                 // new, stopped until their parent's event
    std::unordered_map<NativeString, std::size_t> m_imageIndex;
    std::vector<std::unordered_set<NativeString>> m_imageSeen;
    OpenCallRecord m_openCalls;
    std::int64_t m_lastGrowth = 0;
    bool m_rootEnded = false;
};

bool TreeWatch::addProcess(pid_t pid, const TreeProcess *parent)
{
    TreeProcess process;
    process.stat = openProcFile(ProcessId(pid), "stat");
    process.statm = openProcFile(ProcessId(pid), "statm");
    StatInfo info;
    if (!process.stat.valid() || !readStat(process.stat.get(), info))
        return false;
    process.startTime = info.start;
    process.state = info.state;
    if (parent) {
        process.executable = parent->executable;
        process.parentExecutable = parent->parentExecutable;
    }
    m_processes[pid] = std::move(process);
    return true;
}

// One full read of a process's module list into the union and the record of
// the executable it runs; false when it could not be read.
bool TreeWatch::readModules(pid_t pid, TreeProcess &process, std::int64_t now, bool afterExec)
{
    ModuleList found;
    if (!listModules(ProcessId(pid), found) || found.empty())
        return false;
    ++m_run.reads;
    process.everRead = true;
    process.lastRead = now;
    // After an exec the process runs another file, started by the one before.
    if (afterExec && found.front() != process.executable)
        process.parentExecutable = process.executable;
    process.executable = found.front();
    auto image = m_imageIndex.find(process.executable);
    if (image == m_imageIndex.end()) {
        image = m_imageIndex.emplace(process.executable, m_run.images.size()).first;
        m_run.images.push_back({process.executable, process.parentExecutable, {}});
        m_imageSeen.emplace_back();
    }
    WatchedRun::Image &record = m_run.images[image->second];
    std::unordered_set<NativeString> &seen = m_imageSeen[image->second];
    for (const NativeString &module : found)
        if (seen.insert(module).second)
            record.modules.push_back(module);
    if (m_all.add(std::move(found))) {
        m_lastGrowth = now;
        if (m_progress)
            m_progress(m_run.modules.size(), m_run.ready);
    }
    return true;
}

void TreeWatch::handleStop(pid_t tid, int status, std::int64_t now)
{
    const int event = status >> 16;
    const auto task = m_tasks.find(tid);
    if (task == m_tasks.end()) {
        // A new process or thread at its first stop, before its parent's
        // event was seen: it waits there until it is taken in at that
        // event, so that nothing it loads goes unseen.
        m_parked.insert(tid);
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

// Takes every stop and end waiting; false once the whole tree has ended.
bool TreeWatch::collectEvents(std::int64_t now)
{
    for (;;) {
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

// The cheap checks of every process, full reads where something may have
// been loaded, and readiness.
void TreeWatch::checkProcesses(std::int64_t now)
{
    ++m_run.checks;
    bool allSettled = !m_processes.empty();
    for (auto it = m_processes.begin(); it != m_processes.end();) {
        const pid_t pid = it->first;
        TreeProcess &process = it->second;
        StatInfo info;
        if (!readStat(process.stat.get(), info) || info.start != process.startTime || info.state == 'X'
            || (info.state == 'Z' && !m_own && !m_traced)) {
            if (!m_traced && !m_own) {
                if (pid == m_root)
                    m_rootEnded = true;
                it = m_processes.erase(it);
                continue;
            }
            info.state = 'Z'; // reported by waitpid soon
        }
        process.state = info.state;
        process.size = process.statm.valid() ? mappedOtherThanData(process.statm.get()) : ~0ull;
        if (info.state != 'Z'
            && ((process.size != process.readSize && now - process.lastRead >= kMinReadGapMs)
                || now - process.lastRead >= kMaxReadGapMs)) {
            process.readSize = process.size;
            readModules(pid, process, now);
        }
        if (!(process.everRead && (info.state == 'S' || info.state == 'Z')
              && process.size == process.readSize))
            allSettled = false;
        ++it;
    }
    if (!m_run.ready && allSettled && now - m_lastGrowth >= kSettleMs) {
        m_run.ready = true;
        if (m_progress)
            m_progress(m_run.modules.size(), true);
    }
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
    if (!m_rootEnded)
        ::kill(m_root, sig);
}

bool TreeWatch::run(unsigned timeoutMs)
{
    StartedChild started;
    if (m_own) {
        const auto it = startedChildren().find(ProcessId(m_root));
        if (it != startedChildren().end()) {
            started = it->second;
            startedChildren().erase(it);
        }
        m_traced = started.traced;
        if (m_traced) {
            m_tasks[m_root] = m_root;
            // Processes of the tree whose parent ends become ours, to be
            // waited for here rather than left to the system.
            ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        }
    } else {
        m_traced = attachRunning();
    }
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
    m_openCalls.stop();
    m_run.openedFiles = m_openCalls.openedFiles();
    return true;
}

} // namespace

ProcessId startProcess(const NativeString &program, const std::vector<NativeString> &arguments,
                       const std::vector<NativeString> &environment, std::string &errorText)
{
    try {
        // Everything the child needs is made before fork: after it, the
        // child only calls prctl, execve and _exit.
        std::vector<char *> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const NativeString &a : arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char *> envp;
        envp.reserve(environment.size() + 1);
        for (const NativeString &e : environment)
            envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);

        // Children whose end is ignored are reaped by the kernel, unseen:
        // a caller started with SIGCHLD ignored gets it back to default.
        struct sigaction current {};
        if (::sigaction(SIGCHLD, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            ::sigaction(SIGCHLD, &standard, nullptr);
        }

        // The child writes into this pipe one byte (whether its open calls
        // are filtered), then execve's error; a successful execve closes it.
        // It waits on the other pipe until it is under trace: one byte, 1
        // when it is traced and is to install the filter.
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            errorText = std::strerror(errno);
            return 0;
        }
        Fd readEnd(pipeFds[0]);
        int goFds[2];
        if (::pipe2(goFds, O_CLOEXEC) != 0) {
            errorText = std::strerror(errno);
            ::close(pipeFds[1]);
            return 0;
        }
        Fd goWrite(goFds[1]);
        // The filter's listener comes back through this socket.
        int listenerFds[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, listenerFds) != 0) {
            errorText = std::strerror(errno);
            ::close(pipeFds[1]);
            ::close(goFds[0]);
            return 0;
        }
        Fd listenerReceive(listenerFds[0]);
        const pid_t child = ::fork();
        if (child < 0) {
            errorText = std::strerror(errno);
            ::close(pipeFds[1]);
            ::close(goFds[0]);
            ::close(listenerFds[1]);
            return 0;
        }
        if (child == 0) {
            char go = 0;
            while (::read(goFds[0], &go, 1) < 0 && errno == EINTR) {
            }
            // The filter holds the program's open calls for our listener,
            // which the watch serves; only for a traced run, whose every
            // process the watch follows to its end.
            const int listener = go == 1 ? installOpenFilter() : -1;
            if (listener >= 0 && !sendListener(listenerFds[1], listener)) {
                // Its open calls would fail without a listener.
                const char none = 0;
                const int error = errno;
                ssize_t ignored = ::write(pipeFds[1], &none, 1);
                ignored = ::write(pipeFds[1], &error, sizeof error);
                (void)ignored;
                ::_exit(127);
            }
            if (listener >= 0)
                ::close(listener);
            const char filtered = listener >= 0 ? 1 : 0;
            ssize_t ignored = ::write(pipeFds[1], &filtered, 1);
            ::execve(program.c_str(), argv.data(), envp.data());
            const int error = errno;
            ignored = ::write(pipeFds[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        ::close(goFds[0]);
        ::close(listenerFds[1]);
        // Traced with every process it starts, stopped at each exec and exit
        // with its memory in place, so that what it loaded just before it
        // ended is still seen. The tree is killed
        // should this program die first. Where tracing is not allowed the
        // watch reads the one process without all that.
        StartedChild started;
        started.traced = ::ptrace(PTRACE_SEIZE, child, nullptr, reinterpret_cast<void *>(kOwnOptions)) == 0;
        const char go = started.traced ? 1 : 0;
        while (::write(goWrite.get(), &go, 1) < 0 && errno == EINTR) {
        }
        char filtered = 0;
        ssize_t n;
        do {
            n = ::read(readEnd.get(), &filtered, 1);
        } while (n < 0 && errno == EINTR);
        if (n == 1 && filtered == 1)
            started.listener = receiveListener(listenerReceive.get());
        int error = 0;
        do {
            n = ::read(readEnd.get(), &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        if (n == ssize_t(sizeof error) || (filtered == 1 && started.listener < 0)) {
            // A program that runs on without the listener would find its
            // open calls failing: it is ended.
            if (n != ssize_t(sizeof error)) {
                ::kill(child, SIGKILL);
                error = EPROTO;
            }
            if (started.listener >= 0)
                ::close(started.listener);
            reapChild(child);
            errorText = std::strerror(error);
            return 0;
        }
        startedChildren()[ProcessId(child)] = started;
        return ProcessId(child);
    } catch (...) {
        errorText = "out of memory";
        return 0;
    }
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
