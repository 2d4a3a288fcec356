#include "processexists.h"

#include <windows.h>

bool processExists(ProcessId pid)
{
    if (pid == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (process) {
        CloseHandle(process);
        return true;
    }
    // Another user's process (or a protected one) refuses to be opened.
    return GetLastError() == ERROR_ACCESS_DENIED;
}
