// Windows: a child started with CreateProcessW; the watch takes a Tool Help
// module snapshot at every turn while the process handle is not signalled.
#include "watch.h"

#include <windows.h>

#include <map>
#include <set>

namespace {

constexpr DWORD kCheckMs = 100;
constexpr DWORD kGraceMs = 5000;

// The handles of the processes startProcess started, kept open until they
// are watched so that their ids cannot go to another process meanwhile.
std::map<ProcessId, HANDLE> &startedHandles()
{
    static std::map<ProcessId, HANDLE> handles;
    return handles;
}

// One argument quoted for the C runtime's command-line parsing.
void appendQuoted(std::wstring &line, const std::wstring &arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

// Asks a process to end as Windows programs are asked: a WM_CLOSE to each of
// its top-level windows.
BOOL CALLBACK closeWindowOf(HWND window, LPARAM pid)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == DWORD(pid))
        PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

std::string lastErrorText()
{
    return "Windows error " + std::to_string(GetLastError());
}

} // namespace

ProcessId startProcess(const NativeString &program, const std::vector<NativeString> &arguments,
                       const std::vector<NativeString> &environment, std::string &errorText)
{
    try {
        std::wstring line;
        appendQuoted(line, program);
        for (const NativeString &a : arguments) {
            line += L' ';
            appendQuoted(line, a);
        }
        std::wstring block;
        for (const NativeString &e : environment) {
            block += e;
            block += L'\0';
        }
        block += L'\0';
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT, &block[0], nullptr, &startup, &info)) {
            errorText = lastErrorText();
            return 0;
        }
        CloseHandle(info.hThread);
        startedHandles()[ProcessId(info.dwProcessId)] = info.hProcess;
        return ProcessId(info.dwProcessId);
    } catch (...) {
        errorText = "out of memory";
        return 0;
    }
}

bool watchProcess(ProcessId pid, bool ownChild, unsigned timeoutMs, WatchedRun &run,
                  const WatchProgress &progress)
{
    HANDLE process = nullptr;
    auto started = startedHandles().find(pid);
    if (ownChild && started != startedHandles().end()) {
        process = started->second;
        startedHandles().erase(started);
    } else {
        process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                              FALSE, pid);
    }
    if (!process)
        return false;
    try {
        std::set<NativeString> seen;
        run.ready = !ownChild;
        const ULONGLONG deadline = timeoutMs ? GetTickCount64() + timeoutMs : ~0ull;
        for (;;) {
            ++run.checks;
            ModuleList found;
            if (listModules(pid, found)) {
                ++run.reads;
                bool grew = false;
                for (NativeString &m : found) {
                    if (seen.insert(m).second) {
                        run.modules.push_back(std::move(m));
                        grew = true;
                    }
                }
                if (grew && progress)
                    progress(run.modules.size(), run.ready);
            }
            if (!run.ready && WaitForInputIdle(process, 0) == 0) {
                run.ready = true;
                if (progress)
                    progress(run.modules.size(), true);
            }
            if (WaitForSingleObject(process, kCheckMs) == WAIT_OBJECT_0) {
                run.ended = true;
                break;
            }
            if (GetTickCount64() >= deadline) {
                run.timedOut = true;
                if (ownChild)
                    EnumWindows(closeWindowOf, LPARAM(pid));
                if (ownChild && WaitForSingleObject(process, kGraceMs) != WAIT_OBJECT_0) {
                    TerminateProcess(process, 1);
                    WaitForSingleObject(process, INFINITE);
                }
                break;
            }
        }
        DWORD code = 0;
        if (ownChild && GetExitCodeProcess(process, &code) && code != STILL_ACTIVE) {
            run.exitStatusKnown = true;
            run.exitCode = int(code);
        }
    } catch (...) {
        CloseHandle(process);
        return false;
    }
    CloseHandle(process);
    return true;
}
