// Linux: the record of the files a traced run opens, through a seccomp
// filter that stops the program at its open calls for the tracer.
#include "opencalls_linux.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

constexpr std::size_t kPathMax = 4096;

std::string linkTarget(const std::string &link)
{
    char buffer[kPathMax];
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || std::size_t(n) >= sizeof buffer)
        return {};
    return std::string(buffer, std::size_t(n));
}

// The text at address in the memory of process tid, up to its closing zero;
// empty when it can not be read.
std::string readText(pid_t tid, std::uint64_t address)
{
    std::string text;
    char buffer[4096];
    while (text.size() < kPathMax) {
        // Never across the end of a page: the next one may not be mapped.
        const std::size_t room = 4096 - std::size_t(address % 4096);
        iovec local{buffer, room};
        iovec remote{reinterpret_cast<void *>(address), room};
        const ssize_t n = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
        if (n <= 0)
            return {};
        const char *end = static_cast<const char *>(std::memchr(buffer, 0, std::size_t(n)));
        if (end) {
            text.append(buffer, std::size_t(end - buffer));
            return text;
        }
        text.append(buffer, std::size_t(n));
        address += std::uint64_t(n);
    }
    return {};
}

} // namespace

// The filter a child installs before it runs the program: the open calls
// stop it for the tracer, every other call goes on unseen. It is inherited
// by every process the program starts.
bool installOpenFilter() noexcept
{
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64; // little-endian
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
#ifndef __NR_open
    constexpr int openCall = -1; // no such call here: the test never matches
#else
    constexpr int openCall = __NR_open;
#endif
#ifndef __NR_openat2
    constexpr int openat2Call = -1;
#else
    constexpr int openat2Call = __NR_openat2;
#endif
    // Only calls that open a file for reading stop: not those that write, or
    // open a folder (listing it) or only a path. The flags are the second
    // argument of open, the third of openat (their low 32 bits, the first
    // word on a little-endian machine); openat2 keeps them in memory.
    constexpr std::uint32_t notRead = O_ACCMODE | O_DIRECTORY | O_PATH;
    constexpr std::uint32_t argumentWord = offsetof(seccomp_data, args);
    sock_filter code[] = {
        /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        /* 2 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 3 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(__NR_openat), 3, 0),
        /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(openCall), 4, 0),
        /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, std::uint32_t(openat2Call), 5, 0),
        /* 7 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        /* 8 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentWord + 2 * 8),
        /* 9 */ BPF_STMT(BPF_JMP | BPF_JA | BPF_K, 1),
        /* 10 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentWord + 1 * 8),
        /* 11 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, notRead, 1, 0),
        /* 12 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRACE),
        /* 13 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return false;
    return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// At an open call (stopped before it runs): the file it names, as a full
// path. Calls that write, or open a folder or only a path, are left out: the
// record is of what the run read. The call then goes on at once; the name
// is resolved (links, "..") and kept only when it names a regular file, so
// that a name that does not exist, as Qt tries many, is not kept.
void OpenCallRecord::record(pid_t tid)
{
    __ptrace_syscall_info info{};
    const long size = ::ptrace(PTRACE_GET_SYSCALL_INFO, tid, reinterpret_cast<void *>(sizeof info), &info);
    if (size <= 0 || info.op != PTRACE_SYSCALL_INFO_SECCOMP)
        return;
    const std::uint64_t *args = info.seccomp.args;
    std::uint64_t address = 0;
    int folder = AT_FDCWD;
    std::uint64_t flags = 0;
#ifdef __NR_open
    if (info.seccomp.nr == __NR_open) {
        address = args[0];
        flags = args[1];
    } else
#endif
        if (info.seccomp.nr == __NR_openat) {
        folder = int(args[0]);
        address = args[1];
        flags = args[2];
    } else {
        // openat2: the flags are in a structure of the program's.
        folder = int(args[0]);
        address = args[1];
    }
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_DIRECTORY | O_PATH)) != 0)
        return;
    std::string path = readText(tid, address);
    if (path.empty())
        return;
    if (path.front() != '/') {
        const std::string base = linkTarget(
            "/proc/" + std::to_string(tid)
            + (folder == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(folder)));
        if (base.empty() || base.front() != '/')
            return;
        path = base + '/' + path;
    }
    if (m_seen.insert(path).second)
        m_names.push_back(std::move(path));
}

// The names the open calls gave, resolved, once each: the files opened.
std::vector<NativeString> OpenCallRecord::openedFiles() const
{
    std::vector<NativeString> files;
    std::unordered_set<NativeString> seen;
    for (const std::string &name : m_names) {
        std::unique_ptr<char, void (*)(void *)> resolved(::realpath(name.c_str(), nullptr), std::free);
        if (!resolved)
            continue;
        struct stat st{};
        if (::stat(resolved.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (seen.insert(resolved.get()).second)
            files.emplace_back(resolved.get());
    }
    return files;
}

