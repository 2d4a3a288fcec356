// A target program for the window tests on Windows: plain Win32, started by
// Run without arguments, so it takes its orders from its environment.
//
//   VT_DUMP_TO=<file>   writes its environment there (UTF-8, one NAME=value
//                       a line), then its current folder as a line
//                       "VT_CURRENT_FOLDER=<folder>", and ends.
//   otherwise           shows a window, writes the file named by VT_READY
//                       (when set) and serves its messages; it ends when
//                       asked to close, unless VT_STUBBORN is set.
#include <windows.h>

#include <string>

namespace {

bool stubborn = false;

std::wstring variable(const wchar_t *name)
{
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return length > 0 && length < 32768 ? std::wstring(buffer, length) : std::wstring();
}

bool writeFile(const std::wstring &path, const std::string &content)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr)
        && written == content.size();
    CloseHandle(file);
    return ok;
}

std::string utf8(const wchar_t *text, int length)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

int dumpEnvironment(const std::wstring &to)
{
    wchar_t *block = GetEnvironmentStringsW();
    std::string lines;
    for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1)
        lines += utf8(entry, int(wcslen(entry))) + "\n";
    FreeEnvironmentStringsW(block);
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, folder);
    if (length > 0 && length <= MAX_PATH)
        lines += "VT_CURRENT_FOLDER=" + utf8(folder, int(length)) + "\n";
    return writeFile(to, lines) ? 0 : 3;
}

LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE && stubborn)
        return 0;
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int showWindow()
{
    stubborn = !variable(L"VT_STUBBORN").empty();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = windowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = L"VtTargetWindow";
    if (!RegisterClassW(&windowClass))
        return 4;
    HWND window = CreateWindowExW(0, L"VtTargetWindow", L"VtTarget", WS_OVERLAPPEDWINDOW, 10, 10, 100,
                                  80, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 5;
    const std::wstring ready = variable(L"VT_READY");
    if (!ready.empty() && !writeFile(ready, "ready\n"))
        return 6;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    const std::wstring dumpTo = variable(L"VT_DUMP_TO");
    return dumpTo.empty() ? showWindow() : dumpEnvironment(dumpTo);
}
