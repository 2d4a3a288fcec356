// Linux: the trace of a tree of processes, what every part of the watch
// shares of it. Internal to the platform layer.
#pragma once

#include <csignal>
#include <cstdint>

#include <sys/ptrace.h>
#include <sys/types.h>

// The trace options: every process the traced one starts is traced too, and
// every exec and exit stops it once.
constexpr long kTreeOptions = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE
    | PTRACE_O_TRACEEXEC | PTRACE_O_TRACEEXIT;
// For a child of ours: the whole tree killed should this program die first.
constexpr long kOwnOptions = kTreeOptions | PTRACE_O_EXITKILL;

// Milliseconds of the monotonic clock.
std::int64_t monotonicMs() noexcept;

// Lets a traced process go on after a stop; the signal that stopped it is
// passed on unless the stop was an event of the trace itself.
void resumeAfterStop(pid_t pid, int status) noexcept;

// Waits until a child of ours has ended, letting it through any stop.
void reapChild(pid_t pid) noexcept;

// Blocks SIGCHLD in this thread while a watch runs, so that the watch can
// sleep until a child's stop or end wakes it; restores the mask afterwards.
class ChildSignalWait
{
public:
    ChildSignalWait() noexcept;
    ~ChildSignalWait();
    ChildSignalWait(const ChildSignalWait &) = delete;
    ChildSignalWait &operator=(const ChildSignalWait &) = delete;
    // Sleeps ms milliseconds or until a SIGCHLD comes.
    void sleep(std::int64_t ms) noexcept;

private:
    sigset_t m_set;
    sigset_t m_previous;
    bool m_blocked = false;
};
