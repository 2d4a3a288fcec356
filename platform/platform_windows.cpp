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

namespace {

// Calls a Win32 function that fills a buffer of wchar_t and returns the
// length written, or the size needed when the buffer is too small (0 on
// failure), until the buffer is large enough.
template<typename Call>
bool fillBuffer(std::wstring &out, Call call)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (int tries = 0; tries < 4; ++tries) {
        const DWORD n = call(&buffer[0], DWORD(buffer.size()));
        if (n == 0)
            return false;
        if (n < buffer.size()) {
            buffer.resize(n);
            out.swap(buffer);
            return true;
        }
        buffer.assign(n, L'\0');
    }
    return false;
}

} // namespace

NativeString normalizedPath(const NativeString &path)
{
    if (path.empty())
        return path;
    try {
        std::wstring p = path;
        std::replace(p.begin(), p.end(), L'/', L'\\');
        // "\\?\C:\x" and "\\?\UNC\server\share": the prefix only turns
        // the system's normalisation off.
        if (p.rfind(L"\\\\?\\UNC\\", 0) == 0)
            p = L"\\\\" + p.substr(8);
        else if (p.rfind(L"\\\\?\\", 0) == 0 || p.rfind(L"\\??\\", 0) == 0)
            p = p.substr(4);
        std::wstring full;
        if (!fillBuffer(full, [&](wchar_t *buffer, DWORD size) {
                return GetFullPathNameW(p.c_str(), size, buffer, nullptr);
            }))
            return p;
        // Long names for the part that exists: the whole path, else the
        // nearest folder above it, with the rest as it was.
        std::wstring head = full;
        std::wstring tail;
        for (;;) {
            std::wstring longName;
            if (fillBuffer(longName, [&](wchar_t *buffer, DWORD size) {
                    return GetLongPathNameW(head.c_str(), buffer, size);
                }))
                return longName + tail;
            const std::size_t slash = head.find_last_of(L'\\');
            if (slash == std::wstring::npos || slash + 1 >= head.size() || slash < 3)
                return full;
            tail = head.substr(slash) + tail;
            head.resize(slash);
        }
    } catch (...) {
        return path;
    }
}
