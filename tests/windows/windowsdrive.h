#pragma once

// Driving Windows programs end to end under Wine: the deployed folder started
// alone, the window of another process found and clicked, and the processes
// a test made up end on failure too.

#include "modulelist.h"
#include "probe.h"

#include <QtTest>

#include <windows.h>

#include <cwchar>
#include <functional>

inline QString fileName(const QString &path)
{
    return QFileInfo(path).fileName();
}

// Qt's DLLs, its plugins and the compiler's run time: what must come from
// the deployed folder.
inline bool isQtModule(const QString &path, const QString &qtBin, const QString &qtPlugins)
{
    const QString name = fileName(path);
    return name.startsWith("Qt5") || name == "libstdc++-6.dll" || name == "libgcc_s_seh-1.dll"
        || name == "libwinpthread-1.dll" || path.startsWith(qtBin + '\\', Qt::CaseInsensitive)
        || path.startsWith(qtPlugins + '\\', Qt::CaseInsensitive);
}

// The first file below folder that another handle holds open, empty when
// none: an open that shares nothing succeeds only where no other handle to
// the file is open.
inline QString fileHeldOpen(const QString &folder)
{
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
        HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_SHARING_VIOLATION)
                return path;
            continue;
        }
        CloseHandle(file);
    }
    return QString();
}

// Starts exe. Under Wine a start can fail now and then on a busy machine with
// "Windows error 1359" (ERROR_INTERNAL_ERROR: Wine's new process ended before
// it reported its start-up done) on a file that starts at the next try; the
// error is printed and the start is tried again, at most three times.
inline bool startTryingAgain(QProcess &process, const QString &exe, const QStringList &arguments)
{
    for (int attempt = 1; attempt <= 3; ++attempt) {
        process.start(exe, arguments);
        if (process.waitForStarted(30000))
            return true;
        // What CreateProcessW itself says of the file, for the log.
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        std::wstring command = L"\"" + QDir::toNativeSeparators(exe).toStdWString() + L"\"";
        DWORD error = 0;
        if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                           nullptr, &startup, &info)) {
            TerminateProcess(info.hProcess, 1);
            WaitForSingleObject(info.hProcess, 10000);
            CloseHandle(info.hThread);
            CloseHandle(info.hProcess);
        } else {
            error = GetLastError();
        }
        qWarning("start %d of %s failed: %s (QProcess error %d; a suspended start then gave "
                 "Windows error %lu)",
                 attempt, qPrintable(exe), qPrintable(process.errorString()), int(process.error()),
                 error);
    }
    return false;
}

// Starts a program that was just deployed into folder. Every file there must
// be free first: a handle to a placed file that the deployment left open
// would be its fault, and fails the test.
inline bool startDeployed(QProcess &process, const QString &folder, const QString &exe,
                          const QStringList &arguments)
{
    QString held;
    QElapsedTimer waited;
    waited.start();
    while (!(held = fileHeldOpen(folder)).isEmpty() && waited.elapsed() < 10000)
        QTest::qWait(50);
    if (!held.isEmpty()) {
        qWarning("%s is still held open after the deployment", qPrintable(held));
        return false;
    }
    return startTryingAgain(process, exe, arguments);
}

// This process's environment with no Qt folder on PATH and no plugin path:
// what a program started with it finds on a machine without Qt.
inline QProcessEnvironment environmentWithoutQt(const QString &qtBin)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QStringList path;
    for (const QString &entry : env.value("PATH").split(';', Qt::SkipEmptyParts))
        if (!QDir::toNativeSeparators(entry).startsWith(qtBin, Qt::CaseInsensitive))
            path << entry;
    env.insert("PATH", path.join(';'));
    env.remove("WINEPATH");
    env.remove("QT_PLUGIN_PATH");
    return env;
}

// Starts the deployed program with no Qt folder on its PATH and no plugin
// path, and checks that every Qt module it loads, the plugin it loads at
// run time included, comes from its own folder.
inline void checkDeployedRunsAlone(const QString &deploy, const QString &exeName, const QString &qtBin,
                                   const QString &qtPlugins)
{
    const QProcessEnvironment env = environmentWithoutQt(qtBin);
    QVERIFY2(!env.value("PATH").contains("qt5-mingw64", Qt::CaseInsensitive), qPrintable(env.value("PATH")));

    QProcess deployed;
    deployed.setProcessEnvironment(env);
    deployed.setWorkingDirectory(deploy);
    QVERIFY(startDeployed(deployed, deploy, deploy + '\\' + exeName, QStringList()));
    QTRY_VERIFY_WITH_TIMEOUT(deployed.canReadLine(), 30000);
    QCOMPARE(deployed.readLine().trimmed(), QByteArray("loaded"));
    const QStringList loaded = modulesOf(deployed.processId());
    deployed.kill();
    deployed.waitForFinished();

    QCOMPARE(loaded.value(0), deploy + '\\' + exeName);
    for (const QString &module : loaded)
        if (isQtModule(module, qtBin, qtPlugins))
            QVERIFY2(module.startsWith(deploy + '\\'), qPrintable(module));
    for (const char *name : {"Qt5Core.dll", "Qt5Gui.dll", "Qt5Widgets.dll", "libstdc++-6.dll",
                             "platforms\\qwindows.dll", "imageformats\\qgif.dll"})
        QVERIFY2(loaded.contains(deploy + '\\' + name), name);
}

struct WindowSearch
{
    DWORD pid;
    const wchar_t *title;
    HWND found;
};

inline BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<WindowSearch *>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if ((search->pid == 0 || pid == search->pid) && IsWindowVisible(window)
        && std::wcscmp(title, search->title) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window with that title, of process pid (of any
// process for 0); null for none.
inline HWND topLevelWindow(qint64 pid, const wchar_t *title)
{
    WindowSearch search = {DWORD(pid), title, nullptr};
    EnumWindows(matchWindow, LPARAM(&search));
    return search.found;
}

// The visible top-level window titled "Vantrell" of process pid.
inline HWND vantrellWindow(qint64 pid)
{
    return topLevelWindow(pid, L"Vantrell");
}

// A left click at a point of the window's client area, as the mouse gives it.
inline void click(HWND window, const QPoint &at)
{
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    POINT point = {at.x(), at.y()};
    ClientToScreen(window, &point);
    SetCursorPos(point.x, point.y);
    INPUT input[2] = {};
    input[0].type = INPUT_MOUSE;
    input[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    input[1].type = INPUT_MOUSE;
    input[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, input, sizeof(INPUT));
}

// Runs what it holds when the scope ends, on failure too.
struct AtExit
{
    std::function<void()> run;
    ~AtExit() { run(); }
};

// Ends every running process whose executable has this file name: only
// names this test made up (its own process id in them) are passed.
inline void endProcessesNamed(const QString &fileName)
{
    for (ProcessId pid; (pid = findProcessId(toNative(fileName))) != 0;) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (!process)
            return;
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
}

// The settings a vantrell.exe started in folder reads: the destination
// <ExeDir>\deploy\<BaseName>, and the box that puts the Qt folder on the
// PATH of the program it starts checked.
inline void writeDeploySettings(const QString &folder)
{
    QSettings settings(folder + "\\settings.ini", QSettings::IniFormat);
    settings.setValue("Paths/to", "<ExeDir>\\deploy\\<BaseName>");
    settings.setValue("Other/addBinToEnvironment", 2);
}

// A program where a release build leaves it, for vantrell.exe to find by
// the build folder <root>\build and the program's base name.
struct ReleaseBuild
{
    QString target; // <root>\build\release\<baseName>.exe
    QString deploy; // where Copy deploys it: beside it in deploy\<baseName>
};

// Makes <root>\build\release\<baseName>.exe, a copy of program (a file
// beside this test), and <root>\layout for formPoints.
inline void makeReleaseBuild(const QString &root, const QString &baseName, const QString &program,
                             ReleaseBuild &build)
{
    build.target = root + "\\build\\release\\" + baseName + ".exe";
    build.deploy = root + "\\build\\release\\deploy\\" + baseName;
    QVERIFY(QDir().mkpath(root + "\\build\\release") && QDir().mkpath(root + "\\layout"));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + '/' + program, build.target));
}

// Where the buttons and the name field of a Vantrell window lie: the same
// form at the same size, laid out here, in a folder of the test's (the form
// reads and writes its settings in the current folder).
struct FormPoints
{
    QPoint update, copy, name;
};

inline FormPoints formPoints(HWND window, const QString &scratchFolder)
{
    FormPoints points;
    RECT client;
    if (!GetClientRect(window, &client))
        return points;
    const QString before = QDir::currentPath();
    QDir().mkpath(scratchFolder);
    QDir::setCurrent(scratchFolder);
    {
        MyWidget layout;
        layout.resize(client.right, client.bottom);
        layout.show();
        if (QTest::qWaitForWindowExposed(&layout)) {
            Ui::Form *form = MyWidgetProbe::ui(layout);
            const auto centre = [&](QWidget *w) { return w->mapTo(&layout, w->rect().center()); };
            points = {centre(form->pushButtonUpdate), centre(form->pushButtonCopy),
                      centre(form->lineEditName)};
        }
    }
    QDir::setCurrent(before);
    return points;
}

// vantrell.exe started by a test and driven through its window. On every
// way out the program it started (the one named targetName) and vantrell.exe
// itself are ended, on failure too.
struct VantrellExe
{
    explicit VantrellExe(const QString &targetName) : targetName(targetName) {}
    ~VantrellExe()
    {
        endProcessesNamed(targetName);
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString targetName;
    QProcess process;
    HWND window = nullptr;
    FormPoints points; // of window
};

// Starts exe in folder with arguments (in env, when one is given), waits for
// its window and finds where its fields lie, laying the form out in
// layoutFolder.
inline void startVantrell(VantrellExe &vantrell, const QString &exe, const QString &folder,
                          const QStringList &arguments, const QString &layoutFolder,
                          const QProcessEnvironment &env = QProcessEnvironment())
{
    if (!env.isEmpty())
        vantrell.process.setProcessEnvironment(env);
    vantrell.process.setWorkingDirectory(folder);
    QVERIFY(startTryingAgain(vantrell.process, exe, arguments));
    QTRY_VERIFY_WITH_TIMEOUT((vantrell.window = vantrellWindow(vantrell.process.processId())) != nullptr,
                             30000);
    vantrell.points = formPoints(vantrell.window, layoutFolder);
}

// Types text into the focused field of the foreground window, as the
// keyboard gives it.
inline void typeText(const QString &text)
{
    for (const QChar c : text) {
        INPUT input[2] = {};
        for (INPUT &i : input) {
            i.type = INPUT_KEYBOARD;
            i.ki.wScan = c.unicode();
            i.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        input[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, input, sizeof(INPUT));
    }
}
