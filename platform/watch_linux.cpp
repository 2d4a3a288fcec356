// Linux: a child started with fork and execve; the watch polls /proc.
//
// The cheap check, made often, reads /proc/PID/stat: its state letter and the
// size of its address space. The kernel writes that file without taking the
// lock of the process's memory map, so reading it costs the process nothing.
// Loading a library maps new memory and so changes the size; only then (and
// now and then regardless, in case an unload and a load of the same size fell
// between two checks) is the whole module list read from /proc/PID/maps.
#include "watch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>
#include <unordered_set>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// How often the cheap check runs, the least time between two full reads
// while the size keeps changing, the most time between two full reads, how
// long a process must be idle with an unchanged list to count as ready, and
// how long a process asked to end may take before it is killed.
constexpr std::int64_t kCheckMs = 10;
constexpr std::int64_t kMinReadGapMs = 50;
constexpr std::int64_t kMaxReadGapMs = 500;
constexpr std::int64_t kSettleMs = 200;
constexpr std::int64_t kGraceMs = 5000;

std::int64_t monotonicMs() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class Fd
{
public:
    explicit Fd(int fd = -1) noexcept : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const noexcept { return m_fd; }
    bool valid() const noexcept { return m_fd >= 0; }

private:
    int m_fd;
};

struct StatInfo
{
    char state = 0;                // 'R', 'S', 'Z', ...
    unsigned long long start = 0;  // start time, in clock ticks since boot
    unsigned long long vsize = 0;  // size of the address space in bytes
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
    // Fields from the state on: state is field 3, start time 22, size 23.
    int field = 3;
    while (!s.empty() && field <= 23) {
        const std::size_t blank = s.find(' ');
        const std::string_view value = s.substr(0, blank);
        if (field == 3) {
            info.state = value.empty() ? 0 : value.front();
        } else if (field == 22 || field == 23) {
            unsigned long long number = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return false;
                number = number * 10 + unsigned(c - '0');
            }
            (field == 22 ? info.start : info.vsize) = number;
        }
        if (blank == std::string_view::npos)
            break;
        s.remove_prefix(blank + 1);
        ++field;
    }
    return field >= 23 && info.state != 0;
}

Fd openStat(ProcessId pid)
{
    const std::string name = "/proc/" + std::to_string(pid) + "/stat";
    return Fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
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

bool watchImpl(ProcessId pid, bool ownChild, unsigned timeoutMs, WatchedRun &run,
               const WatchProgress &progress)
{
    Fd stat = openStat(pid);
    StatInfo info;
    if (!stat.valid() || !readStat(stat.get(), info))
        return false;
    const unsigned long long startTime = info.start;

    ModuleUnion all(run.modules);
    const std::int64_t begin = monotonicMs();
    const std::int64_t deadline = timeoutMs ? begin + std::int64_t(timeoutMs) : INT64_MAX;
    std::int64_t killAt = INT64_MAX;
    std::int64_t lastRead = INT64_MIN / 2;
    std::int64_t lastGrowth = begin;
    unsigned long long readSize = ~0ull; // the size seen before the last full read
    bool everRead = false;
    run.ready = !ownChild;

    for (;;) {
        // Has it ended? A child of ours is reaped here; for another process
        // its stat file no longer reads, or reads a process started later.
        if (ownChild) {
            int status = 0;
            pid_t r;
            do {
                r = ::waitpid(pid_t(pid), &status, WNOHANG);
            } while (r < 0 && errno == EINTR);
            if (r == pid_t(pid) || r < 0) {
                if (r == pid_t(pid)) {
                    run.exitStatusKnown = true;
                    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
                    run.exitSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
                }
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

        const std::int64_t now = monotonicMs();
        if (info.state != 'Z'
            && ((info.vsize != readSize && now - lastRead >= kMinReadGapMs)
                || now - lastRead >= kMaxReadGapMs)) {
            readSize = info.vsize;
            lastRead = now;
            ModuleList found;
            if (listModules(pid, found)) {
                ++run.reads;
                everRead = true;
                if (all.add(std::move(found))) {
                    lastGrowth = now;
                    if (progress)
                        progress(run.modules.size(), run.ready);
                }
            } else if (!everRead && !ownChild) {
                return false; // not ours to read
            }
        }
        if (!run.ready && everRead && info.state == 'S' && now - lastGrowth >= kSettleMs
            && lastRead > lastGrowth) {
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
        timespec pause{0, long(kCheckMs) * 1000000L};
        ::nanosleep(&pause, nullptr);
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

        // The child writes execve's error into this pipe; a successful
        // execve closes it unwritten.
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
            errorText = std::strerror(errno);
            return 0;
        }
        Fd readEnd(pipeFds[0]);
        const pid_t child = ::fork();
        if (child < 0) {
            errorText = std::strerror(errno);
            ::close(pipeFds[1]);
            return 0;
        }
        if (child == 0) {
            ::execve(program.c_str(), argv.data(), envp.data());
            const int error = errno;
            ssize_t ignored = ::write(pipeFds[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        int error = 0;
        ssize_t n;
        do {
            n = ::read(readEnd.get(), &error, sizeof error);
        } while (n < 0 && errno == EINTR);
        if (n == ssize_t(sizeof error)) {
            int status = 0;
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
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
