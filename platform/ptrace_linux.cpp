// Linux: the small pieces of the trace that the start of a process and the
// watch of its tree share.
#include "ptrace_linux.h"

#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <sys/wait.h>

std::int64_t monotonicMs() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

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

ChildSignalWait::ChildSignalWait() noexcept
{
    sigemptyset(&m_set);
    sigaddset(&m_set, SIGCHLD);
    m_blocked = ::pthread_sigmask(SIG_BLOCK, &m_set, &m_previous) == 0;
}

ChildSignalWait::~ChildSignalWait()
{
    if (!m_blocked)
        return;
    timespec none{0, 0};
    while (::sigtimedwait(&m_set, nullptr, &none) > 0) {
    }
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

void ChildSignalWait::sleep(std::int64_t ms) noexcept
{
    timespec pause{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    if (m_blocked)
        ::sigtimedwait(&m_set, nullptr, &pause);
    else
        ::nanosleep(&pause, nullptr);
}
