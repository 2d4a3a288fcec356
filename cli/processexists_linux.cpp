#include "processexists.h"

#include <cerrno>
#include <signal.h>

bool processExists(ProcessId pid)
{
    // Signal 0 checks only: another user's process answers "not permitted".
    return pid != 0 && pid <= ProcessId(0x7fffffff)
           && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}
