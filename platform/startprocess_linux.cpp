// Linux: starting a program to be watched. The child is made with fork and
// waits until the parent has tried to trace it; a traced child installs the
// filter that records its open calls and hands the filter's listener back
// through a socket; then it calls execve. Its report (whether it filtered,
// then execve's error) comes back through a pipe that a successful execve
// closes.
#include "watch.h"

#include "fd_linux.h"
#include "opencalls_linux.h"
#include "ptrace_linux.h"
#include "startedchild_linux.h"

#include <cerrno>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::unordered_map<ProcessId, StartedChild> &startedChildren()
{
    static std::unordered_map<ProcessId, StartedChild> children;
    return children;
}

// The argument and environment arrays for execve, made before fork: after
// it, the child only makes system calls.
struct ExecArrays
{
    std::vector<char *> argv;
    std::vector<char *> envp;
};

ExecArrays execArrays(const NativeString &program, const std::vector<NativeString> &arguments,
                      const std::vector<NativeString> &environment)
{
    ExecArrays arrays;
    arrays.argv.reserve(arguments.size() + 2);
    arrays.argv.push_back(const_cast<char *>(program.c_str()));
    for (const NativeString &a : arguments)
        arrays.argv.push_back(const_cast<char *>(a.c_str()));
    arrays.argv.push_back(nullptr);
    arrays.envp.reserve(environment.size() + 1);
    for (const NativeString &e : environment)
        arrays.envp.push_back(const_cast<char *>(e.c_str()));
    arrays.envp.push_back(nullptr);
    return arrays;
}

// What the go byte tells the child.
constexpr char kGoUntraced = 0;
constexpr char kGoTraced = 1; // install the filter

// The channels between parent and child while the child starts.
struct Handshake
{
    // Child to parent: one byte (whether its open calls are filtered), then
    // execve's error; a successful execve closes it.
    Fd reportRead, reportWrite;
    // Parent to child: the go byte, once the parent has tried to trace it.
    Fd goRead, goWrite;
    // The filter's listener, child to parent.
    Fd listenerReceive, listenerSend;

    bool open(std::string &errorText)
    {
        int report[2], go[2], listener[2];
        if (::pipe2(report, O_CLOEXEC) != 0) {
            errorText = std::strerror(errno);
            return false;
        }
        reportRead = Fd(report[0]);
        reportWrite = Fd(report[1]);
        if (::pipe2(go, O_CLOEXEC) != 0) {
            errorText = std::strerror(errno);
            return false;
        }
        goRead = Fd(go[0]);
        goWrite = Fd(go[1]);
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, listener) != 0) {
            errorText = std::strerror(errno);
            return false;
        }
        listenerReceive = Fd(listener[0]);
        listenerSend = Fd(listener[1]);
        return true;
    }

    // In the parent once the child is made: the child's ends are its own.
    void closeChildEnds()
    {
        reportWrite = Fd();
        goRead = Fd();
        listenerSend = Fd();
    }
};

void writeAll(int fd, const void *data, std::size_t size) noexcept
{
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
}

// Reads exactly size bytes or fewer at the end; the count read.
ssize_t readSome(int fd, void *data, std::size_t size) noexcept
{
    ssize_t n;
    do {
        n = ::read(fd, data, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

// The child's side, between fork and execve: only system calls.
[[noreturn]] void runChild(const Handshake &h, const char *program, ExecArrays &arrays) noexcept
{
    char go = kGoUntraced;
    readSome(h.goRead.get(), &go, 1);
    // Not traced: the processes it starts can be ended together only as
    // its process group (the parent made it already; this closes the race).
    if (go != kGoTraced)
        ::setpgid(0, 0);
    // The filter holds the program's open calls for our listener, which the
    // watch serves; only for a traced run, whose every process the watch
    // follows to its end.
    const int listener = go == kGoTraced ? installOpenFilter() : -1;
    if (listener >= 0 && !sendListener(h.listenerSend.get(), listener)) {
        // Its open calls would fail without a listener.
        const char none = 0;
        const int error = errno;
        writeAll(h.reportWrite.get(), &none, 1);
        writeAll(h.reportWrite.get(), &error, sizeof error);
        ::_exit(127);
    }
    if (listener >= 0)
        ::close(listener);
    const char filtered = listener >= 0 ? 1 : 0;
    writeAll(h.reportWrite.get(), &filtered, 1);
    ::execve(program, arrays.argv.data(), arrays.envp.data());
    const int error = errno;
    writeAll(h.reportWrite.get(), &error, sizeof error);
    ::_exit(127);
}

// Traced with every process it starts, stopped at each exec and exit with
// its memory in place, so that what it loaded just before it ended is still
// seen; the tree is killed should this program die first. False where
// tracing is not allowed.
bool traceChild(pid_t child) noexcept
{
    return ::ptrace(PTRACE_SEIZE, child, nullptr, reinterpret_cast<void *>(kOwnOptions)) == 0;
}

// The child's report: the listener when it filtered, then whether execve
// failed. False, with the error, when the program does not run (or would
// run without the listener its filter needs: it is then ended).
bool awaitExec(Handshake &h, pid_t child, StartedChild &started, int &error) noexcept
{
    char filtered = 0;
    ssize_t n = readSome(h.reportRead.get(), &filtered, 1);
    if (n == 1 && filtered == 1)
        started.listener = receiveListener(h.listenerReceive.get());
    n = readSome(h.reportRead.get(), &error, sizeof error);
    if (n != ssize_t(sizeof error) && !(filtered == 1 && started.listener < 0))
        return true;
    if (n != ssize_t(sizeof error)) {
        ::kill(child, SIGKILL);
        error = EPROTO;
    }
    if (started.listener >= 0)
        ::close(started.listener);
    started.listener = -1;
    return false;
}

} // namespace

void rememberStartedChild(ProcessId pid, const StartedChild &child)
{
    startedChildren()[pid] = child;
}

StartedChild takeStartedChild(ProcessId pid)
{
    StartedChild child;
    const auto it = startedChildren().find(pid);
    if (it != startedChildren().end()) {
        child = it->second;
        startedChildren().erase(it);
    }
    return child;
}

void keepChildExitStatus()
{
    struct sigaction current {};
    if (::sigaction(SIGCHLD, nullptr, &current) != 0)
        return;
    if (current.sa_handler == SIG_IGN) {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        ::sigaction(SIGCHLD, &standard, nullptr);
    } else if (current.sa_flags & SA_NOCLDWAIT) {
        current.sa_flags &= ~SA_NOCLDWAIT;
        ::sigaction(SIGCHLD, &current, nullptr);
    }
}

ProcessId startProcess(const NativeString &program, const std::vector<NativeString> &arguments,
                       const std::vector<NativeString> &environment, std::string &errorText)
{
    try {
        ExecArrays arrays = execArrays(program, arguments, environment);
        keepChildExitStatus();
        Handshake handshake;
        if (!handshake.open(errorText))
            return 0;
        const pid_t child = ::fork();
        if (child < 0) {
            errorText = std::strerror(errno);
            return 0;
        }
        if (child == 0)
            runChild(handshake, program.c_str(), arrays);
        handshake.closeChildEnds();

        StartedChild started;
        started.traced = traceChild(child);
        if (!started.traced)
            started.ownGroup = ::setpgid(child, child) == 0 || errno == EACCES;
        const char go = started.traced ? kGoTraced : kGoUntraced;
        writeAll(handshake.goWrite.get(), &go, 1);
        int error = 0;
        if (!awaitExec(handshake, child, started, error)) {
            reapChild(child);
            errorText = std::strerror(error);
            return 0;
        }
        rememberStartedChild(ProcessId(child), started);
        return ProcessId(child);
    } catch (...) {
        errorText = "out of memory";
        return 0;
    }
}
