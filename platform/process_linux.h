// Linux: what the window lookup and the watch need of the process side.
// Internal to the platform layer.
#pragma once

#include "platform.h"

// The executable file of process pid, as its module list names it first.
// False when it has none or it is not ours to read; path then untouched.
bool processExecutable(ProcessId pid, NativeString &path);

// Whether the system refuses this program the module list of process pid,
// which lives: a process that made itself non-dumpable (prctl
// PR_SET_DUMPABLE 0) shuts every reader without the system's tracing
// privilege out of its /proc files and its memory, its tracer included.
// False for a process that has ended (nothing left to read).
bool moduleListRefused(ProcessId pid);
