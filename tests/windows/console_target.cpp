// A console program for vantrell-deploy's tests on Windows, where
// WaitForInputIdle never succeeds for a console program.
//   (no arguments)          runs a little while, then exits with code 0
//   launch PROGRAM [ARGS]   starts PROGRAM as its child, waits for it and
//                           exits with its exit code: a program started by a
//                           launcher, as build scripts often run them
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t **argv)
{
    if (argc >= 3 && std::wstring(argv[1]) == L"launch") {
        // The rest of this program's own command line, as it was quoted.
        std::wstring line = GetCommandLineW();
        const std::size_t at = line.find(L"launch");
        std::wstring rest = line.substr(at + 6);
        rest.erase(0, rest.find_first_not_of(L' '));
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(nullptr, &rest[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &info))
            return 20;
        CloseHandle(info.hThread);
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 21;
        GetExitCodeProcess(info.hProcess, &code);
        CloseHandle(info.hProcess);
        return int(code);
    }
    // Its modules are all loaded at start; it then works a while, as a
    // console tool does, and ends by itself.
    Sleep(700);
    return 0;
}
