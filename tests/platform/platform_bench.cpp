// Speed of the process queries against their floors (not a test):
//   platform_bench find     findProcessId over 1000 extra idle processes,
//                           against "pgrep -x" over the same table
//   platform_bench modules  listModules of a process with 2000 libraries,
//                           against reading its maps file once
#include "child_process.h"
#include "platform.h"

#include <chrono>
#include <cstdio>

using namespace testing;
using Clock = std::chrono::steady_clock;

namespace {

// Mean wall time of one call in microseconds. The closure runs rounds + 1 times, 51 for rounds =
// 50, so state it collects must be reset inside it. rounds is the divisor and must be above zero.
template <typename F>
double microseconds(int rounds, F f)
{
    f(); // warm up
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds;
}

void readMapsOnce(pid_t pid)
{
    std::string name = "/proc/" + std::to_string(pid) + "/maps";
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    // The text is thrown away unparsed, so only opening the file and having the kernel produce it
    // is timed.
    static char buffer[1 << 16];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    ::close(fd);
}

int benchFind()
{
    // The children live until the function returns, when their destructors kill and reap them, so
    // the process table stays full through all the timings.
    std::vector<Child> idle;
    for (int i = 0; i < 1000; ++i)
        idle.push_back(Child::start({"/bin/sleep", "1000"}));
    TempDir dir;
    const std::string name = "bench-target-last";
    copyFile(FIXTURE_TARGET_PATH, dir / name);
    // Declared after dir and so destroyed before it: the process is killed before its folder is
    // removed.
    Child last = Child::start({dir / name});
    last.waitForLine("ready");
    // Child::start returns right after the fork, so the newest children may not have reached exec
    // yet; the pause gives them time.
    sleepMilliseconds(500);
    ProcessId found = 0;
    double ours = microseconds(50, [&] { found = findProcessId(name); });
    double none = microseconds(50, [&] { found = findProcessId("no-such-program"); });
    const std::string pgrep = "pgrep -x no-such-program >/dev/null";
    double theirs = microseconds(20, [&] { (void)std::system(pgrep.c_str()); });
    const std::string truepath = "true >/dev/null";
    double spawn = microseconds(20, [&] { (void)std::system(truepath.c_str()); });
    std::printf("findProcessId (found, last started): %.0f us\n", ours);
    std::printf("findProcessId (no match):            %.0f us\n", none);
    std::printf("pgrep -x (no match), run by a shell: %.0f us, of which starting a program: %.0f us\n",
                theirs, spawn);
    return 0;
}

int benchModules()
{
    TempDir dir;
    std::string load;
    for (int i = 0; i < 2000; ++i) {
        // Each copy is a file of its own, since the loader maps one file only once however often
        // it is named.
        std::string path = dir / ("l" + std::to_string(i) + ".so");
        copyFile(FIXTURE_PLUGIN_PATH, path);
        // The colon goes in front from the second path on, giving "l0.so:l1.so" with no empty
        // entry.
        load += (load.empty() ? "" : ":") + path;
    }
    Child target = Child::start({FIXTURE_TARGET_PATH}, {{"FIXTURE_LOAD", load}});
    if (!target.waitForLine("ready", 120000))
        return 1;
    ModuleList modules;
    double ours = microseconds(50, [&] {
        // Emptied in each round, so the count printed below is that of a single call.
        modules.clear();
        listModules(ProcessId(target.pid()), modules);
    });
    double floor = microseconds(50, [&] { readMapsOnce(target.pid()); });
    std::printf("modules: %zu\n", modules.size());
    std::printf("listModules: %.0f us; reading the maps file once: %.0f us; ratio %.2f\n", ours,
                floor, ours / floor);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "find")
        return benchFind();
    if (what == "modules")
        return benchModules();
    std::fprintf(stderr, "usage: platform_bench find|modules\n");
    return 2;
}
