#pragma once

// A helper tool (patchelf) run for the fix-ups: started with vfork, which
// does not copy the calling process's memory map as a fork does (the
// window maps a whole GUI stack, and every fork of it cost milliseconds per
// Copy), with its standard output thrown away and its error output shared.
// It runs in the deployment's process group and is killed when the thread
// that started it ends (the parent-death signal): a deployment killed while
// its tool runs leaves nothing of it behind. So a tool is started and
// finished by one thread, as the fix-ups do.

#include <QString>
#include <QStringList>

#include <sys/types.h>

class ToolProcess
{
public:
    ToolProcess() = default;
    ~ToolProcess(); // a tool still running is killed and reaped
    ToolProcess(const ToolProcess &) = delete;
    ToolProcess &operator=(const ToolProcess &) = delete;
    ToolProcess(ToolProcess &&other) noexcept;
    ToolProcess &operator=(ToolProcess &&other) noexcept;

    // False when it could not be started.
    bool start(const QString &program, const QStringList &arguments);
    // Waits up to timeoutMs for its end; true when it ended with 0. At the
    // limit it is killed (false).
    bool finish(int timeoutMs);

private:
    void reset();

    pid_t pid_ = -1;
    int pidfd_ = -1;
};

// Runs program to its end: true when it exits with 0 within timeoutMs.
bool runTool(const QString &program, const QStringList &arguments, int timeoutMs);
