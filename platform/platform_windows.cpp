// Windows: Tool Help snapshots, the window under a screen point, and the
// wait for a freshly started process.
#include "platform.h"

#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cwchar>

// The Tool Help records are handed over with dwSize set to their own size:
// 556 and 1064 bytes in a 32-bit program, 568 and 1080 in a 64-bit one.

ProcessId findProcessId(const NativeString &fileName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;

    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    if (!Process32FirstW(snapshot, &entry)) {
        CloseHandle(snapshot);
        return 0;
    }
    do {
        // File names on Windows ignore letter case: APP.EXE names app.exe.
        // The ordinal comparison folds case as the file systems do.
        const int length = int(wcsnlen(entry.szExeFile, MAX_PATH));
        if (!fileName.empty()
            && CompareStringOrdinal(entry.szExeFile, length, fileName.c_str(), int(fileName.size()),
                                    TRUE)
                == CSTR_EQUAL) {
            const ProcessId pid = entry.th32ProcessID;
            CloseHandle(snapshot);
            return pid;
        }
    } while (Process32NextW(snapshot, &entry));

    CloseHandle(snapshot);
    return 0;
}

bool listModules(ProcessId pid, ModuleList &modules)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;

    MODULEENTRY32W entry;
    entry.dwSize = sizeof(entry);
    if (Module32FirstW(snapshot, &entry)) {
        do {
            modules.emplace_back(entry.szExePath, wcsnlen(entry.szExePath, MAX_PATH));
        } while (Module32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return true;
}

bool windowProcessPath(int x, int y, NativeString &path)
{
    POINT point;
    point.x = x;
    point.y = y;
    HWND window = WindowFromPoint(point);
    if (!window)
        return false;
    HWND topLevel = GetAncestor(window, GA_ROOT);
    if (!topLevel)
        return false;
    DWORD pid = 0;
    if (GetWindowThreadProcessId(topLevel, &pid) == 0)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process)
        return false;

    // One unit more than the call may fill keeps the text terminated even
    // when the path takes all 260.
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameExW(process, nullptr, buffer, MAX_PATH);
    CloseHandle(process);
    if (length == 0)
        return false;
    path.assign(buffer, wcsnlen(buffer, MAX_PATH));
    return true;
}

bool pointerPosition(int &x, int &y)
{
    // Physical pixels for a program that is aware of the screens' scale (Qt
    // makes it so), the same pixels WindowFromPoint takes in any case.
    POINT point;
    if (!GetCursorPos(&point))
        return false;
    x = point.x;
    y = point.y;
    return true;
}

void waitForProcessReady(ProcessId pid, unsigned timeoutMs)
{
    // Ready: a module list that has not changed for a while and, for a
    // program with windows where the system tells (not under Wine, never for
    // a console program), idle waiting for input. WaitForInputIdle asks for
    // query rights and gives up early when the process ends.
    constexpr DWORD kPollMs = 40;
    constexpr ULONGLONG kSettleMs = 200;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    if (!process)
        return;
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG deadline = start + timeoutMs;
    std::size_t count = 0;
    ULONGLONG unchangedSince = start;
    bool first = true;
    for (;;) {
        ModuleList modules;
        const bool listed = listModules(pid, modules);
        const ULONGLONG now = GetTickCount64();
        if (first || !listed || modules.size() != count) {
            count = modules.size();
            unchangedSince = now;
            first = false;
        } else if (now - unchangedSince >= kSettleMs && WaitForInputIdle(process, 0) != WAIT_TIMEOUT) {
            break;
        }
        if (now >= deadline)
            break;
        // Returns at once when the process ends.
        if (WaitForSingleObject(process, DWORD(std::min<ULONGLONG>(kPollMs, deadline - now)))
            == WAIT_OBJECT_0)
            break;
    }
    CloseHandle(process);
}

void sleepMilliseconds(unsigned ms)
{
    Sleep(ms);
}

NativeString systemLibraryDirectory()
{
    return {};
}
