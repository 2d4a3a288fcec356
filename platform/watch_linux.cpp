// Linux: a child started with fork and execve; the watch polls /proc.
//
// The cheap check, made often, reads /proc/PID/stat (state letter, start
// time) and /proc/PID/statm (sizes of the address space). The kernel writes
// both without taking the lock of the process's memory map, so reading them
// costs the process nothing. Loading a library maps code and read-only data
// and so grows the part of the address space that is neither data nor stack;
// the anonymous memory a busy program maps and frees all the time does not.
// Only when that part changed (and now and then regardless, in case an unload
// and a load of the same size fell between two checks) is the whole module
// list read from /proc/PID/maps.
#include "watch.h"

#include "fd_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>
#include <signal.h>
#include <pthread.h>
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

// The children startProcess put under trace: they stop once more when they
// exit, with their memory still in place, for a last read.
std::unordered_set<ProcessId> &tracedChildren()
{
    static std::unordered_set<ProcessId> children;
    return children;
}

// Lets a traced child go on after a stop; the signal that stopped it is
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

bool watchImpl(ProcessId pid, bool ownChild, unsigned timeoutMs, WatchedRun &run,
               const WatchProgress &progress)
{
    if (ownChild)
        tracedChildren().erase(pid);
    Fd stat = openProcFile(pid, "stat");
    Fd statm = openProcFile(pid, "statm");
    StatInfo info;
    if (!stat.valid() || !readStat(stat.get(), info)) {
        if (ownChild)
            reapChild(pid_t(pid));
        return false;
    }
    const unsigned long long startTime = info.start;

    ChildSignalWait wait;
    ModuleUnion all(run.modules);
    const std::int64_t begin = monotonicMs();
    const std::int64_t deadline = timeoutMs ? begin + std::int64_t(timeoutMs) : INT64_MAX;
    std::int64_t killAt = INT64_MAX;
    std::int64_t lastRead = INT64_MIN / 2;
    std::int64_t lastGrowth = begin;
    unsigned long long readSize = ~0ull; // the size seen before the last full read
    unsigned long long size = ~0ull;
    bool everRead = false;
    run.ready = !ownChild;

    // One full read of the module list into the union; false when the
    // process could not be read.
    const auto readModules = [&](std::int64_t now) {
        ModuleList found;
        if (!listModules(pid, found))
            return false;
        ++run.reads;
        everRead = true;
        if (all.add(std::move(found))) {
            lastGrowth = now;
            if (progress)
                progress(run.modules.size(), run.ready);
        }
        return true;
    };

    for (;;) {
        // Has it ended? A child of ours is reaped here (and, when traced,
        // read once more as it exits); for another process its stat file no
        // longer reads, or reads a process started later.
        if (ownChild) {
            bool ended = false;
            for (;;) {
                int status = 0;
                const pid_t r = ::waitpid(pid_t(pid), &status, WNOHANG | __WALL);
                if (r < 0 && errno == EINTR)
                    continue;
                if (r == 0)
                    break;
                if (r == pid_t(pid) && WIFSTOPPED(status)) {
                    if ((status >> 16) == PTRACE_EVENT_EXIT)
                        readModules(monotonicMs());
                    resumeAfterStop(pid_t(pid), status);
                    continue;
                }
                if (r == pid_t(pid)) {
                    run.exitStatusKnown = true;
                    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
                    run.exitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                }
                ended = true;
                break;
            }
            if (ended) {
                run.ended = !run.timedOut;
                break;
            }
        }
        ++run.checks;
        if (!readStat(stat.get(), info) || info.start != startTime || info.state == 'X'
            || (info.state == 'Z' && !ownChild)) {
            if (!ownChild) {
                run.ended = !run.timedOut;
                break;
            }
            info.state = 'Z'; // ours: reaped at the next turn
        }

        size = statm.valid() ? mappedOtherThanData(statm.get()) : ~0ull;
        const std::int64_t now = monotonicMs();
        if (info.state != 'Z'
            && ((size != readSize && now - lastRead >= kMinReadGapMs)
                || now - lastRead >= kMaxReadGapMs)) {
            readSize = size;
            lastRead = now;
            if (!readModules(now) && !everRead && !ownChild)
                return false; // not ours to read
        }
        // Ready: asleep, nothing mapped since the last read, and no new
        // module for a while.
        if (!run.ready && everRead && info.state == 'S' && size == readSize
            && now - lastGrowth >= kSettleMs) {
            run.ready = true;
            if (progress)
                progress(run.modules.size(), true);
        }

        if (now >= deadline && !run.timedOut) {
            run.timedOut = true;
            if (!ownChild)
                break;
            ::kill(pid_t(pid), SIGTERM);
            killAt = now + kGraceMs;
        }
        if (now >= killAt) {
            ::kill(pid_t(pid), SIGKILL);
            killAt = INT64_MAX;
        }
        wait.sleep(kCheckMs);
    }
    return true;
}

} // namespace

ProcessId startProcess(const NativeString &program, const std::vector<NativeString> &arguments,
                       const std::vector<NativeString> &environment, std::string &errorText)
{
    try {
        // Everything the child needs is made before fork: after it, the
        // child only calls execve and _exit.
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

        // The child writes execve's error into this pipe; a successful
        // execve closes it unwritten. It waits on the other pipe until it
        // is under trace.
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
        const pid_t child = ::fork();
        if (child < 0) {
            errorText = std::strerror(errno);
            ::close(pipeFds[1]);
            ::close(goFds[0]);
            return 0;
        }
        if (child == 0) {
            char go;
            while (::read(goFds[0], &go, 1) < 0 && errno == EINTR) {
            }
            ::execve(program.c_str(), argv.data(), envp.data());
            const int error = errno;
            ssize_t ignored = ::write(pipeFds[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        ::close(goFds[0]);
        // Traced only for its exit: it then stops once with its memory in
        // place, so that what it loaded just before it ended is still seen.
        // It is killed should this program die first. Where tracing is not
        // allowed the watch goes on without that last read.
        if (::ptrace(PTRACE_SEIZE, child, nullptr,
                     reinterpret_cast<void *>(std::intptr_t(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC
                                                            | PTRACE_O_EXITKILL)))
            == 0)
            tracedChildren().insert(ProcessId(child));
        const char go = 1;
        while (::write(goWrite.get(), &go, 1) < 0 && errno == EINTR) {
        }
        int error = 0;
        ssize_t n;
        do {
            n = ::read(readEnd.get(), &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        if (n == ssize_t(sizeof error)) {
            tracedChildren().erase(ProcessId(child));
            reapChild(child);
            errorText = std::strerror(error);
            return 0;
        }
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
        return watchImpl(pid, ownChild, timeoutMs, run, progress);
    } catch (...) {
        return false;
    }
}
