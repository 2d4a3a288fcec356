// The Windows operating-system layer against real processes: this program,
// and children it starts from VtChild.exe (built next to it, linking the
// fixture library vt_fixture.dll).
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include "platform.h"
#include "watch.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Serves both as the file to start and as the process name to look up, so it carries no folder.
const wchar_t childFileName[] = L"VtChild.exe";
const wchar_t fixtureFileName[] = L"vt_fixture.dll";

// A process id that no process has: ids are multiples of four and the
// system hands out small ones.
const ProcessId absentProcessId = 0xFFFFFFFCu;

// Gives the full path of the running test program. The buffer is zeroed and one character longer
// than the size passed, so the result ends in a null even when the path fills it; a failed call
// gives an empty string.
std::wstring thisProgramPath()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    return buffer;
}

// The folder comes without a trailing backslash, so callers add L"\\" before a file name.
std::wstring thisProgramDirectory()
{
    const std::wstring path = thisProgramPath();
    return path.substr(0, path.find_last_of(L'\\'));
}

std::wstring childPath()
{
    return thisProgramDirectory() + L"\\" + childFileName;
}

// Compares whole paths exactly, letter case included, unlike the process name lookup tested below.
bool contains(const ModuleList &modules, const std::wstring &path)
{
    return std::find(modules.begin(), modules.end(), path) != modules.end();
}

// Converts unit by unit, which keeps ASCII text as it is; used for messages and for comparisons
// that doctest prints.
std::string narrow(const std::wstring &text)
{
    return std::string(text.begin(), text.end());
}

// A started VtChild.exe; its standard output is a pipe to this process. It
// is terminated and waited for when the object goes.
class Child
{
public:
    // Starts the child with its output going into a new pipe. When the pipe can not be made,
    // started_ stays false and no process is created, so tests require started() before anything
    // else.
    explicit Child(const std::wstring &arguments)
    {
        SECURITY_ATTRIBUTES inheritable = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        if (!CreatePipe(&readEnd_, &writeEnd, &inheritable, 0))
            return;
        // The attributes above make both ends inheritable and CreateProcessW passes on all
        // inheritable handles; this keeps the read end out of the child.
        SetHandleInformation(readEnd_, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = writeEnd;
        const std::wstring program = childPath();
        // The quotes keep a program path with spaces together as argv[0], so the child counts its
        // arguments rightly. CreateProcessW may write into the command line, hence a string of its
        // own and data().
        std::wstring commandLine = L"\"" + program + L"\" " + arguments;
        started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &info_);
        // The child has its own copy of the write end by now. Were this one left open, the pipe
        // would never break when the child ends, and readLine would block forever instead of
        // returning.
        CloseHandle(writeEnd);
    }

    ~Child()
    {
        if (started_) {
            TerminateProcess(info_.hProcess, 0);
            // TerminateProcess only asks for the end. Waiting, for ten seconds at most, keeps a
            // dying child from being found by name in a later test that expects none.
            WaitForSingleObject(info_.hProcess, 10000);
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
        if (readEnd_)
            CloseHandle(readEnd_);
    }

    // A copy would terminate the process and close the same handles a second time.
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    bool started() const { return started_; }
    // Zero when nothing was started, which is also what findProcessId gives for no match; without
    // the check of started() the two could agree by accident.
    ProcessId id() const { return info_.dwProcessId; }

    // The next line the child writes; what there is when it ends first.
    std::string readLine()
    {
        // Reads byte by byte so that nothing after the newline is taken from the pipe. It blocks
        // until the child writes or ends; "ready\n" comes back as "ready".
        std::string line;
        char c = 0;
        DWORD count = 0;
        while (ReadFile(readEnd_, &c, 1, &count, nullptr) && count == 1 && c != '\n')
            line += c;
        return line;
    }

private:
    HANDLE readEnd_ = nullptr;
    PROCESS_INFORMATION info_ = {};
    bool started_ = false;
};

// A top-level window of this program with one child control, both of a
// class of the test's own (a STATIC control would be transparent to
// WindowFromPoint on this thread).
class TestWindow
{
public:
    // Makes the hidden top-level window first, since the control needs it as its parent. Failure
    // shows only as null handles, which the tests check.
    TestWindow(int x, int y, int width, int height)
    {
        HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW windowClass = {};
        // The default procedure is enough, as the tests only ask where the windows are and whose
        // they are.
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = instance;
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = className;
        RegisterClassW(&windowClass); // fails harmlessly when registered before
        topLevel = CreateWindowExW(WS_EX_TOPMOST, className, L"Vantrell platform test", WS_POPUP, x, y, width,
                                   height, nullptr, nullptr, instance, nullptr);
        // WS_POPUP has no frame, so the control sits 10 pixels inside the window's corner. A 300
        // by 240 window at 100,100 gets a 100 by 80 control covering 110 to 209 across and 110 to
        // 189 down.
        control = CreateWindowExW(0, className, L"control", WS_CHILD | WS_VISIBLE, 10, 10, width / 3, height / 3,
                                  topLevel, nullptr, instance, nullptr);
        // Shown without activation: Wine then leaves the window to no
        // window manager, and destroying it does not wait for one.
        if (topLevel)
            ShowWindow(topLevel, SW_SHOWNOACTIVATE);
    }

    // Destroying the top-level window destroys its control too, so only one call is needed.
    ~TestWindow()
    {
        if (topLevel)
            DestroyWindow(topLevel);
    }

    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    HWND topLevel = nullptr;
    HWND control = nullptr;

private:
    static constexpr const wchar_t *className = L"VantrellPlatformTestWindow";
};

} // namespace

TEST_CASE("findProcessId finds a running executable by its file name, letter case aside")
{
    Child child(L"wait");
    REQUIRE(child.started());
    // The line is written from main, after the loader is done, so the child is surely running when
    // it is looked up.
    REQUIRE(child.readLine() == "ready");

    CHECK(findProcessId(childFileName) == child.id());
    // Skips the folder and its backslash, leaving the bare file name of this program.
    CHECK(findProcessId(thisProgramPath().substr(thisProgramDirectory().size() + 1)) == GetCurrentProcessId());

    // Windows file names ignore letter case.
    for (const std::wstring name : {L"vtchild.exe", L"VTCHILD.EXE", L"VtChild.EXE"}) {
        INFO("name: \"", narrow(name), "\"");
        CHECK(findProcessId(name) == child.id());
    }
    // Process entries carry the bare file name, whole.
    const std::wstring misses[] = {
        L"VtChild", L"VtChild.exe ", L" VtChild.exe", L"tChild.exe", L".\\VtChild.exe", childPath(), L"",
    };
    // The child still runs here, so 0 means the name did not match, not that the process is gone.
    // L"tChild.exe" would catch a comparison of endings, L"VtChild" one of beginnings.
    for (const std::wstring &name : misses) {
        INFO("name: \"", narrow(name), "\"");
        CHECK(findProcessId(name) == 0);
    }
}

TEST_CASE("listModules lists a process's executable first, then its libraries, as full paths")
{
    Child child(L"wait");
    REQUIRE(child.started());
    // The loader brings in imported libraries before main runs, so once this line arrives the
    // fixture library is in the child's module list.
    REQUIRE(child.readLine() == "ready");

    wchar_t systemDirectory[MAX_PATH + 1] = {};
    REQUIRE(GetSystemDirectoryW(systemDirectory, MAX_PATH) > 0);
    const std::wstring systemPrefix = std::wstring(systemDirectory) + L"\\";

    struct Case {
        const char *process;
        ProcessId pid;
        std::wstring executable;
        // Only the child links the fixture library, so its absence from this program's list shows
        // that the lists are kept apart by process.
        bool loadsFixture;
    };
    const Case cases[] = {
        {"started child", child.id(), childPath(), true},
        {"this program", GetCurrentProcessId(), thisProgramPath(), false},
    };
    for (const Case &c : cases) {
        INFO("process: ", c.process);
        ModuleList modules;
        REQUIRE(listModules(c.pid, modules));
        REQUIRE(modules.size() >= 3);
        CHECK(narrow(modules.front()) == narrow(c.executable));
        for (const NativeString &path : modules) {
            INFO("module: ", narrow(path));
            CHECK(path.size() > 3);
            CHECK(path.substr(1, 2) == L":\\");
        }
        CHECK(contains(modules, thisProgramDirectory() + L"\\" + fixtureFileName) == c.loadsFixture);
        // rfind with position 0 tries only the start of the string, so this asks for a path
        // beginning with the system folder.
        CHECK(std::any_of(modules.begin(), modules.end(),
                          [&](const NativeString &path) { return path.rfind(systemPrefix, 0) == 0; }));
        // The executable is listed once.
        CHECK(std::count(modules.begin(), modules.end(), c.executable) == 1);
    }
}

TEST_CASE("listModules fails for a process that does not exist and leaves the list empty")
{
    ModuleList modules;
    CHECK_FALSE(listModules(absentProcessId, modules));
    CHECK(modules.empty());
}

TEST_CASE("windowProcessPath gives the executable owning the top-level window at a point")
{
    TestWindow window(100, 100, 300, 240);
    REQUIRE(window.topLevel != nullptr);
    REQUIRE(window.control != nullptr);

    SUBCASE("this program's own window, on the window and on its child control")
    {
        // The window covers 100 to 399 across and 100 to 339 down. The first point lies on it
        // outside the control, the second on the control, whose top-level ancestor must be found.
        const POINT points[] = {{350, 300}, {130, 130}};
        for (const POINT &point : points) {
            INFO("point: ", point.x, ",", point.y);
            // A value no path can have, so a call that reports success without writing the path is
            // noticed.
            NativeString path = L"untouched";
            REQUIRE(windowProcessPath(point.x, point.y, path));
            CHECK(narrow(path) == narrow(thisProgramPath()));
        }
    }

    SUBCASE("no window at the point: the desktop has no top-level ancestor")
    {
        // The first point is right of and below the test window and needs a desktop with nothing
        // else there; the second is far off the screen.
        const POINT points[] = {{1200, 1000}, {-30000, -30000}};
        for (const POINT &point : points) {
            INFO("point: ", point.x, ",", point.y);
            NativeString path = L"untouched";
            CHECK_FALSE(windowProcessPath(point.x, point.y, path));
            CHECK(path == L"untouched");
        }
    }
}

TEST_CASE("pointerPosition gives the pointer in the pixels windowProcessPath takes")
{
    TestWindow window(100, 100, 300, 240);
    REQUIRE(window.topLevel != nullptr);
    REQUIRE(SetCursorPos(350, 300));
    int x = -1, y = -1;
    // The move may take a moment to show, so the position is read up to 50 times with 20 ms
    // between, about a second. The start values of -1 keep a call that writes nothing from
    // passing.
    for (int i = 0; i < 50 && !(pointerPosition(x, y) && x == 350 && y == 300); ++i)
        Sleep(20);
    CHECK(x == 350);
    CHECK(y == 300);
    NativeString path;
    REQUIRE(windowProcessPath(x, y, path));
    CHECK(narrow(path) == narrow(thisProgramPath()));
}

TEST_CASE("waitForProcessReady returns once a started child shows its window and waits for input")
{
    // The child sleeps before it creates its window: only a real wait finds
    // the window in place afterwards.
    Child child(L"window 600 100 200 150 1000");
    // No readLine here: in window mode the child writes nothing, and the read would block.
    REQUIRE(child.started());
    waitForProcessReady(child.id(), 20000);

    NativeString path;
    // The middle of the child's window: 600 + 200 / 2 and 100 + 150 / 2.
    REQUIRE(windowProcessPath(700, 175, path));
    CHECK(narrow(path) == narrow(childPath()));
}

TEST_CASE("watchProcess follows the whole tree, by executable, and ends all of it at the time limit")
{
    // The child starts a copy of itself under another name: two executables.
    const std::wstring grandchild = thisProgramDirectory() + L"\\VtGrandchild.exe";
    // The copy stays in the same folder so that it finds the fixture library beside it. FALSE lets
    // it replace a copy from an earlier run.
    REQUIRE(CopyFileW(childPath().c_str(), grandchild.c_str(), FALSE));
    std::vector<NativeString> environment;
    wchar_t *block = GetEnvironmentStringsW();
    // The block is a row of null-terminated strings closed by an empty one; each step passes the
    // text and its null.
    for (const wchar_t *entry = block; *entry; entry += wcslen(entry) + 1)
        environment.emplace_back(entry);
    FreeEnvironmentStringsW(block);
    std::string error;
    const ProcessId pid = startProcess(childPath(), {L"spawn", grandchild}, environment, error);
    REQUIRE(pid != 0);

    WatchedRun run;
    // Both processes sleep forever, so only the time limit can end this run, and it must leave the
    // child time to start its own.
    REQUIRE(watchProcess(pid, true, 3000, run));
    CHECK(run.timedOut);
    CHECK_FALSE(run.ended);
    // Nothing of the tree is left.
    CHECK(findProcessId(L"VtGrandchild.exe") == 0);
    // This also relies on earlier tests having waited for their children, since the lookup is by
    // name alone.
    CHECK(findProcessId(childFileName) == 0);

    // The started program comes first and has no parent; its child names its parent by executable
    // path.
    REQUIRE(run.images.size() == 2);
    CHECK(narrow(run.images[0].executable) == narrow(childPath()));
    CHECK(run.images[0].parent.empty());
    CHECK(narrow(run.images[1].executable) == narrow(grandchild));
    CHECK(narrow(run.images[1].parent) == narrow(childPath()));
    // The started process's arguments are known, a child's are not.
    REQUIRE(run.images[0].arguments.has_value());
    CHECK(*run.images[0].arguments == std::vector<NativeString>{L"spawn", grandchild});
    CHECK_FALSE(run.images[1].arguments.has_value());
    const std::wstring fixture = thisProgramDirectory() + L"\\" + fixtureFileName;
    CHECK(contains(run.images[1].modules, fixture));
    CHECK(contains(run.modules, grandchild));
    CHECK_FALSE(run.openedFilesRecorded);
}

TEST_CASE("normalizedPath spells a path as Windows resolves it: prefix, dots, \"..\", short names")
{
    // A folder of the test's own, with a long name that has an 8.3 short one.
    wchar_t temp[MAX_PATH + 1] = {};
    REQUIRE(GetTempPathW(MAX_PATH, temp) > 0);
    wchar_t longTemp[MAX_PATH + 1] = {};
    // The temporary folder may be given in short form; expanding it first makes the expected paths
    // below truly long ones.
    REQUIRE(GetLongPathNameW(temp, longTemp, MAX_PATH) > 0);
    std::wstring base = longTemp;
    if (base.back() != L'\\')
        base += L'\\';
    // The process id keeps runs apart, and CreateDirectoryW below fails if the folder exists
    // already.
    const std::wstring folder =
        base + L"Vantrell Long Folder " + std::to_wstring(GetCurrentProcessId());
    const std::wstring bin = folder + L"\\bin";
    REQUIRE(CreateDirectoryW(folder.c_str(), nullptr));
    REQUIRE(CreateDirectoryW(bin.c_str(), nullptr));
    const std::wstring file = bin + L"\\x.dll";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    REQUIRE(h != INVALID_HANDLE_VALUE);
    CloseHandle(h);
    wchar_t shortFolder[MAX_PATH + 1] = {};
    REQUIRE(GetShortPathNameW(folder.c_str(), shortFolder, MAX_PATH) > 0);
    // On a volume without short names both spellings would be equal and the short name rows would
    // prove nothing.
    CHECK(std::wstring(shortFolder) != folder);

    struct Row
    {
        const char *name;
        std::wstring given;
        std::wstring expected;
    };
    const Row rows[] = {
        {"already normal", file, file},
        {"\\\\?\\ prefix", L"\\\\?\\" + file, file},
        {"forward slashes", [&] {
             std::wstring s = file;
             std::replace(s.begin(), s.end(), L'\\', L'/');
             return s;
         }(), file},
        {"trailing dot of a folder", folder + L"\\bin.\\x.dll", file},
        {"trailing dots and spaces of the file", file + L". .", file},
        {"'..' part", bin + L"\\..\\bin\\x.dll", file},
        {"8.3 short name of a folder", std::wstring(shortFolder) + L"\\bin\\x.dll", file},
        {"short name above a file that does not exist", std::wstring(shortFolder) + L"\\bin\\none.dll",
         bin + L"\\none.dll"},
        {"empty", L"", L""},
    };
    for (const Row &row : rows) {
        CAPTURE(row.name);
        CHECK(narrow(normalizedPath(row.given)) == narrow(row.expected));
    }

    // RemoveDirectoryW takes only empty folders, so the removal goes from the file outwards.
    DeleteFileW(file.c_str());
    RemoveDirectoryW(bin.c_str());
    RemoveDirectoryW(folder.c_str());
}
