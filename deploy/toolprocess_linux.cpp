/*
 * Runs one child process per object and reports only whether it exited with 0. start() spawns it
 * and keeps its pid and, where the kernel gives one, a pidfd; finish() waits on these up to a
 * deadline, and reset() kills and reaps a child still held. A pid_ above 0 means a child not yet
 * reaped, so it goes back to -1 after each reaping and no later kill can hit a reused process id.
 */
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
#include <spawn.h>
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
    // argv points into these byte arrays, so they must stay alive and unchanged until the spawn
    // call returns.
    std::vector<QByteArray> texts{QFile::encodeName(program)};
    for (const QString &a : arguments)
        texts.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (posix_spawn_file_actions_init(&actions) != 0)
        return false;
    if (posix_spawnattr_init(&attributes) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // The tool starts with no signal blocked and the usual SIGPIPE.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return false;
    pid_ = pid;
#ifdef SYS_pidfd_open
    // A failed call gives -1, which sends finish() to its short sleeps instead of poll.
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
