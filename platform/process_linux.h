// Linux: what the window lookup needs of the process side. Internal to the
// platform layer.
#pragma once

#include "platform.h"

// The executable file of process pid, as its module list names it first.
// False when it has none or it is not ours to read; path then untouched.
bool processExecutable(ProcessId pid, NativeString &path);
