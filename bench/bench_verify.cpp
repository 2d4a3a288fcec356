// vantrell-deploy --verify-only on a deployed Qt Quick program, against the
// program's own start-up (not a test):
//   bench_verify VANTRELL_DEPLOY PROGRAM WORK
// PROGRAM is the tests' Qt Quick program, deployed once from the
// distribution's Qt into WORK/folder. Each round starts the deployed program
// itself and times it from the spawn to its first frame (it says "loaded"),
// then ends it; and times the verification of the folder, from the spawn of
// vantrell-deploy to its exit with status 0 (the program started alone, in
// a namespace of its own, watched until ready, ended). In rotating order.
// The goal: the verification on X11 costs at most the start-up and one
// second; on every desktop it applies to (9b), at most that for each.

#include "harness.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using namespace bench;

namespace {

const std::string sysLib = "/usr/lib/x86_64-linux-gnu";
const std::string sysPlugins = sysLib + "/qt5/plugins";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "verify: %s\n", what.c_str());
    std::exit(1);
}

bool fileSays(const std::string &file, const char *word)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str().find(word) != std::string::npos;
}

// Seconds from the spawn of the program to its "loaded"; ends it then.
double startUp(const std::string &program, const std::string &out)
{
    pid_t pid = 0;
    Clock::time_point start;
    if (!spawnQuiet({program}, pid, start, out.c_str()))
        fail("cannot start " + program);
    double t = -1;
    for (int i = 0; i < 60000; ++i) {
        if (fileSays(out, "loaded")) {
            t = secondsSince(start);
            break;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            fail(program + " ended before its first frame");
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (t < 0)
        fail(program + " showed no frame");
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_verify VANTRELL_DEPLOY PROGRAM WORK\n");
        return 2;
    }
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 9;
    const std::string cli = argv[1], work = argv[3];
    const std::string folder = work + "/folder";
    const std::string program = folder + "/vbverify";
    if (runProgram({"mkdir", "-p", work + "/build"}) < 0
        || runProgram({"cp", argv[2], work + "/build/vbverify"}) < 0)
        fail("cannot copy the program");
    if (runProgram({cli, "--bin", sysLib, "--plugins", sysPlugins, "--to", folder, "--timeout", "4",
                    "--", work + "/build/vbverify"})
        < 0)
        fail("the deployment failed");
    const std::vector<std::string> every{cli,        "--verify-only", "--bin", sysLib,
                                         "--plugins", sysPlugins,     "--",    program};
    std::vector<std::string> onX11 = every;
    onX11.insert(onX11.end() - 2, {"--desktops", "x11"});

    // The desktops the whole check starts it on, from its closing line.
    int desktops = 0;
    {
        pid_t pid = 0;
        Clock::time_point start;
        const std::string out = work + "/verify-out";
        int status = 0;
        if (!spawnQuiet(every, pid, start, out.c_str()) || ::waitpid(pid, &status, 0) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("the verification did not pass");
        std::ifstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("verify: ran alone on ", 0) == 0) {
                const std::string list = line.substr(21, line.find(" for ") - 21);
                desktops = 1 + int(std::count(list.begin(), list.end(), ','));
            }
        if (!desktops)
            fail("the verification named no desktop");
    }

    std::vector<double> own, checked, checkedEvery;
    for (int i = -1; i < rounds; ++i) { // round -1 warms the cache
        for (int k = 0; k < 3; ++k) {
            const int turn = (i + k) % 3;
            if (turn == 0) {
                const double t = startUp(program, work + "/out");
                if (i >= 0)
                    own.push_back(t);
            } else {
                const double t = runProgram(turn == 1 ? onX11 : every);
                if (t < 0)
                    fail("the verification did not pass");
                if (i >= 0)
                    (turn == 1 ? checked : checkedEvery).push_back(t);
            }
        }
    }
    const double a = median(checked), b = median(own), c = median(checkedEvery);
    row("9. --verify-only of a Qt Quick program's folder on X11 (started alone until ready, ended), "
        "against its start-up to first frame",
        ms(a, 1), "start-up: " + ms(b, 1) + "; start-up + 1 s: " + ms(b + 1.0, 1), a / (b + 1.0),
        "≤ 1.00 (start-up + 1 s)");
    row("9b. the same on every desktop that applies (" + std::to_string(desktops)
            + "), against start-up + 1 s for each",
        ms(c, 1), std::to_string(desktops) + " × (start-up + 1 s): " + ms(desktops * (b + 1.0), 1),
        c / (desktops * (b + 1.0)), "≤ 1.00 (start-up + 1 s for each)");
    return 0;
}
