#include "toolprocess_linux.h"

#include "watch.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Monotonic, so setting the system clock does not move a deadline; 5 s and 250000000 ns give 5250.
long long nowMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// The tool's status once it ended, reaped; false while it runs.
bool reaped(pid_t pid, int &status, bool block)
{
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid)
            return true;
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0) { // not ours any more: nothing to wait for
            // No real wait status is negative, so finish() can tell this case and counts it as a
            // failure.
            status = -1;
            return true;
        }
        return false;
    }
}

// The child's side of the start, until the tool runs in its place. It shares
// the parent's memory until then (vfork: no copy of the window's memory map,
// which cost milliseconds per fork), so it only makes system calls and
// writes the reason it failed to *error. It stays in the deployment's
// process group, and dies with the deployment: a tool left running after
// its deployment was killed would go on writing into the folder.
[[noreturn]] void startTool(char *const argv[], int output, pid_t parent, volatile int *error)
{
    // The handlers go back to the default (a signal ignored stays ignored,
    // SIGPIPE is the usual one) before any signal is let through again.
    for (int number = 1; number < NSIG; ++number) {
        struct sigaction action;
        if (::sigaction(number, nullptr, &action) != 0)
            continue;
        if (number == SIGPIPE || action.sa_handler != SIG_IGN) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigemptyset(&standard.sa_mask);
            ::sigaction(number, &standard, nullptr);
        }
    }
    // Killed when the deployment ends; a deployment that ended before this
    // line (its child now another process's) is not waited for either.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
        *error = ESRCH;
        ::_exit(127);
    }
    if (::dup2(output, STDOUT_FILENO) < 0) {
        *error = errno;
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv, environ);
    *error = errno != 0 ? errno : ENOEXEC;
    ::_exit(127);
}

} // namespace

ToolProcess::~ToolProcess()
{
    reset();
}

// The source is left with -1 in both fields, so its destructor neither kills the tool nor closes
// the descriptor.
ToolProcess::ToolProcess(ToolProcess &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)), pidfd_(std::exchange(other.pidfd_, -1))
{
}

ToolProcess &ToolProcess::operator=(ToolProcess &&other) noexcept
{
    if (this != &other) {
        reset();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
    }
    return *this;
}

void ToolProcess::reset()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status;
        reaped(pid_, status, true);
    }
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pid_ = -1;
    pidfd_ = -1;
}

bool ToolProcess::start(const QString &program, const QStringList &arguments)
{
    reset();
    keepChildExitStatus(); // the tool's status decides
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString &a : arguments)
        texts.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    const int output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (output < 0)
        return false;
    // No handler of this process may run in the child while it shares this
    // process's memory: every signal is blocked around the start.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = ::getpid();
    volatile int startError = 0;
    const pid_t pid = ::vfork();
    if (pid == 0)
        startTool(argv.data(), output, parent, &startError);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(output);
    if (pid < 0)
        return false;
    if (startError != 0) { // it never ran: its exit is no status of the tool's
        int status;
        reaped(pid, status, true);
        return false;
    }
    pid_ = pid;
#ifdef SYS_pidfd_open
    pidfd_ = int(::syscall(SYS_pidfd_open, pid, 0));
#endif
    return true;
}

bool ToolProcess::finish(int timeoutMs)
{
    if (pid_ <= 0)
        return false;
    const long long deadline = nowMs() + timeoutMs;
    int status = 0;
    bool ended = false;
    while (!ended) {
        // Looked at before the time left, so a tool that has already ended counts even with a
        // timeout of 0.
        if (reaped(pid_, status, false)) {
            ended = true;
            break;
        }
        const long long left = deadline - nowMs();
        if (left <= 0)
            break;
        // The pidfd turns readable when the tool ends; a poll cut short by a signal only goes
        // round the loop again with the time left worked out anew.
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            ::poll(&p, 1, int(left));
        } else {
            // Without pidfd_open (before Linux 5.3): looked at in short steps.
            const timespec step{0, 2 * 1000 * 1000};
            ::nanosleep(&step, nullptr);
        }
    }
    if (!ended) {
        reset(); // killed and reaped
        return false;
    }
    // Already reaped, so the fields are cleared here and not through reset(), which would signal
    // the old pid.
    pid_ = -1;
    if (pidfd_ >= 0)
        ::close(pidfd_);
    pidfd_ = -1;
    // A tool ended by a signal fails WIFEXITED, and an exit code of 3 fails the last test.
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runTool(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ToolProcess tool;
    return tool.start(program, arguments) && tool.finish(timeoutMs);
}
