#pragma once

#include "platform.h"

// True when a process of that id runs, readable by this program or not.
bool processExists(ProcessId pid);
