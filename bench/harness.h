// Helpers shared by the benchmark programs and the programs they start
// (timing, starting programs, listing libraries): plain POSIX, no Qt.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds taken by one call of f.
template <typename F>
double timeOnce(F &&f)
{
    const auto start = Clock::now();
    f();
    return secondsSince(start);
}

// Starts a program with standard output and error on /dev/null (standard
// output into outFile, created or emptied, where one is given); start is the
// moment just before the spawn. False when it cannot be started.
inline bool spawnQuiet(const std::vector<std::string> &argv, pid_t &pid, Clock::time_point &start,
                       const char *outFile = nullptr)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFile)
        posix_spawn_file_actions_addopen(&actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    start = Clock::now();
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

// Runs a program to its end (standard output and error to /dev/null) and
// returns the wall time from the spawn to the reaped exit; negative when it
// cannot be started or does not exit with 0 (or, when anyExit is set, with
// any code).
inline double runProgram(const std::vector<std::string> &argv, bool anyExit = false,
                         rusage *usage = nullptr)
{
    pid_t pid = 0;
    Clock::time_point start;
    if (!spawnQuiet(argv, pid, start))
        return -1;
    int status = 0;
    rusage ru{};
    if (::wait4(pid, &status, 0, &ru) != pid)
        return -1;
    const double t = secondsSince(start);
    if (usage)
        *usage = ru;
    if (!WIFEXITED(status) || (!anyExit && WEXITSTATUS(status) != 0))
        return -1;
    return t;
}

// The "*.so" files in folder, sorted by name. False when the folder cannot
// be read.
inline bool sharedObjectsIn(const std::string &folder, std::vector<std::string> &paths)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent *e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
            paths.push_back(folder + "/" + name);
    }
    ::closedir(dir);
    std::sort(paths.begin(), paths.end());
    return true;
}

// One row of the result table, read by bench/run:
//   ROW|measure|Vantrell|reference|ratio|goal
inline void row(const std::string &what, const std::string &ours, const std::string &theirs,
                double ratio, const std::string &goal)
{
    char r[32] = "—";
    if (ratio > 0)
        std::snprintf(r, sizeof r, "%.2f", ratio);
    std::printf("ROW|%s|%s|%s|%s|%s\n", what.c_str(), ours.c_str(), theirs.c_str(), r,
                goal.c_str());
    std::fflush(stdout);
}

inline std::string ms(double seconds, int decimals = 2)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f ms", decimals, seconds * 1e3);
    return b;
}

inline std::string us(double seconds, int decimals = 0)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.*f µs", decimals, seconds * 1e6);
    return b;
}

} // namespace bench
