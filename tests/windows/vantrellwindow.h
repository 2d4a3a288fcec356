#pragma once

// Driving vantrell.exe's window from a test, as a user's mouse does: finding
// the window of a started vantrell.exe, where its buttons are, and clicks.
// Windows only.

#include "probe.h"

#include <QtTest>

#include <windows.h>

#include <cwchar>

namespace vantrellwindow {

struct Search
{
    DWORD pid;
    const wchar_t *title;
    HWND found;
};

inline BOOL CALLBACK matchWindow(HWND window, LPARAM parameter)
{
    auto *search = reinterpret_cast<Search *>(parameter);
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
    Search search = {DWORD(pid), title, nullptr};
    EnumWindows(matchWindow, LPARAM(&search));
    return search.found;
}

// A left click at a point of the window's client area, the window brought
// above the others first.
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

struct Buttons
{
    QPoint update, copy;
};

// Where Update and Copy lie in a window of the size of window's client
// area: the same form laid out here, in a folder without settings.
inline Buttons buttonsOf(HWND window, const QString &emptyFolder)
{
    Buttons buttons;
    RECT client;
    if (!GetClientRect(window, &client))
        return buttons;
    const QString current = QDir::currentPath();
    QDir::setCurrent(emptyFolder);
    {
        MyWidget layout;
        layout.resize(client.right, client.bottom);
        layout.show();
        if (QTest::qWaitForWindowExposed(&layout)) {
            Ui::Form *form = MyWidgetProbe::ui(layout);
            buttons.update = form->pushButtonUpdate->mapTo(&layout, form->pushButtonUpdate->rect().center());
            buttons.copy = form->pushButtonCopy->mapTo(&layout, form->pushButtonCopy->rect().center());
        }
    }
    QDir::setCurrent(current);
    return buttons;
}

} // namespace vantrellwindow
