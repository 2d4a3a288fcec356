// What a build script waits for: a whole vantrell-deploy of a Qt Quick
// program (its watched run, the plan, the copy, the fix-ups), against the
// program's own run to the same point and cp -rLn of the same files (not a
// test):
//   bench_whole VANTRELL_DEPLOY PROGRAM WORK
// PROGRAM is the tests' Qt Quick program, run with --quit (it ends by itself
// a while after its first frame, as a build script's smoke run does) on the
// distribution's Qt. A dry run first tells which files a deployment copies
// from where ("would copy SOURCE -> TARGET"); a mirror of links to those
// sources stands in for them, so that cp reads what the deployment reads.
// Each round, in rotating order, with the destination removed and the disk
// synced before each timed step:
//   - vantrell-deploy into an empty folder, from its spawn to its exit 0;
//   - the program alone to its end, twice (the deployment watches it on X11
//     and, where weston is installed, once more on Wayland), then cp -rLn of
//     the mirror into an empty folder: what the same work costs without
//     Vantrell.
// The goal: the whole deployment costs at most 1.3 times that.
// Then (12b) the edit, build, deploy loop: into the complete folder, after a
// rebuild of the program (bytes added to it, other ones each round), a
// second whole vantrell-deploy, which replaces the program and finds the
// rest there, against the program's two runs (as above) and cp -n of that
// one file into an empty place. The goal: at most 1.2 times that.
#include "harness.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <ftw.h>

using namespace bench;

namespace {

const std::string sysLib = "/usr/lib/x86_64-linux-gnu";
const std::string sysPlugins = sysLib + "/qt5/plugins";

[[noreturn]] void fail(const std::string &what)
{
    std::fprintf(stderr, "whole: %s\n", what.c_str());
    std::exit(1);
}

void run(const std::vector<std::string> &argv, const std::string &what)
{
    if (runProgram(argv) < 0)
        fail(what);
}

// The SOURCE -> TARGET pairs of a dry run's "would copy" lines.
std::map<std::string, std::string> plannedCopies(const std::string &file)
{
    std::map<std::string, std::string> pairs;
    std::ifstream in(file);
    const std::string head = "would copy ", arrow = " -> ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, head.size(), head) != 0)
            continue;
        const std::size_t at = line.find(arrow, head.size());
        if (at == std::string::npos)
            continue;
        pairs[line.substr(at + arrow.size())] = line.substr(head.size(), at - head.size());
    }
    return pairs;
}

// Runs argv to its exit 0 with its standard output into out; the time, or
// negative.
double runKeepingOutput(const std::vector<std::string> &argv, const std::string &out)
{
    pid_t pid = 0;
    Clock::time_point start;
    int status = 0;
    if (!spawnQuiet(argv, pid, start, out.c_str()) || ::waitpid(pid, &status, 0) != pid)
        return -1;
    const double t = secondsSince(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : -1;
}

bool fileHolds(const std::string &file, const std::string &text)
{
    std::ifstream in(file);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

bool appendTo(const std::string &file, const std::string &text)
{
    std::ofstream out(file, std::ios::app | std::ios::binary);
    out << text;
    return bool(out.flush());
}

std::size_t filesFound = 0;

// The regular files below folder.
std::size_t filesBelow(const std::string &folder)
{
    filesFound = 0;
    ::nftw(folder.c_str(),
           [](const char *, const struct stat *, int type, FTW *) {
               filesFound += type == FTW_F ? 1 : 0;
               return 0;
           },
           16, FTW_PHYS);
    return filesFound;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_whole VANTRELL_DEPLOY PROGRAM WORK\n");
        return 2;
    }
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 5;
    const std::string cli = argv[1], work = argv[3];
    const std::string program = work + "/build/vbwhole";
    const std::string dest = work + "/dest", mirror = work + "/mirror", copied = work + "/copied";
    run({"mkdir", "-p", work + "/build"}, "cannot make " + work);
    run({"cp", argv[2], program}, "cannot copy the program");
    const std::vector<std::string> deploy{cli,   "--bin", sysLib, "--plugins", sysPlugins, "--to",
                                          dest,  "--",    program, "--quit"};

    // The files a deployment copies, as links to where it copies them from.
    std::size_t files = 0;
    std::vector<std::string> dry = deploy;
    dry.insert(dry.begin() + 1, "--dry-run");
    {
        pid_t pid = 0;
        Clock::time_point start;
        const std::string out = work + "/dry.out";
        int status = 0;
        if (!spawnQuiet(dry, pid, start, out.c_str()) || ::waitpid(pid, &status, 0) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            fail("the dry run failed");
        const std::map<std::string, std::string> pairs = plannedCopies(out);
        files = pairs.size();
        if (pairs.size() < 20)
            fail("the dry run planned " + std::to_string(pairs.size()) + " files");
        for (const auto &[target, source] : pairs) {
            if (target.compare(0, dest.size() + 1, dest + "/") != 0)
                fail("a target outside the folder: " + target);
            const std::string link = mirror + target.substr(dest.size());
            run({"mkdir", "-p", link.substr(0, link.rfind('/'))}, "cannot make the mirror");
            if (::symlink(source.c_str(), link.c_str()) != 0)
                fail("cannot link " + link);
        }
    }

    std::vector<double> ours, alone, cp, reference;
    for (int i = -1; i < rounds; ++i) { // round -1 warms the cache
        double own = -1, copy = -1, whole = -1;
        for (int k = 0; k < 2; ++k) {
            run({"rm", "-rf", dest, copied}, "cannot empty the destinations");
            run({"sync"}, "sync failed");
            if ((i + k) % 2 == 0) {
                whole = runProgram(deploy);
                if (whole < 0)
                    fail("the deployment failed");
                // Every planned file is in the folder when it ends.
                if (filesBelow(dest) < files)
                    fail("the deployment left " + std::to_string(filesBelow(dest)) + " files");
            } else {
                // Two runs of its own: the deployment watches it on X11 and,
                // where weston is installed, a second time on Wayland.
                const double first = runProgram({program, "--quit"});
                const double second = first < 0 ? -1 : runProgram({program, "--quit"});
                if (first < 0 || second < 0)
                    fail("the program did not end by itself with status 0");
                own = first + second;
                run({"sync"}, "sync failed");
                copy = runProgram({"cp", "-rLn", mirror, copied});
                if (copy < 0)
                    fail("cp -rLn failed");
            }
        }
        if (i < 0)
            continue;
        ours.push_back(whole);
        alone.push_back(own);
        cp.push_back(copy);
        reference.push_back(own + copy);
    }
    const double a = median(ours), b = median(reference);
    row("12. a whole vantrell-deploy of a Qt Quick program (run to its end, plan, copy, fix-ups), "
        + std::to_string(files) + " files",
        ms(a, 1),
        "two runs alone " + ms(median(alone), 1) + " + cp -rLn " + ms(median(cp), 1) + ": "
            + ms(b, 1),
        a / b, "≤ 1.30");

    // 12b. Deploying again after a rebuild: the folder complete, the program
    // changed; one file replaced, every other one there.
    run({"rm", "-rf", dest, dest + ".json"}, "cannot empty the destination");
    if (runProgram(deploy) < 0)
        fail("the deployment failed");
    const std::string again = work + "/again.out", once = work + "/once/vbwhole";
    std::vector<double> second, secondAlone, single, secondReference;
    for (int i = -1; i < rounds; ++i) {
        double own = -1, copy = -1, whole = -1;
        for (int k = 0; k < 2; ++k) {
            // A rebuild: the program's bytes change.
            if (!appendTo(program, "rebuilt " + std::to_string(i) + "." + std::to_string(k) + "\n"))
                fail("cannot change the program");
            run({"rm", "-rf", work + "/once"}, "cannot empty the place of the copy");
            run({"mkdir", "-p", work + "/once"}, "cannot make the place of the copy");
            run({"sync"}, "sync failed");
            if ((i + k) % 2 == 0) {
                whole = runKeepingOutput(deploy, again);
                if (whole < 0 || !fileHolds(again, " already there, 1 replaced, 0 failed"))
                    fail("the second deployment did not replace the program alone");
            } else {
                // Two runs, as in row 12: the deployment watches it on X11
                // and, where weston is installed, a second time on Wayland.
                const double first = runProgram({program, "--quit"});
                const double again2 = first < 0 ? -1 : runProgram({program, "--quit"});
                if (first < 0 || again2 < 0)
                    fail("the program did not end by itself with status 0");
                own = first + again2;
                run({"sync"}, "sync failed");
                copy = runProgram({"cp", "-n", program, once});
                if (copy < 0)
                    fail("cp -n failed");
                // The folder follows the program, as a build script's
                // next deployment would find it; not timed.
                if (runProgram(deploy) < 0)
                    fail("the deployment failed");
            }
        }
        if (i < 0)
            continue;
        second.push_back(whole);
        secondAlone.push_back(own);
        single.push_back(copy);
        secondReference.push_back(own + copy);
    }
    const double c = median(second), d = median(secondReference);
    row("12b. a second whole vantrell-deploy into the complete folder after a rebuild of the "
        "program (one file replaced, the rest there)",
        ms(c, 1),
        "two runs alone " + ms(median(secondAlone), 1) + " + cp -n of the program "
            + ms(median(single), 1) + ": " + ms(d, 1),
        c / d, "≤ 1.20");
    return 0;
}
