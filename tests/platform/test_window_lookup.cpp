// The window lookup against real X servers. Each case starts an Xvfb of its
// own, so no window of another test can lie over the point it asks about.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include "child_process.h"
#include "platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

using namespace testing;

namespace {

const char *const kUntouched = "untouched";

// Sets an environment variable for the scope of one case.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        if (const char *old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char *m_name;
    std::optional<std::string> m_old;
};

class XServer
{
public:
    // tcp: the server also takes connections over TCP (as a forwarded or
    // relayed display is reached), not only on its local socket.
    explicit XServer(bool tcp = false)
    {
        int fds[2];
        REQUIRE(::pipe(fds) == 0);
        pid_t pid = ::fork();
        REQUIRE(pid >= 0);
        if (pid == 0) {
            ::close(fds[0]);
            if (fds[1] != 3) {
                ::dup2(fds[1], 3);
                ::close(fds[1]);
            }
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24",
                    tcp ? "-listen" : "-nolisten", "tcp", static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        m_pid = pid;
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        REQUIRE(!number.empty());
        m_display = ":" + number;
    }
    ~XServer()
    {
        ::kill(m_pid, SIGTERM);
        while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    const std::string &display() const { return m_display; }
    // The same server over TCP to this machine: no local socket.
    std::string tcpDisplay() const { return "localhost" + m_display; }

private:
    pid_t m_pid = -1;
    std::string m_display;
};

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
    int centreX() const { return x + width / 2; }
    int centreY() const { return y + height / 2; }
};

// Waits until a window of the class is shown and gives its place on the screen.
Geometry waitForWindow(const std::string &display, const std::string &windowClass)
{
    Child xdotool = Child::start({"/usr/bin/timeout", "20", "/usr/bin/xdotool", "search",
                                  "--sync", "--onlyvisible", "--class", windowClass,
                                  "getwindowgeometry", "--shell"},
                                 {{"DISPLAY", display}});
    std::istringstream out(xdotool.readAll());
    REQUIRE(WEXITSTATUS(xdotool.wait()) == 0);
    Geometry g;
    std::string line;
    while (std::getline(out, line)) {
        auto value = [&](const char *key) { return std::atoi(line.c_str() + std::strlen(key)); };
        if (line.rfind("X=", 0) == 0)
            g.x = value("X=");
        else if (line.rfind("Y=", 0) == 0)
            g.y = value("Y=");
        else if (line.rfind("WIDTH=", 0) == 0)
            g.width = value("WIDTH=");
        else if (line.rfind("HEIGHT=", 0) == 0)
            g.height = value("HEIGHT=");
    }
    REQUIRE(g.width > 0);
    REQUIRE(g.height > 0);
    return g;
}

Child startXlogo(const std::string &display)
{
    return Child::start({"/usr/bin/xlogo", "-geometry", "200x160+300+200"},
                        {{"DISPLAY", display}});
}

} // namespace

TEST_CASE("windowProcessPath without an X server fails and leaves the path")
{
    NativeString path = kUntouched;
    {
        ScopedEnv display("DISPLAY", nullptr);
        CHECK_FALSE(windowProcessPath(10, 10, path));
    }
    {
        ScopedEnv display("DISPLAY", ":4711");
        CHECK_FALSE(windowProcessPath(10, 10, path));
    }
    {
        ScopedEnv display("DISPLAY", "");
        CHECK_FALSE(windowProcessPath(10, 10, path));
    }
    CHECK(path == kUntouched);
}

TEST_CASE("windowProcessPath names the program that owns the window at the point")
{
    const std::string xlogo = realPath("/usr/bin/xlogo");
    XServer server;
    ScopedEnv display("DISPLAY", server.display().c_str());

    SUBCASE("without a window manager")
    {
        Child client = startXlogo(server.display());
        Geometry g = waitForWindow(server.display(), "xlogo");

        NativeString path = kUntouched;
        CHECK(windowProcessPath(g.centreX(), g.centreY(), path));
        CHECK(path == xlogo);
        CHECK(windowProcessPath(g.x, g.y + g.height - 1, path)); // its corner
        CHECK(path == xlogo);

        // No window there: the root window belongs to no program.
        for (auto [x, y] : {std::pair{g.x - 5, g.y}, std::pair{5, 5}, std::pair{-20, -20},
                            std::pair{100000, 100000}}) {
            CAPTURE(x);
            CAPTURE(y);
            NativeString empty = kUntouched;
            CHECK_FALSE(windowProcessPath(x, y, empty));
            CHECK(empty == kUntouched);
        }

        // The window goes away: no window there any more, and no crash.
        client.kill();
        NativeString gone = kUntouched;
        for (int i = 0; i < 50 && windowProcessPath(g.centreX(), g.centreY(), gone); ++i)
            sleepMilliseconds(100);
        gone = kUntouched;
        CHECK_FALSE(windowProcessPath(g.centreX(), g.centreY(), gone));
        CHECK(gone == kUntouched);
    }

    SUBCASE("with a window manager's frame around the window")
    {
        TempDir home;
        const std::string started = home / "started";
        Child wm = Child::start({"/usr/bin/openbox", "--sm-disable", "--startup",
                                 "/usr/bin/touch '" + started + "'"},
                                {{"DISPLAY", server.display()},
                                 {"HOME", home.path()},
                                 {"XDG_CONFIG_HOME", home / "config"},
                                 {"XDG_CACHE_HOME", home / "cache"}});
        for (int i = 0; i < 200 && ::access(started.c_str(), F_OK) != 0; ++i)
            sleepMilliseconds(50);
        REQUIRE(::access(started.c_str(), F_OK) == 0);

        Child client = startXlogo(server.display());
        Geometry g = waitForWindow(server.display(), "xlogo");

        NativeString path = kUntouched;
        // The frame is the top-level window now; the program owns the window
        // inside it.
        bool found = false;
        for (int i = 0; i < 50 && !(found = windowProcessPath(g.centreX(), g.centreY(), path)); ++i)
            sleepMilliseconds(100);
        CHECK(found);
        CHECK(path == xlogo);
        // The title bar, above the window, is the manager's, in the frame.
        path = kUntouched;
        CHECK(windowProcessPath(g.centreX(), g.y - 4, path));
        CHECK(path == xlogo);
        path = kUntouched;
        CHECK_FALSE(windowProcessPath(5, 595, path));
        CHECK(path == kUntouched);
    }
}

// The X server knows its clients' process ids on its own machine only. Over a
// forwarded or relayed connection, or for a program that says it runs on
// another machine, such an id names an unrelated local process: nothing is
// written then.
TEST_CASE("windowProcessPath takes no process id that may belong to another machine")
{
    const std::string xlogo = realPath("/usr/bin/xlogo");

    SUBCASE("Vantrell reaches the X server over TCP")
    {
        XServer server(true);
        Child client = startXlogo(server.display());
        Geometry g = waitForWindow(server.display(), "xlogo");

        NativeString path = kUntouched;
        {
            ScopedEnv display("DISPLAY", server.display().c_str());
            CHECK(windowProcessPath(g.centreX(), g.centreY(), path));
            CHECK(path == xlogo);
        }
        path = kUntouched;
        {
            ScopedEnv display("DISPLAY", server.tcpDisplay().c_str());
            CHECK_FALSE(windowProcessPath(g.centreX(), g.centreY(), path));
            CHECK(path == kUntouched);
        }
    }

    SUBCASE("the window names another machine")
    {
        if (::geteuid() != 0) {
            MESSAGE("needs root to give the program a host name of its own");
            return;
        }
        XServer server;
        ScopedEnv display("DISPLAY", server.display().c_str());
        // A host name of its own (a UTS namespace), as in a container.
        Child client = Child::start({"/usr/bin/unshare", "--uts", "/bin/sh", "-c",
                                     "hostname vantrell-elsewhere && exec /usr/bin/xlogo "
                                     "-geometry 200x160+300+200"},
                                    {{"DISPLAY", server.display()}});
        Geometry g = waitForWindow(server.display(), "xlogo");

        NativeString path = kUntouched;
        CHECK_FALSE(windowProcessPath(g.centreX(), g.centreY(), path));
        CHECK(path == kUntouched);
    }
}
