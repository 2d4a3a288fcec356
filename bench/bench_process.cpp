// Process queries against what a user would run instead (not a test):
//   bench_process find NAME        findProcessId(NAME) against "pgrep -x NAME"
//   bench_process modules PID      listModules(PID) against reading its maps once
//   bench_process count PID        prints the number of modules of PID
//   bench_process copies FILE DIR N   N copies of FILE as DIR/m00000.so ...
#include "harness.h"
#include "platform.h"

#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

using namespace bench;

namespace {

// Counts the entries of /proc whose names begin with a digit from 1 to 9, since the kernel names
// each process's folder by its pid: "1234" adds 1, "self" and "meminfo" add 0. The figure goes
// only into the labels.
int processCount()
{
    int n = 0;
    DIR *d = ::opendir("/proc");
    while (const dirent *e = ::readdir(d))
        n += e->d_name[0] >= '1' && e->d_name[0] <= '9';
    ::closedir(d);
    return n;
}

// Times both lookups and their pgrep counterparts once per round, so that a change in the
// machine's load falls on all five series alike, then compares medians. Returns 1, with no rows
// printed, if the target was not found.
int benchFind(const std::string &name, int rounds)
{
    // At 15 characters this just fits Linux's limit for a process name, so pgrep -x can compare it
    // whole.
    const std::string missing = "vb-no-such-prog";
    ProcessId found = 0;
    std::vector<double> ours, oursMissing, pgrep, pgrepMissing, pgrepStart;
    // Warm up both sides once.
    found = findProcessId(name);
    runProgram({"pgrep", "-x", name});
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(timeOnce([&] { found = findProcessId(name); }));
        // A process that did bear this name would let the search end early and spoil the figure,
        // hence the abort.
        oursMissing.push_back(timeOnce([&] {
            if (findProcessId(missing) != 0)
                std::abort();
        }));
        pgrep.push_back(runProgram({"pgrep", "-x", name}));
        // pgrep exits with status 1 when nothing matches, so here that is the expected outcome.
        pgrepMissing.push_back(runProgram({"pgrep", "-x", missing}, true));
        pgrepStart.push_back(runProgram({"pgrep", "-V"}));
    }
    // A single failed pgrep run, reported as a negative time, is enough to reject the whole
    // series.
    if (found == 0 || *std::min_element(pgrep.begin(), pgrep.end()) < 0) {
        std::fprintf(stderr, "find: %s not found\n", name.c_str());
        return 1;
    }
    const int processes = processCount();
    std::fprintf(stderr, "find: %d processes; %s is pid %u\n", processes, name.c_str(), found);
    const double o = median(ours), om = median(oursMissing), p = median(pgrep),
                 pm = median(pgrepMissing), ps = median(pgrepStart);
    const std::string where = " (" + std::to_string(processes) + " processes)";
    row("1a. find by name, target started last" + where, ms(o), "pgrep -x: " + ms(p), o / p,
        "≤ 1.00");
    row("1b. find by name, no such process" + where, ms(om), "pgrep -x: " + ms(pm), om / pm,
        "≤ 1.00");
    // With medians of 12 ms for the missing name, 4 ms for pgrep -V and 6 ms for ours, the ratio
    // is 6 / (12 - 4) = 0.75.
    row("1c. as 1b, against pgrep's own scan (its start-up, timed as pgrep -V, taken off)", ms(om),
        "pgrep -x − pgrep -V: " + ms(pm - ps), om / (pm - ps), "(info)");
    return 0;
}

// The floor: the kernel writes the maps file; reading it once, in as few
// calls as possible, is the least any listing can cost.
std::size_t readMapsOnce(const std::string &file, char *buffer, std::size_t size)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    ssize_t n;
    // One read of a maps file may return only part of it, so this goes on until end of file, an
    // error or a full buffer.
    while (total < size && (n = ::read(fd, buffer + total, size - total)) > 0)
        total += std::size_t(n);
    ::close(fd);
    return total;
}

int benchModules(ProcessId pid, int rounds)
{
    const std::string maps = "/proc/" + std::to_string(pid) + "/maps";
    // 16 MiB; a longer maps file would be cut off there, and the line count below with it.
    const std::size_t size = 16 << 20;
    std::unique_ptr<char[]> buffer(new char[size]);
    ModuleList modules;
    std::vector<double> ours, floor;
    std::size_t bytes = 0;
    listModules(pid, modules);
    // This untimed pass also touches the buffer's pages, so the first round doesn't pay for their
    // allocation.
    readMapsOnce(maps, buffer.get(), size);
    for (int i = 0; i < rounds; ++i) {
        ours.push_back(timeOnce([&] {
            modules.clear();
            if (!listModules(pid, modules))
                std::abort();
        }));
        floor.push_back(timeOnce([&] { bytes = readMapsOnce(maps, buffer.get(), size); }));
    }
    std::size_t lines = 0;
    // Only the bytes filled by the last round's read are looked at; the rest of the buffer is
    // never initialised.
    for (std::size_t i = 0; i < bytes; ++i)
        lines += buffer[i] == '\n';
    std::fprintf(stderr, "modules: %zu modules, maps file %zu lines, %zu bytes\n", modules.size(),
                 lines, bytes);
    const double o = median(ours), f = median(floor);
    row("2. list modules, " + std::to_string(modules.size()) + " modules ("
            + std::to_string(lines) + " maps lines)",
        ms(o), "read maps once: " + ms(f), o / f, "≤ 1.50");
    return 0;
}

// With n = 3 this writes m00000.so to m00002.so. Files of the same names are overwritten, but
// higher numbers left by an earlier, larger run stay.
int makeCopies(const std::string &file, const std::string &dir, int n)
{
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    for (int i = 0; i < n; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/m%05d.so", i);
        fs::copy_file(file, dir + name, fs::copy_options::overwrite_existing);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    const int rounds = std::getenv("BENCH_ROUNDS") ? std::atoi(std::getenv("BENCH_ROUNDS")) : 31;
    if (what == "find" && argc == 3)
        return benchFind(argv[2], rounds);
    if (what == "modules" && argc == 3)
        return benchModules(ProcessId(std::atoi(argv[2])), rounds);
    if (what == "count" && argc == 3) {
        ModuleList modules;
        if (!listModules(ProcessId(std::atoi(argv[2])), modules))
            return 1;
        std::printf("%zu\n", modules.size());
        return 0;
    }
    if (what == "copies" && argc == 5)
        return makeCopies(argv[2], argv[3], std::atoi(argv[4]));
    // Reached for an unknown word and also for a known one with the wrong number of arguments.
    std::fprintf(stderr, "usage: bench_process find NAME | modules PID | count PID | copies FILE DIR N\n");
    return 2;
}
