// The cost of vantrell-deploy's watch to the program it watches: the same
// busy program run alone and under vantrell-deploy (dry run), one after the
// other in every round, the order alternating; the program times its own
// work. With OPEN_EVERY
// the program also opens one of its libraries every OPEN_EVERY rounds, each
// open call held for the watch's listener, which records the files a run
// opened.
//   bench_watch DEPLOY BUSY LIBFOLDER ROUNDS WORK [OPEN_EVERY]
#include "harness.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Runs argv with standard output into a file and returns the first number
// the busy program wrote there (its work time), or -1. cpu receives the
// processor time of the run less the busy program's own: the watcher's.
double workTime(const std::vector<std::string> &argv, const std::string &outFile, double *cpu,
                int okStatus = 0)
{
    pid_t pid = 0;
    bench::Clock::time_point start;
    if (!bench::spawnQuiet(argv, pid, start, outFile.c_str()))
        return -1;
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status)
        || (WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != okStatus))
        return -1;
    std::ifstream in(outFile);
    double t = -1, own = 0;
    in >> t >> own;
    if (cpu)
        *cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec)
            + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6 - own;
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: bench_watch DEPLOY BUSY LIBFOLDER ROUNDS WORK [OPEN_EVERY]\n");
        return 2;
    }
    const std::string deploy = argv[1], busy = argv[2], libs = argv[3];
    const int rounds = std::atoi(argv[4]);
    const std::string work = argv[5];
    const std::string out = libs + ".out";
    const std::string dest = libs + ".deploy";
    const std::string openEvery = argc == 7 ? argv[6] : "";
    std::vector<std::string> alone{busy, libs, work};
    std::vector<std::string> watched{deploy, "--bin", libs, "--plugins", libs, "--to", dest,
                                     "--dry-run", "--", busy, libs, work};
    if (!openEvery.empty()) {
        alone.push_back(openEvery);
        watched.push_back(openEvery);
    }
    const long opens = openEvery.empty() ? 0 : std::atol(work.c_str()) / std::atol(openEvery.c_str());

    // Rounds in pairs, the order alternating: the speed of a virtual machine
    // drifts by more than the cost measured, so each watched run is compared
    // with the run alone beside it, and the median of those ratios is the
    // figure.
    std::vector<double> plain, under, ratios, watcherCpu;
    for (int r = 0; r < rounds + 1; ++r) {
        double cpu = 0, a, b;
        // vantrell-deploy's own standard output follows the program's line.
        // The program is busy to its end, never idle: vantrell-deploy says
        // it ended before it became ready (status 3).
        if (r % 2 == 0) {
            a = workTime(alone, out, nullptr);
            b = workTime(watched, out, &cpu, 3);
        } else {
            b = workTime(watched, out, &cpu, 3);
            a = workTime(alone, out, nullptr);
        }
        if (a <= 0 || b <= 0) {
            std::fprintf(stderr, "bench_watch: a run failed\n");
            return 1;
        }
        if (r == 0)
            continue; // warm-up
        std::fprintf(stderr, "bench_watch: round %d: alone %.1f ms, watched %.1f ms, %.3f\n", r,
                     a * 1e3, b * 1e3, b / a);
        plain.push_back(a);
        under.push_back(b);
        ratios.push_back(b / a);
        watcherCpu.push_back(cpu);
    }
    const double p = bench::median(plain), u = bench::median(under), ratio = bench::median(ratios);
    if (openEvery == "1") {
        // Every round opens a file: what one held open call costs the
        // program, for the reader to scale to the open calls of a program.
        bench::row("7c. the same, opening a file every round (" + std::to_string(opens)
                       + " open calls), watched with its open calls recorded",
                   bench::ms(u, 1), "alone: " + bench::ms(p, 1), ratio, "(info)");
        bench::row("7d. what a recorded open call costs the program, from row 7c",
                   bench::us((ratio - 1) * p / double(opens)) + " more per open call", "", 0,
                   "(info)");
    } else if (opens) {
        bench::row("7b. the same, also opening " + std::to_string(opens)
                       + " files, watched with its open calls recorded",
                   bench::ms(u, 1), "alone: " + bench::ms(p, 1), ratio, "≤ 1.05");
    } else {
        bench::row("7. busy program's work (mapping memory all the time, 500 libraries), watched by "
                   "vantrell-deploy",
                   bench::ms(u, 1), "alone: " + bench::ms(p, 1), ratio, "≤ 1.05");
    }
    char cpu[96];
    std::snprintf(cpu, sizeof cpu, "%.0f ms of processor time for %.0f ms watched",
                  bench::median(watcherCpu) * 1e3, u * 1e3);
    bench::row("7a. vantrell-deploy's own cost in that run (start, watch, sorting, dry run)", cpu,
               "", 0, "(info)");
    return 0;
}
