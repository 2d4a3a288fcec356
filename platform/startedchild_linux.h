// Linux: how startProcess left a child, for the watch that takes it over.
// Internal to the platform layer.
#pragma once

#include "platform.h"

struct StartedChild
{
    bool traced = false;     // traced with the tree options
    int listener = -1;       // of the filter's held open calls, -1 without one
    bool ownGroup = false;   // leads a process group of its own
};

// Notes a child just started; the watch takes the note (once).
void rememberStartedChild(ProcessId pid, const StartedChild &child);
// The note of pid, removed; a default one (untraced) when there is none.
StartedChild takeStartedChild(ProcessId pid);
