// Linux: a private mount namespace, inside a user namespace of its own when
// the caller has no privileges, with the hidden parts of the file system
// covered by mounts that only this namespace sees.
#include "isolate.h"

#include "fd_linux.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The plan file: records of a kind letter and a path, each ended by a NUL,
// so that any path the system allows fits.
bool writeAll(int fd, const std::string &data)
{
    // A write may take only part of the data: of 10 bytes it may take 6, and the next call then
    // starts at byte 6 with 4 left. A result of 0 counts as failure, so the loop can not spin
    // without progress.
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

bool readAll(const char *file, std::string &data)
{
    Fd fd(::open(file, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    // Reads until the end is met instead of asking for the size first, since files in /proc, which
    // killDescendants reads through this, report a size of 0. After a failure data may hold the
    // part read so far.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        data.append(buffer, std::size_t(n));
    }
}

bool readPlan(const char *file, IsolationPlan &plan)
{
    std::string data;
    if (!readAll(file, data))
        return false;
    // For the record F/a and its NUL at the start, end is 3, the kind is F, the path is the 2
    // characters from 1, and the next record starts at 4.
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t end = data.find('\0', at);
        // A record without its NUL or without a kind letter refuses the whole plan, as an unknown
        // letter does below: going on could leave in sight something the plan hides.
        if (end == std::string::npos || end == at)
            return false;
        const char kind = data[at];
        std::string path = data.substr(at + 1, end - at - 1);
        switch (kind) {
        case 'F':
            plan.hiddenFiles.push_back(std::move(path));
            break;
        case 'D':
            plan.hiddenFolders.push_back(std::move(path));
            break;
        case 'C':
            plan.coveredCaches.push_back(std::move(path));
            break;
        case 'N':
            plan.coverFile = std::move(path);
            break;
        case 'P':
            plan.hiddenPrograms.push_back(std::move(path));
            break;
        case 'Q':
            plan.programCover = std::move(path);
            break;
        case 'O':
            plan.ownCache = std::move(path);
            break;
        case 'E':
            plan.errorOutput = std::move(path);
            break;
        case 'R':
            plan.failureReport = std::move(path);
            break;
        default:
            return false;
        }
        at = end + 1;
    }
    return true;
}

void report(const IsolationPlan &plan, const std::string &line)
{
    // Without a report file the reason is dropped. A failed write is ignored too, as the caller
    // ends with 127 either way.
    if (plan.failureReport.empty())
        return;
    Fd fd(::open(plan.failureReport.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.valid())
        writeAll(fd.get(), line + "\n");
}

bool writeFile(const char *file, const std::string &text)
{
    // No O_CREAT, as the files written here are the kernel's own in /proc. The text is offered
    // whole in the first write, which the id maps need: they accept a single write.
    Fd fd(::open(file, O_WRONLY | O_CLOEXEC));
    return fd.valid() && writeAll(fd.get(), text);
}

// A new mount namespace, in a new user namespace where this user is itself
// unless it is root. Empty, or the reason it failed.
std::string enterNamespace()
{
    // Both ids are read before unshare: in a new user namespace without its maps they would read
    // as the overflow id, and the maps would then name the wrong user.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0) {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("a private mount namespace is not allowed: ") + std::strerror(errno);
    } else {
        // With both flags in one call the kernel makes the user namespace first and gives it the
        // mount namespace, so this process holds the right to mount there. User 1000 is then
        // mapped by the line "1000 1000 1": inside id, outside id, and a count of one.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("user namespaces are not allowed here: ") + std::strerror(errno);
        // The groups can not be mapped while setgroups is allowed.
        if (!writeFile("/proc/self/setgroups", "deny")
            || !writeFile("/proc/self/uid_map", std::to_string(uid) + ' ' + std::to_string(uid) + " 1\n")
            || !writeFile("/proc/self/gid_map", std::to_string(gid) + ' ' + std::to_string(gid) + " 1\n"))
            return std::string("can not map the user into its namespace: ") + std::strerror(errno);
    }
    // The copied mounts can still share changes with the namespace they came from. Without this
    // step, covers mounted by root could appear to the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("can not make the mounts private: ") + std::strerror(errno);
    return {};
}

} // namespace

bool writeIsolationPlan(const NativeString &file, const IsolationPlan &plan)
{
    std::string data;
    // Writes one record in the form readPlan takes apart; the letters used below must match the
    // cases of its switch.
    const auto add = [&data](char kind, const NativeString &path) {
        data += kind;
        data += path;
        data += '\0';
    };
    for (const NativeString &path : plan.hiddenFiles)
        add('F', path);
    for (const NativeString &path : plan.hiddenFolders)
        add('D', path);
    for (const NativeString &path : plan.coveredCaches)
        add('C', path);
    // A single path left empty gets no record, so it is empty again after reading, which
    // runIsolated takes as not given.
    if (!plan.coverFile.empty())
        add('N', plan.coverFile);
    for (const NativeString &path : plan.hiddenPrograms)
        add('P', path);
    if (!plan.programCover.empty())
        add('Q', plan.programCover);
    if (!plan.ownCache.empty())
        add('O', plan.ownCache);
    if (!plan.errorOutput.empty())
        add('E', plan.errorOutput);
    if (!plan.failureReport.empty())
        add('R', plan.failureReport);
    // O_TRUNC keeps the tail of an earlier, longer plan from being read as further records.
    Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    return fd.valid() && writeAll(fd.get(), data);
}

int runIsolated(const char *planFile, const char *program, char *const argv[])
{
    IsolationPlan plan;
    if (!readPlan(planFile, plan)) {
        report(plan, std::string("namespace: can not read the plan ") + planFile);
        return 127;
    }
    // From here on what this process writes to its standard error (and a
    // run-time library's word at its exit) is the program's error output.
    if (!plan.errorOutput.empty()) {
        // Opened before anything is covered, so the path leads to the real file even if it lies in
        // a folder hidden later.
        const int fd = ::open(plan.errorOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
            report(plan, "start: can not open " + plan.errorOutput + ": " + std::strerror(errno));
            return 127;
        }
        ::close(fd);
    }
    // This must come before the first mount: outside the new namespace the covers would be refused
    // or, for root, would land in the caller's own view.
    const std::string failure = enterNamespace();
    if (!failure.empty()) {
        report(plan, "namespace: " + failure);
        return 127;
    }
    // Files first: a folder hidden afterwards covers those below it.
    for (const auto &[files, given] : {std::pair(&plan.hiddenFiles, &plan.coverFile),
                                       std::pair(&plan.hiddenPrograms, &plan.programCover)}) {
        // The cover made read-only once: each bind of it is read-only too.
        const char *cover = "/dev/null";
        // The bind onto itself gives the cover a mount of its own, whose flags can change without
        // touching the file system it lies on. Read-only takes the second call because the kernel
        // ignores that flag on a first bind.
        if (!given->empty() && !files->empty()) {
            if (::mount(given->c_str(), given->c_str(), nullptr, MS_BIND, nullptr) != 0
                || ::mount(nullptr, given->c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
                report(plan, "namespace: can not make " + *given + " read-only: " + std::strerror(errno));
                return 127;
            }
            cover = given->c_str();
        }
        for (const NativeString &file : *files) {
            // A path that does not exist needs no hiding. Any other error ends the start, so the
            // program does not run with the file in sight.
            if (::mount(cover, file.c_str(), nullptr, MS_BIND, nullptr) != 0 && errno != ENOENT) {
                report(plan, "namespace: can not hide " + file + ": " + std::strerror(errno));
                return 127;
            }
        }
    }
    for (const NativeString &folder : plan.hiddenFolders) {
        // The mount stays empty and read-only, so the smallest size is enough; a missing folder is
        // passed over as a missing file is.
        if (::mount("none", folder.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV,
                    "size=4k,mode=0755") != 0
            && errno != ENOENT) {
            report(plan, "namespace: can not hide " + folder + ": " + std::strerror(errno));
            return 127;
        }
    }
    for (const NativeString &cache : plan.coveredCaches) {
        // Without a folder of the run's own the caches stay uncovered. With one, they all show
        // that same folder, so what is written through one path appears under the others.
        if (plan.ownCache.empty())
            break;
        if (::mount(plan.ownCache.c_str(), cache.c_str(), nullptr, MS_BIND, nullptr) != 0 && errno != ENOENT) {
            report(plan, "namespace: can not cover " + cache + ": " + std::strerror(errno));
            return 127;
        }
    }
    ::execv(program, argv);
    // Reached only when execv failed. The text for errno is made before report opens its file,
    // which could change it.
    report(plan, std::string("start: ") + std::strerror(errno));
    return 127;
}

void killDescendants()
{
    const pid_t self = ::getpid();
    // Holds the processes already signalled. One that is slow to die is still listed in the next
    // round and would otherwise count as new, keeping the rounds going.
    std::unordered_set<pid_t> killed;
    // Again while a round finds one not seen before: a process may have
    // started another while the round ran.
    for (int round = 0; round < 100; ++round) {
        // Taken afresh in each round, because the children of a killed process get another parent.
        std::unordered_map<pid_t, pid_t> parents;
        std::unordered_map<pid_t, char> states;
        std::unique_ptr<DIR, int (*)(DIR *)> proc(::opendir("/proc"), ::closedir);
        if (!proc)
            return;
        while (const dirent *entry = ::readdir(proc.get())) {
            const pid_t pid = pid_t(std::atoi(entry->d_name));
            // atoi gives 0 for entries such as "self", which leaves the numbered process folders.
            if (pid <= 0)
                continue;
            const std::string name = "/proc/" + std::string(entry->d_name) + "/stat";
            std::string text;
            // The process may have ended since the folder was listed.
            if (!readAll(name.c_str(), text))
                continue;
            // The program's name stands in parentheses and may itself hold blanks or a ")", so the
            // last one counts. In "42 (a) b) S 7" it is at 8, the state S at 10 and the parent 7
            // at 12.
            const std::size_t close = text.rfind(')');
            if (close == std::string::npos || close + 4 >= text.size())
                continue;
            states[pid] = text[close + 2];
            parents[pid] = pid_t(std::atoi(text.c_str() + close + 4));
        }
        bool any = false;
        for (const auto &process : parents) {
            // Already dead, so there is nothing to kill, but it stays in parents and a walk can
            // still pass through it.
            if (states[process.first] == 'Z' || states[process.first] == 'X')
                continue;
            pid_t up = process.second;
            // Climbs from parent to parent until it meets this process, process 1 or a gap. With
            // self 10, process 30 under 20 under 10 goes from 20 to 10 and is killed. The entries
            // are read at different moments and could form a loop, which the depth limit ends.
            for (int depth = 0; up > 1 && up != self && depth < 4096; ++depth) {
                const auto parent = parents.find(up);
                up = parent == parents.end() ? 0 : parent->second;
            }
            if (up == self && killed.insert(process.first).second) {
                ::kill(process.first, SIGKILL);
                any = true;
            }
        }
        if (!any)
            return;
    }
}
