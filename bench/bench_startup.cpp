// Start-up against a bare Qt Widgets window (not a test), on the X server
// named by DISPLAY:
//   bench_startup ROUNDS NAME PROGRAM REFNAME REFPROGRAM
// Both programs are measured the same way, alternating, each start in the
// current folder with no settings file: the time from the spawn to the
// window being mapped (MapNotify on the root window for a top-level window
// whose _NET_WM_PID is the child) and to its first drawing (the first
// DamageNotify of that window: the program has painted its content), then
// the window is closed as a window manager would (WM_DELETE_WINDOW), the
// program exits, and its peak memory is the max RSS wait4 reports.
#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>
#include <signal.h>

#include <map>
#include <thread>

using namespace bench;

namespace {

Display *display;
int damageEventBase;
Atom netWmPid, wmProtocols, wmDelete;

int ignoreErrors(Display *, XErrorEvent *)
{
    return 0; // windows come and go under our feet
}

long windowPid(Window w)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    long pid = 0;
    if (XGetWindowProperty(display, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success
        && type == XA_CARDINAL && format == 32 && count == 1)
        pid = long(*reinterpret_cast<unsigned long *>(data));
    if (data)
        XFree(data);
    return pid;
}

struct Sample
{
    double mapped = -1;
    double painted = -1;
    long maxRssKb = 0;
};

bool once(const std::string &program, Sample &sample)
{
    XSync(display, True);
    pid_t pid = 0;
    Clock::time_point start;
    if (!spawnQuiet({program}, pid, start))
        return false;

    std::map<Window, Damage> damages;
    std::map<Window, double> firstDamage;
    Window target = None;
    bool ok = true;
    while (sample.painted < 0) {
        if (secondsSince(start) > 30) {
            ok = false;
            break;
        }
        if (!XPending(display)) {
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            ::poll(&p, 1, 50);
            continue;
        }
        XEvent ev;
        XNextEvent(display, &ev);
        const double t = secondsSince(start);
        if (ev.type == CreateNotify && ev.xcreatewindow.parent == DefaultRootWindow(display)) {
            const Window w = ev.xcreatewindow.window;
            damages[w] = XDamageCreate(display, w, XDamageReportNonEmpty);
            XFlush(display);
        } else if (ev.type == MapNotify && ev.xmap.event == DefaultRootWindow(display)) {
            if (target == None && windowPid(ev.xmap.window) == pid) {
                target = ev.xmap.window;
                sample.mapped = t;
                auto seen = firstDamage.find(target);
                if (seen != firstDamage.end())
                    sample.painted = seen->second;
            }
        } else if (ev.type == damageEventBase + XDamageNotify) {
            const Window w = reinterpret_cast<XDamageNotifyEvent &>(ev).drawable;
            firstDamage.emplace(w, t);
            if (w == target)
                sample.painted = t;
        }
    }
    if (ok) {
        // Let it settle, then close it as a window manager would.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = target;
        ev.xclient.message_type = wmProtocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(wmDelete);
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, target, False, NoEventMask, &ev);
        XFlush(display);
    }
    int status = 0;
    rusage ru{};
    const auto closing = Clock::now();
    while (::wait4(pid, &status, WNOHANG, &ru) == 0) {
        if (secondsSince(closing) > 10) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, &status, 0, &ru);
            ok = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (auto &d : damages)
        XDamageDestroy(display, d.second);
    XSync(display, True);
    ::unlink("settings.ini");
    sample.maxRssKb = ru.ru_maxrss;
    return ok && WIFEXITED(status);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: bench_startup ROUNDS NAME PROGRAM REFNAME REFPROGRAM\n");
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    display = XOpenDisplay(nullptr);
    int damageErrorBase = 0;
    if (!display || !XDamageQueryExtension(display, &damageEventBase, &damageErrorBase)) {
        std::fprintf(stderr, "startup: no X display with the DAMAGE extension\n");
        return 1;
    }
    XSetErrorHandler(ignoreErrors);
    netWmPid = XInternAtom(display, "_NET_WM_PID", False);
    wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
    wmDelete = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    ::unlink("settings.ini");

    const std::string programs[2] = {argv[3], argv[5]};
    std::vector<double> mapped[2], painted[2], rss[2];
    for (int i = -1; i < rounds; ++i) { // round -1 warms the cache
        for (int k = 0; k < 2; ++k) {
            const int which = (i + 2 + k) % 2;
            Sample s;
            if (!once(programs[which], s)) {
                std::fprintf(stderr, "startup: %s did not show and close its window\n",
                             programs[which].c_str());
                return 1;
            }
            if (i < 0)
                continue;
            mapped[which].push_back(s.mapped);
            painted[which].push_back(s.painted);
            rss[which].push_back(double(s.maxRssKb));
        }
    }
    const double m0 = median(mapped[0]), m1 = median(mapped[1]);
    const double p0 = median(painted[0]), p1 = median(painted[1]);
    const double r0 = median(rss[0]), r1 = median(rss[1]);
    const std::string name = argv[2], ref = argv[4];
    row("5a. start-up, launch to first paint of the window (mapped: " + ms(m0, 0) + " vs "
            + ms(m1, 0) + ")",
        ms(p0, 1), ref + ": " + ms(p1, 1), p0 / p1, "≤ 1.20");
    char a[64], b[64];
    std::snprintf(a, sizeof a, "%.1f MiB", r0 / 1024);
    std::snprintf(b, sizeof b, "%s: %.1f MiB", ref.c_str(), r1 / 1024);
    row("5b. start-up, peak memory (max RSS)", a, b, r0 / r1, "≤ 1.20");
    return 0;
}
