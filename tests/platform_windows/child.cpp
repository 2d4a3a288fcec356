// The child process the platform tests start (a GUI program, so that Windows
// treats it like the targets Vantrell starts).
//
//   VtChild.exe wait
//       Tells the parent it runs (a line "ready" on standard output, a pipe),
//       then sleeps until it is terminated.
//   VtChild.exe window X Y WIDTH HEIGHT DELAY_MS
//       Sleeps DELAY_MS, then shows a top-level window of its own class at
//       the given screen rectangle and serves its messages until terminated.
//   VtChild.exe spawn PROGRAM
//       Starts "PROGRAM wait" as its own child, then sleeps until terminated:
//       a tree of two processes.
//
// It links the fixture library, which is therefore one of its modules.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" __declspec(dllimport) int vtFixtureAnswer();

namespace {

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int sayReadyAndWait()
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    if (out == nullptr || out == INVALID_HANDLE_VALUE || !WriteFile(out, "ready\n", 6, &written, nullptr))
        return 3;
    for (;;)
        Sleep(INFINITE);
}

int showWindow(int x, int y, int width, int height, unsigned delayMs)
{
    Sleep(delayMs);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"VtChildWindow";
    if (!RegisterClassW(&windowClass))
        return 4;
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"VtChildWindow", L"VtChild", WS_POPUP | WS_VISIBLE,
                                  x, y, width, height, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 5;
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

int spawn(const char *program)
{
    std::string line = std::string("\"") + program + "\" wait";
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(program, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
        return 6;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    for (;;)
        Sleep(INFINITE);
}

} // namespace

int main(int argc, char **argv)
{
    if (vtFixtureAnswer() != 42)
        return 2;
    if (argc == 2 && std::strcmp(argv[1], "wait") == 0)
        return sayReadyAndWait();
    if (argc == 3 && std::strcmp(argv[1], "spawn") == 0)
        return spawn(argv[2]);
    if (argc == 7 && std::strcmp(argv[1], "window") == 0)
        return showWindow(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                          static_cast<unsigned>(std::atoi(argv[6])));
    return 1;
}
