// Linux: the window lookup and the pointer, from the X server.
//
// Called from the GUI thread. Nothing throws: containers that may fail to
// allocate are guarded and the failure becomes the result.
#include "platform.h"

#include "process_linux.h"

#include <climits>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>

namespace {

// --- windows ----------------------------------------------------------------

// The X error handler is global to the process: while a lookup runs, errors
// of its own connection (a window that vanished) are noted and swallowed;
// errors of any other connection go to the handler that was installed before.
Display *g_lookupDisplay = nullptr;
bool g_lookupFailed = false;
XErrorHandler g_previousHandler = nullptr;

int lookupErrorHandler(Display *display, XErrorEvent *event)
{
    if (display == g_lookupDisplay) {
        g_lookupFailed = true;
        return 0;
    }
    return g_previousHandler ? g_previousHandler(display, event) : 0;
}

// The X server named by DISPLAY, or null when none is named or it cannot be
// reached.
Display *openDefaultDisplay()
{
    const char *name = ::getenv("DISPLAY");
    return name && *name ? XOpenDisplay(name) : nullptr;
}

class XLookup
{
public:
    explicit XLookup(Display *display) noexcept : m_display(display)
    {
        g_lookupDisplay = display;
        g_lookupFailed = false;
        g_previousHandler = XSetErrorHandler(lookupErrorHandler);
    }
    ~XLookup()
    {
        // Closing syncs: any error still on its way arrives while the
        // handler of the lookup is in place.
        XCloseDisplay(m_display);
        XSetErrorHandler(g_previousHandler);
        g_previousHandler = nullptr;
        g_lookupDisplay = nullptr;
    }
    XLookup(const XLookup &) = delete;
    XLookup &operator=(const XLookup &) = delete;

private:
    Display *m_display;
};

bool hasProperty(Display *display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                    &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None && !g_lookupFailed;
}

// The application's window at or below a top-level window: the one carrying
// WM_STATE (set by a window manager on the windows it manages; its frame does
// not carry it), searched breadth first. Without a window manager no window
// carries it and the top-level window is the application's.
Window clientWindow(Display *display, Window top)
{
    Atom wmState = XInternAtom(display, "WM_STATE", True);
    if (wmState == None)
        return top;
    if (hasProperty(display, top, wmState))
        return top;
    std::vector<Window> queue{top};
    constexpr std::size_t kMaxWindows = 4096;
    for (std::size_t i = 0; i < queue.size() && i < kMaxWindows; ++i) {
        Window root = None, parent = None;
        Window *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, queue[i], &root, &parent, &children, &count) || g_lookupFailed) {
            g_lookupFailed = false; // a vanished window: look at the others
            continue;
        }
        std::unique_ptr<Window, int (*)(void *)> owned(children, XFree);
        for (unsigned c = 0; c < count; ++c) {
            if (hasProperty(display, children[c], wmState))
                return children[c];
            g_lookupFailed = false;
            queue.push_back(children[c]);
        }
    }
    return top;
}

// Whether the connection to the X server is a local socket. Over TCP (a
// forwarded or relayed display, ssh -X) the server's view of its clients'
// process ids belongs to another machine or to the relay.
bool isLocalConnection(Display *display)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    return ::getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr *>(&address),
                         &size)
               == 0
           && address.ss_family == AF_UNIX;
}

enum class ClientMachine { Unset, ThisHost, OtherHost };

// Where the window's program says it runs (WM_CLIENT_MACHINE).
ClientMachine clientMachine(Display *display, Window window)
{
    XTextProperty machine{};
    if (!XGetWMClientMachine(display, window, &machine) || g_lookupFailed || !machine.value) {
        g_lookupFailed = false;
        return ClientMachine::Unset;
    }
    char host[256] = {};
    const bool thisHost
        = ::gethostname(host, sizeof host - 1) == 0 && machine.format == 8
          && std::string_view(reinterpret_cast<const char *>(machine.value), machine.nitems)
                 == std::string_view(host);
    XFree(machine.value);
    return thisHost ? ClientMachine::ThisHost : ClientMachine::OtherHost;
}

// The process id of the window's client as the X server sees it: the id of
// a process on the server's machine, in the server's process namespace.
pid_t pidFromResourceExtension(Display *display, Window window)
{
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase)
        || !XResQueryVersion(display, &major, &minor) || (major == 1 && minor < 2) || major < 1)
        return 0;
    XResClientIdSpec spec;
    spec.client = window;
    spec.mask = XRES_CLIENT_ID_PID_MASK;
    long count = 0;
    XResClientIdValue *values = nullptr;
    if (XResQueryClientIds(display, 1, &spec, &count, &values) != Success || g_lookupFailed)
        return 0;
    pid_t pid = 0;
    for (long i = 0; i < count && pid <= 0; ++i) {
        if (values[i].spec.mask & XRES_CLIENT_ID_PID_MASK)
            pid = XResGetClientPid(&values[i]);
    }
    XResClientIdsDestroy(count, values);
    return pid > 0 ? pid : 0;
}

// _NET_WM_PID, the program's own word for its process id on its machine.
pid_t pidFromWindowProperty(Display *display, Window window)
{
    Atom netWmPid = XInternAtom(display, "_NET_WM_PID", True);
    if (netWmPid == None)
        return 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &after, &data) == Success
        && !g_lookupFailed && type == XA_CARDINAL && format == 32 && count == 1 && data) {
        unsigned long value = *reinterpret_cast<unsigned long *>(data);
        if (value > 0 && value <= unsigned(INT_MAX))
            pid = pid_t(value);
    }
    if (data)
        XFree(data);
    return pid;
}

bool windowProcessPathImpl(int x, int y, NativeString &path)
{
    Display *display = openDefaultDisplay();
    if (!display)
        return false;
    XLookup lookup(display);

    Window root = DefaultRootWindow(display);
    int dx = 0, dy = 0;
    Window top = None;
    if (!XTranslateCoordinates(display, root, root, x, y, &dx, &dy, &top) || g_lookupFailed
        || top == None)
        return false;
    Window client = clientWindow(display, top);
    g_lookupFailed = false;
    // A process id means something here only for a program on this machine:
    // one whose window says so, or, where it says nothing, one that the
    // server sees over a local socket. A window that names another machine
    // gives nothing, whatever id either source would give.
    const ClientMachine machine = clientMachine(display, client);
    if (machine == ClientMachine::OtherHost)
        return false;
    pid_t pid = 0;
    if (isLocalConnection(display))
        pid = pidFromResourceExtension(display, client);
    g_lookupFailed = false;
    if (pid == 0 && machine == ClientMachine::ThisHost)
        pid = pidFromWindowProperty(display, client);
    if (pid == 0)
        return false;
    NativeString found;
    if (!processExecutable(ProcessId(pid), found))
        return false;
    path.swap(found);
    return true;
}

bool pointerPositionImpl(int &x, int &y)
{
    Display *display = openDefaultDisplay();
    if (!display)
        return false;
    XLookup lookup(display);
    Window root = None, child = None;
    int rootX = 0, rootY = 0, winX = 0, winY = 0;
    unsigned mask = 0;
    // False when the pointer is on another screen of the display.
    if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &winX,
                       &winY, &mask)
        || g_lookupFailed)
        return false;
    x = rootX;
    y = rootY;
    return true;
}

} // namespace

bool windowProcessPath(int x, int y, NativeString &path)
{
    try {
        return windowProcessPathImpl(x, y, path);
    } catch (...) {
        return false;
    }
}

bool pointerPosition(int &x, int &y)
{
    try {
        return pointerPositionImpl(x, y);
    } catch (...) {
        return false;
    }
}
