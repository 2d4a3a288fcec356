// The process queries of the operating-system layer, against real processes.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include "child_process.h"
#include "platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>

using namespace testing;

namespace {

// A copy of the fixture program under a name of its own, so that fixtures
// other tests start at the same time do not interfere. The name is longer than
// the 15 characters the kernel keeps as a process's short name.
std::string uniqueProgramName()
{
    return "fixture-target-copy-" + std::to_string(::getpid());
}

std::string copyOfTarget(const TempDir &dir, const std::string &name)
{
    std::string path = dir / name;
    copyFile(FIXTURE_TARGET_PATH, path);
    return path;
}

Child startReady(const std::string &path, const EnvChanges &env = {})
{
    Child c = Child::start({path}, env);
    REQUIRE(c.waitForLine("ready"));
    return c;
}

bool contains(const ModuleList &list, const std::string &path)
{
    return std::find(list.begin(), list.end(), path) != list.end();
}

} // namespace

TEST_CASE("findProcessId matches the executable's file name exactly")
{
    TempDir dir;
    const std::string name = uniqueProgramName();
    Child child = startReady(copyOfTarget(dir, name));

    CHECK(findProcessId(name) == ProcessId(child.pid()));

    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) {
        return char(std::toupper(c));
    });
    const std::string misses[] = {
        upper,                // other letter case
        dir / name,           // with a directory
        "./" + name,          // with a relative directory
        "",                   // empty
        name.substr(0, 15),   // the kernel's short process name
        name + "x",           // longer
        name.substr(1),       // a suffix
        name + " (deleted)",  // the kernel's mark of a removed file
    };
    for (const std::string &miss : misses) {
        CAPTURE(miss);
        CHECK(findProcessId(miss) == 0);
    }
}

TEST_CASE("findProcessId: of two processes with one name the lower id wins")
{
    TempDir first, second;
    const std::string name = uniqueProgramName();
    Child a = startReady(copyOfTarget(first, name));
    Child b = startReady(copyOfTarget(second, name));
    CHECK(findProcessId(name) == ProcessId(std::min(a.pid(), b.pid())));
}

TEST_CASE("a process whose executable and a library were removed")
{
    TempDir dir;
    const std::string name = uniqueProgramName();
    const std::string path = copyOfTarget(dir, name);
    const std::string library = dir / "libremoved.so";
    copyFile(FIXTURE_PLUGIN_PATH, library);
    Child child = startReady(path, {{"FIXTURE_LOAD", library}});
    REQUIRE(::unlink(path.c_str()) == 0);
    REQUIRE(::unlink(library.c_str()) == 0);

    // Still found by the name it was started under.
    CHECK(findProcessId(name) == ProcessId(child.pid()));

    // The executable keeps its path; the removed library no longer names a
    // file that could be taken, so it is left out.
    ModuleList modules;
    REQUIRE(listModules(ProcessId(child.pid()), modules));
    REQUIRE(!modules.empty());
    CHECK(modules.front() == realPath(dir.path()) + "/" + name);
    for (const std::string &m : modules) {
        CAPTURE(m);
        CHECK(m.find("libremoved.so") == std::string::npos);
    }
    CHECK(contains(modules, realPath(FIXTURE_CORE_PATH)));
}

// A rebuild or a package upgrade replaces a file the running program loaded:
// the kernel marks the mapping "(deleted)". The file now at the path is the
// current build of the module: listed under its path, once.
TEST_CASE("a process whose executable and a library were replaced on disk")
{
    // Writes a new build beside the file and renames it over the old one,
    // as linkers and package managers do: a new file at the same path.
    auto replace = [](const std::string &path, const std::string &build) {
        copyFile(build, path + ".new");
        REQUIRE(::rename((path + ".new").c_str(), path.c_str()) == 0);
    };

    SUBCASE("in another process")
    {
        TempDir dir;
        const std::string name = uniqueProgramName();
        const std::string path = copyOfTarget(dir, name);
        const std::string library = dir / "libreplaced.so";
        copyFile(FIXTURE_PLUGIN_PATH, library);
        Child child = startReady(path, {{"FIXTURE_LOAD", library}});
        ModuleList before;
        REQUIRE(listModules(ProcessId(child.pid()), before));

        replace(path, FIXTURE_TARGET_PATH);
        replace(library, FIXTURE_PLUGIN_PATH);

        ModuleList modules;
        REQUIRE(listModules(ProcessId(child.pid()), modules));
        const std::string folder = realPath(dir.path());
        CHECK(modules.front() == folder + "/" + name);
        CHECK(std::count(modules.begin(), modules.end(), folder + "/" + name) == 1);
        CHECK(std::count(modules.begin(), modules.end(), folder + "/libreplaced.so") == 1);
        CHECK(modules == before);
    }

    SUBCASE("the old and the new build both loaded")
    {
        TempDir dir;
        const std::string library = dir / "libtwice.so";
        copyFile(FIXTURE_BLANK_PATH, library);
        void *old = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        REQUIRE(old);
        replace(library, FIXTURE_BLANK_PATH);
        // Another name for the same path: the loader maps the new file too.
        REQUIRE(::symlink(library.c_str(), (dir / "link.so").c_str()) == 0);
        void *now = ::dlopen((dir / "link.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        REQUIRE(now);
        REQUIRE(now != old);

        ModuleList modules;
        const bool listed = listModules(ProcessId(::getpid()), modules);
        ::dlclose(now);
        ::dlclose(old);
        REQUIRE(listed);
        CHECK(std::count(modules.begin(), modules.end(), realPath(dir.path()) + "/libtwice.so")
              == 1);
    }
}

TEST_CASE("findProcessId never matches a kernel thread")
{
    // kthreadd (id 2) exists wherever the kernel's threads are visible.
    std::string stat;
    if (FILE *f = std::fopen("/proc/2/stat", "r")) {
        char buffer[256] = {};
        if (std::fgets(buffer, sizeof buffer, f))
            stat = buffer;
        std::fclose(f);
    }
    if (stat.find("(kthreadd)") == std::string::npos) {
        MESSAGE("no kernel threads visible here");
        return;
    }
    CHECK(findProcessId("kthreadd") == 0);
}

TEST_CASE("listModules of the fixture: executable first, each library once")
{
    Child child = startReady(FIXTURE_TARGET_PATH);
    ModuleList modules;
    REQUIRE(listModules(ProcessId(child.pid()), modules));
    REQUIRE(modules.size() >= 4);
    MESSAGE("the fixture has " << modules.size() << " modules");

    CHECK(modules.front() == realPath(FIXTURE_TARGET_PATH));
    for (const char *library : {FIXTURE_CORE_PATH, FIXTURE_PLUGIN_PATH, FIXTURE_BLANK_PATH}) {
        CAPTURE(library);
        CHECK(std::count(modules.begin(), modules.end(), realPath(library)) == 1);
    }
    std::set<std::string> distinct(modules.begin(), modules.end());
    CHECK(distinct.size() == modules.size());
    for (const std::string &m : modules) {
        CAPTURE(m);
        CHECK(m.front() == '/');
        CHECK(isElfFile(m)); // only code, no data files
    }
    CHECK(contains(modules, systemLibraryDirectory() + "/libc.so.6"));
}

TEST_CASE("listModules leaves out the data files a process maps")
{
    // This process maps a data file, a device, shared memory and anonymous
    // memory; none of them is a module.
    TempDir dir;
    const std::string data = dir / "data.bin";
    copyFile(FIXTURE_CORE_PATH, dir / "copy-mapped-readonly.so", 0644);
    {
        int fd = ::open(data.c_str(), O_RDWR | O_CREAT, 0644);
        REQUIRE(fd >= 0);
        REQUIRE(::ftruncate(fd, 8192) == 0);
        ::close(fd);
    }
    struct Mapping
    {
        void *address;
        std::size_t size;
    };
    std::vector<Mapping> mappings;
    auto mapFile = [&](const std::string &path, int flags) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        REQUIRE(fd >= 0);
        void *p = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        REQUIRE(p != MAP_FAILED);
        mappings.push_back({p, 4096});
    };
    mapFile(data, O_RDONLY);
    mapFile(dir / "copy-mapped-readonly.so", O_RDONLY); // an ELF file read as data
    mapFile("/dev/zero", O_RDONLY);
    int memfd = ::memfd_create("vantrell-test", MFD_CLOEXEC);
    REQUIRE(memfd >= 0);
    REQUIRE(::ftruncate(memfd, 4096) == 0);
    void *shared = ::mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, memfd, 0);
    ::close(memfd);
    REQUIRE(shared != MAP_FAILED);
    mappings.push_back({shared, 4096});

    ModuleList modules;
    REQUIRE(listModules(ProcessId(::getpid()), modules));
    for (const Mapping &m : mappings)
        ::munmap(m.address, m.size);

    CHECK(modules.front() == realPath("/proc/self/exe"));
    for (const std::string &m : modules) {
        CAPTURE(m);
        CHECK(m.find(dir.path()) == std::string::npos);
        CHECK(m.rfind("/dev/", 0) != 0);
        CHECK(m.find("memfd:") == std::string::npos);
        CHECK(isElfFile(m));
    }
}

TEST_CASE("listModules gives back file names with newlines, blanks and backslashes")
{
    TempDir dir;
    const std::string names[] = {
        "lib new\nline.so",  // the kernel writes the newline as "\012"
        "lib\\012back.so",   // the same four characters, literally
        "  lib lead.so ",    // blanks, also at the end
    };
    std::string load;
    for (const std::string &name : names) {
        copyFile(FIXTURE_PLUGIN_PATH, dir / name);
        load += (load.empty() ? "" : ":") + (dir / name);
    }
    Child child = startReady(FIXTURE_TARGET_PATH, {{"FIXTURE_LOAD", load}});
    ModuleList modules;
    REQUIRE(listModules(ProcessId(child.pid()), modules));
    const std::string folder = realPath(dir.path());
    for (const std::string &name : names) {
        CAPTURE(name);
        CHECK(std::count(modules.begin(), modules.end(), folder + "/" + name) == 1);
    }
    CHECK(!contains(modules, realPath(FIXTURE_PLUGIN_PATH)));
}

TEST_CASE("listModules of processes that are gone or were never there")
{
    SUBCASE("a process that exits right after starting")
    {
        Child child = Child::start({FIXTURE_TARGET_PATH}, {{"FIXTURE_EXIT", "0"}});
        REQUIRE(child.waitForLine("ready"));
        const ProcessId pid = ProcessId(child.pid());
        ModuleList modules;
        if (!listModules(pid, modules)) // racing with the exit: either result
            CHECK(modules.empty());
        child.wait();
        ModuleList after;
        CHECK_FALSE(listModules(pid, after));
        CHECK(after.empty());
    }
    SUBCASE("no such process")
    {
        ModuleList modules;
        CHECK_FALSE(listModules(0, modules));
        CHECK_FALSE(listModules(0xfffffff0u, modules));
        CHECK(modules.empty());
    }
    SUBCASE("a kernel thread has no modules to inspect")
    {
        ModuleList modules;
        if (::access("/proc/2/stat", F_OK) == 0) {
            CHECK_FALSE(listModules(2, modules));
            CHECK(modules.empty());
        }
    }
}

TEST_CASE("another user may not inspect the process, but may find it")
{
    if (::geteuid() != 0) {
        MESSAGE("needs root to start the unprivileged side");
        return;
    }
    TempDir dir; // readable by all, so the unprivileged side can run the probe
    const std::string probe = dir / "platform_probe";
    copyFile(PLATFORM_PROBE_PATH, probe);
    const std::string name = uniqueProgramName();
    Child target = startReady(copyOfTarget(dir, name));

    auto runProbe = [&](const std::string &what, const std::string &argument) {
        Child p = Child::start({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                "--clear-groups", probe, what, argument});
        std::string out = p.readAll();
        CHECK(WEXITSTATUS(p.wait()) == 0);
        return out;
    };
    // Its executable link is closed to the other user: the command line names it.
    CHECK(runProbe("find", name) == std::to_string(target.pid()) + "\n");
    CHECK(runProbe("modules", std::to_string(target.pid())) == "false 0\n");
}

TEST_CASE("waitForProcessReady returns for a ready process and within its bound otherwise")
{
    SUBCASE("a program that has finished starting")
    {
        Child child = startReady(FIXTURE_TARGET_PATH);
        waitForProcessReady(ProcessId(child.pid()), 5000);
        ModuleList modules;
        CHECK(listModules(ProcessId(child.pid()), modules));
    }
    SUBCASE("a program that never settles")
    {
        Child busy = Child::start({"/bin/sh", "-c", "echo ready; while :; do :; done"});
        REQUIRE(busy.waitForLine("ready"));
        waitForProcessReady(ProcessId(busy.pid()), 300);
        CHECK(::kill(busy.pid(), 0) == 0);
    }
    SUBCASE("a process that is gone")
    {
        Child child = Child::start({FIXTURE_TARGET_PATH}, {{"FIXTURE_EXIT", "0"}});
        const ProcessId pid = ProcessId(child.pid());
        child.wait();
        waitForProcessReady(pid, 60000); // returns at once, not after a minute
    }
    sleepMilliseconds(0);
    sleepMilliseconds(1);
}

TEST_CASE("systemLibraryDirectory names the folder of the C library")
{
    const std::string folder = systemLibraryDirectory();
    REQUIRE(!folder.empty());
    CHECK(folder == realPath(folder));
    CHECK(isElfFile(folder + "/libc.so.6"));
#if defined(__x86_64__) && defined(__gnu_linux__)
    if (::access("/etc/debian_version", F_OK) == 0)
        CHECK(folder == "/usr/lib/x86_64-linux-gnu");
#endif
}
