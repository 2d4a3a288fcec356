// Linux: the process table and the module lists from /proc. The window
// lookup and the pointer are in x11_linux.cpp.
//
// Everything here is called from the GUI thread. Nothing throws: containers
// that may fail to allocate are guarded and the failure becomes the result.
#include "platform.h"

#include "fd_linux.h"
#include "process_linux.h"
#include "maps_parser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// --- small helpers ----------------------------------------------------------

struct DirCloser
{
    void operator()(DIR *d) const noexcept { ::closedir(d); }
};

// Room for any link /proc gives: it fails with ENAMETOOLONG beyond one page.
constexpr std::size_t kLinkBufferSize = PATH_MAX + 64;

// Writes the decimal digits of pid and then suffix (with its zero) into out.
void pidPath(char *out, ProcessId pid, const char *suffix) noexcept
{
    char digits[16];
    int n = 0;
    do {
        digits[n++] = char('0' + pid % 10);
        pid /= 10;
    } while (pid != 0);
    while (n > 0)
        *out++ = digits[--n];
    while ((*out++ = *suffix++) != '\0') {
    }
}

std::string_view withoutDeletedSuffix(std::string_view s) noexcept
{
    if (s.size() > kDeletedSuffix.size()
        && s.substr(s.size() - kDeletedSuffix.size()) == kDeletedSuffix)
        s.remove_suffix(kDeletedSuffix.size());
    return s;
}

// The path of a process's executable from its "exe" link (below dirFd) and
// the link's target. The kernel appends " (deleted)" to the target of a
// removed file, but a file may also be named so: the suffix is the kernel's
// unless the path as written is the running file itself.
std::string_view executablePath(int dirFd, const char *linkName, std::string_view target)
{
    const std::string_view stripped = withoutDeletedSuffix(target);
    if (stripped.size() == target.size())
        return target;
    struct stat running, named;
    const std::string literal(target);
    if (::fstatat(dirFd, linkName, &running, 0) == 0 && ::stat(literal.c_str(), &named) == 0
        && running.st_dev == named.st_dev && running.st_ino == named.st_ino)
        return target;
    return stripped;
}

std::string_view lastComponent(std::string_view s) noexcept
{
    std::size_t slash = s.rfind('/');
    return slash == std::string_view::npos ? s : s.substr(slash + 1);
}

// The target of the link name below dirFd; empty view on failure (errno set).
std::string_view readLinkAt(int dirFd, const char *name, char *buffer) noexcept
{
    ssize_t n = ::readlinkat(dirFd, name, buffer, kLinkBufferSize);
    if (n <= 0 || std::size_t(n) >= kLinkBufferSize) {
        if (n >= 0)
            errno = ENAMETOOLONG;
        return {};
    }
    return std::string_view(buffer, std::size_t(n));
}

std::int64_t monotonicMs() noexcept
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// --- process lookup ---------------------------------------------------------

// Whether the first command-line argument of the process (read from the
// cmdline file below procFd) has fileName as its last path component.
bool commandNameMatches(int procFd, ProcessId pid, std::string_view fileName, std::string &tail)
{
    char name[32];
    pidPath(name, pid, "/cmdline");
    Fd fd(::openat(procFd, name, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    // Only the text after the last '/' of the first argument matters.
    tail.clear();
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        const char *end = static_cast<const char *>(std::memchr(chunk, '\0', std::size_t(n)));
        std::string_view part(chunk, end ? std::size_t(end - chunk) : std::size_t(n));
        std::size_t slash = part.rfind('/');
        if (slash != std::string_view::npos) {
            tail.clear();
            part.remove_prefix(slash + 1);
        }
        if (tail.size() <= fileName.size()) // longer tails can no longer match
            tail.append(part.substr(0, fileName.size() + 1 - tail.size()));
        if (end)
            break;
    }
    // A kernel thread has an empty command line and never matches.
    return tail == fileName;
}

// --- module list ------------------------------------------------------------

struct MappedFile
{
    std::uint32_t devMajor;
    std::uint32_t devMinor;
    std::uint64_t inode;
    std::string path; // as in the maps file, escapes kept
    bool executable;
};

struct FileKey
{
    std::uint32_t devMajor;
    std::uint32_t devMinor;
    std::uint64_t inode;
    bool operator==(const FileKey &o) const noexcept
    {
        return inode == o.inode && devMajor == o.devMajor && devMinor == o.devMinor;
    }
};

struct FileKeyHash
{
    std::size_t operator()(const FileKey &k) const noexcept
    {
        std::uint64_t h = k.inode * 0x9e3779b97f4a7c15ull;
        h ^= (std::uint64_t(k.devMajor) << 32 | k.devMinor) + 0x7f4a7c159e3779b9ull + (h << 6) + (h >> 2);
        return std::size_t(h);
    }
};

bool pathExists(const std::string &path) noexcept
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string &path) noexcept
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The module path of a file mapping, or empty when the mapping is no module.
// Only files with an executable mapping come here (see readModules).
std::string modulePath(const MappedFile &file)
{
    std::string_view raw = file.path;
    if (raw.rfind("/dev/", 0) == 0 || raw.rfind("/memfd:", 0) == 0)
        return {};
    std::string path = unescapeMapsPath(raw);
    if (raw.find("\\012") != std::string_view::npos && !pathExists(path)) {
        // The kernel leaves backslashes as they are: the name may hold them.
        std::string literal(raw);
        if (pathExists(literal))
            path = std::move(literal);
    }
    std::string_view view = path;
    const std::size_t stripped = withoutDeletedSuffix(view).size();
    if (stripped != view.size() && !pathExists(path)) {
        // A file removed or replaced since it was loaded (a rebuild, a
        // package upgrade). A file there now is the current build of the
        // module and is listed under its path; with nothing there the
        // module is no file that could be taken.
        path.resize(stripped);
        if (!isRegularFile(path))
            return {};
    }
    return path;
}

// Reads the maps file and appends the module paths in the order of their
// first mapping, after the executable, which modules holds already (its path
// as listed) and which is skipped here by that path or its raw link target.
bool readModules(int mapsFd, std::string_view exeLink, ModuleList &modules)
{
    const std::string exePath = modules.empty() ? std::string() : modules.front();
    const std::size_t firstModule = modules.size();
    bool replaced = false;
    std::vector<MappedFile> files;
    std::unordered_map<FileKey, std::size_t, FileKeyHash> index;
    files.reserve(128);
    index.reserve(256);
    std::size_t last = SIZE_MAX;

    std::unique_ptr<char[]> buffer(new char[1 << 16]);
    const std::size_t capacity = 1 << 16;
    std::size_t filled = 0;
    bool eof = false;
    while (!eof) {
        ssize_t n = ::read(mapsFd, buffer.get() + filled, capacity - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // The process went away while it was read: keep what was read.
            break;
        }
        if (n == 0)
            eof = true;
        filled += std::size_t(n);
        std::size_t begin = 0;
        for (;;) {
            const char *nl = static_cast<const char *>(
                std::memchr(buffer.get() + begin, '\n', filled - begin));
            std::size_t lineEnd = nl ? std::size_t(nl - buffer.get()) : filled;
            if (!nl && !(eof && lineEnd > begin)) {
                break;
            }
            std::string_view line(buffer.get() + begin, lineEnd - begin);
            begin = nl ? lineEnd + 1 : lineEnd;
            std::optional<MapsLine> m = parseMapsLine(line);
            if (!m || m->inode == 0 || m->path.empty() || m->path.front() != '/')
                continue;
            FileKey key{m->devMajor, m->devMinor, m->inode};
            if (last != SIZE_MAX) {
                const MappedFile &f = files[last];
                if (f.inode == key.inode && f.devMajor == key.devMajor && f.devMinor == key.devMinor
                    && f.path == m->path) {
                    files[last].executable |= m->executable;
                    continue;
                }
            }
            auto found = index.find(key);
            if (found != index.end() && files[found->second].path == m->path) {
                last = found->second;
                files[last].executable |= m->executable;
                continue;
            }
            last = files.size();
            files.push_back(MappedFile{key.devMajor, key.devMinor, key.inode,
                                       std::string(m->path), m->executable});
            if (found == index.end())
                index.emplace(key, last);
        }
        // Keep the unfinished line for the next read.
        if (begin > 0) {
            std::memmove(buffer.get(), buffer.get() + begin, filled - begin);
            filled -= begin;
        } else if (filled == capacity) {
            filled = 0; // a line longer than any the kernel writes: drop it
        }
    }

    for (const MappedFile &file : files) {
        // The dynamic loader maps the code of every ELF object it loads
        // executable; the data files a process maps (locale archive, caches,
        // fonts) are mapped for reading only.
        if (!file.executable)
            continue;
        std::string path = modulePath(file);
        if (path.empty() || path == exeLink || path == exePath)
            continue;
        replaced |= withoutDeletedSuffix(file.path).size() != file.path.size();
        modules.push_back(std::move(path));
    }
    if (replaced) {
        // A replaced file and its new build, both loaded, share one path.
        std::unordered_set<std::string> seen;
        auto begin = modules.begin() + std::ptrdiff_t(firstModule);
        modules.erase(std::remove_if(begin, modules.end(),
                                     [&](const std::string &m) { return !seen.insert(m).second; }),
                      modules.end());
    }
    return true;
}

bool listModulesImpl(ProcessId pid, ModuleList &modules)
{
    if (pid == 0)
        return false;
    char name[32] = "/proc/";
    pidPath(name + 6, pid, "");
    Fd dir(::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return false;
    // No executable (a kernel thread, a process that has ended) or no right
    // to see it (another user's process): nothing to inspect.
    std::unique_ptr<char[]> link(new char[kLinkBufferSize]);
    std::string_view exeLink = readLinkAt(dir.get(), "exe", link.get());
    if (exeLink.empty())
        return false;
    Fd maps(::openat(dir.get(), "maps", O_RDONLY | O_CLOEXEC));
    if (!maps.valid())
        return false;
    ModuleList found;
    found.emplace_back(executablePath(dir.get(), "exe", exeLink));
    readModules(maps.get(), exeLink, found);
    if (modules.empty()) {
        modules.swap(found);
    } else {
        modules.insert(modules.end(), std::make_move_iterator(found.begin()),
                       std::make_move_iterator(found.end()));
    }
    return true;
}

// State letter of the process ('R', 'S', 'Z', ...), or 0 when it is gone.
char processState(ProcessId pid) noexcept
{
    char name[40] = "/proc/";
    pidPath(name + 6, pid, "/stat");
    Fd fd(::open(name, O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return 0;
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd.get(), buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0)
        return 0;
    std::string_view s(buffer, std::size_t(n));
    // "pid (comm) S ...": the name may hold blanks and parentheses.
    std::size_t close = s.rfind(')');
    if (close == std::string_view::npos || close + 2 >= s.size())
        return 0;
    return s[close + 2];
}

std::uint64_t moduleSignature(ProcessId pid)
{
    ModuleList modules;
    if (!listModulesImpl(pid, modules))
        return 0;
    std::uint64_t h = 1469598103934665603ull;
    for (const NativeString &m : modules) {
        for (unsigned char c : m)
            h = (h ^ c) * 1099511628211ull;
        h = (h ^ 0xff) * 1099511628211ull;
    }
    return h;
}

} // namespace

bool processExecutable(ProcessId pid, NativeString &path)
{
    char name[40] = "/proc/";
    pidPath(name + 6, pid, "/exe");
    std::unique_ptr<char[]> link(new char[kLinkBufferSize]);
    std::string_view target = readLinkAt(AT_FDCWD, name, link.get());
    if (target.empty())
        return false;
    path.assign(executablePath(AT_FDCWD, name, target));
    return true;
}

NativeString normalizedPath(const NativeString &path)
{
    return path;
}

bool moduleListRefused(ProcessId pid)
{
    // The executable's link and the maps file are each refused (the link
    // even where the file is not); an ended process's link is gone and its
    // file opens (and reads nothing), a gone one's do not exist.
    char name[40] = "/proc/";
    pidPath(name + 6, pid, "/exe");
    char link[16];
    if (::readlink(name, link, sizeof link) < 0 && (errno == EACCES || errno == EPERM))
        return true;
    pidPath(name + 6, pid, "/maps");
    Fd maps(::open(name, O_RDONLY | O_CLOEXEC));
    return !maps.valid() && (errno == EACCES || errno == EPERM);
}

ProcessId findProcessId(const NativeString &fileName)
{
    if (fileName.empty() || fileName.find('/') != NativeString::npos)
        return 0;
    try {
        std::unique_ptr<DIR, DirCloser> dir(::opendir("/proc"));
        if (!dir)
            return 0;
        const int procFd = ::dirfd(dir.get());
        std::vector<ProcessId> pids;
        pids.reserve(1024);
        while (const dirent *entry = ::readdir(dir.get())) {
            const char *p = entry->d_name;
            std::uint64_t pid = 0;
            for (; *p >= '0' && *p <= '9' && pid <= UINT32_MAX; ++p)
                pid = pid * 10 + std::uint64_t(*p - '0');
            if (*p == '\0' && p != entry->d_name && pid != 0 && pid <= UINT32_MAX)
                pids.push_back(ProcessId(pid));
        }
        std::sort(pids.begin(), pids.end());

        const std::string_view wanted = fileName;
        std::unique_ptr<char[]> link(new char[kLinkBufferSize]);
        std::string tail;
        for (ProcessId pid : pids) {
            char name[32];
            pidPath(name, pid, "/exe");
            std::string_view target = readLinkAt(procFd, name, link.get());
            if (!target.empty()) {
                if (lastComponent(executablePath(procFd, name, target)) == wanted)
                    return pid;
                continue;
            }
            // ENOENT: no executable at all (a kernel thread, an ended
            // process), whose command line is empty too. Otherwise the link
            // is not ours to read: the command line is.
            if (errno != ENOENT && commandNameMatches(procFd, pid, wanted, tail))
                return pid;
        }
    } catch (...) {
    }
    return 0;
}

bool listModules(ProcessId pid, ModuleList &modules)
{
    try {
        return listModulesImpl(pid, modules);
    } catch (...) {
        return false;
    }
}

void waitForProcessReady(ProcessId pid, unsigned timeoutMs)
{
    // Ready: asleep (waiting for input or an event) with a module list that
    // has not changed for a while, as a program that has finished starting.
    constexpr std::int64_t kPollMs = 40;
    constexpr std::int64_t kSettleMs = 200;
    try {
        const std::int64_t start = monotonicMs();
        const std::int64_t deadline = start + std::int64_t(timeoutMs);
        std::uint64_t signature = 0;
        std::int64_t unchangedSince = start;
        bool first = true;
        for (;;) {
            char state = processState(pid);
            if (state == 0 || state == 'Z' || state == 'X')
                return;
            std::uint64_t now_signature = moduleSignature(pid);
            std::int64_t now = monotonicMs();
            if (first || now_signature != signature) {
                signature = now_signature;
                unchangedSince = now;
                first = false;
            } else if (state == 'S' && now - unchangedSince >= kSettleMs) {
                return;
            }
            if (now >= deadline)
                return;
            sleepMilliseconds(unsigned(std::min(kPollMs, deadline - now)));
        }
    } catch (...) {
    }
}

void sleepMilliseconds(unsigned ms)
{
    timespec request{};
    request.tv_sec = time_t(ms / 1000);
    request.tv_nsec = long(ms % 1000) * 1000000L;
    timespec remaining{};
    while (::nanosleep(&request, &remaining) != 0 && errno == EINTR)
        request = remaining;
}

NativeString systemLibraryDirectory()
{
    try {
        // A symbol only the C library defines: looked up by name, so that no
        // copy or stub of it in this executable can stand in for it.
        void *symbol = ::dlsym(RTLD_DEFAULT, "gnu_get_libc_version");
        if (!symbol)
            symbol = reinterpret_cast<void *>(&::write);
        Dl_info info{};
        if (!::dladdr(symbol, &info) || !info.dli_fname || info.dli_fname[0] != '/')
            return {};
        std::string_view file = info.dli_fname;
        std::string folder(file.substr(0, std::max<std::size_t>(file.rfind('/'), 1)));
        std::unique_ptr<char, void (*)(void *)> resolved(::realpath(folder.c_str(), nullptr),
                                                          std::free);
        if (!resolved)
            return {};
        return NativeString(resolved.get());
    } catch (...) {
        return {};
    }
}
