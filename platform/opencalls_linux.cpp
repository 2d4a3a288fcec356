// Linux: the record of the files a started run opens, through a seccomp
// filter that holds the program's open calls for a listener of ours.
//
// A filter that stops the program for its tracer (SECCOMP_RET_TRACE) costs
// two switches between processes, often across processors, for every open
// call: about 100 us each on a virtual machine. A listener
// (SECCOMP_RET_USER_NOTIF) that answers "go on" from a thread that waits for
// nothing else costs 50 us, and a few microseconds with the synchronous
// wake-up of Linux 6.6 and later, which hands the processor straight to the
// listener and back.
#include "opencalls_linux.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

// Newer than the system headers may be.
#ifndef SECCOMP_USER_NOTIF_FLAG_CONTINUE
#define SECCOMP_USER_NOTIF_FLAG_CONTINUE (1UL << 0)
#endif
#ifndef SECCOMP_IOCTL_NOTIF_SET_FLAGS
#define SECCOMP_IOCTL_NOTIF_SET_FLAGS SECCOMP_IOW(4, __u64)
#endif
#ifndef SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP
#define SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP (1UL << 0)
#endif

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
// empty when it can not be read, refused then telling whether the system
// refused it (rather than the address being bad).
std::string readText(pid_t tid, std::uint64_t address, bool &refused)
{
    refused = false;
    std::string text;
    char buffer[4096];
    while (text.size() < kPathMax) {
        // Never across the end of a page: the next one may not be mapped.
        const std::size_t room = 4096 - std::size_t(address % 4096);
        iovec local{buffer, room};
        iovec remote{reinterpret_cast<void *>(address), room};
        const ssize_t n = ::process_vm_readv(tid, &local, 1, &remote, 1, 0);
        if (n <= 0) {
            refused = n < 0 && (errno == EPERM || errno == EACCES);
            return {};
        }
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

// The 8 bytes at address in the memory of process tid.
bool readWord(pid_t tid, std::uint64_t address, std::uint64_t &word)
{
    iovec local{&word, sizeof word};
    iovec remote{reinterpret_cast<void *>(address), sizeof word};
    return ::process_vm_readv(tid, &local, 1, &remote, 1, 0) == ssize_t(sizeof word);
}

} // namespace

// The filter a child installs before it runs the program: the open calls
// wait for the listener, every other call goes on unseen. It is inherited
// by every process the program starts.
int installOpenFilter() noexcept
{
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64; // little-endian
#elif defined(__aarch64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    return -1;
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
    // Only calls that open a file or a folder for reading (a folder to list
    // it, as opendir does) wait: not those that write or open only a path.
    // The flags are the second argument of open, the third of openat (their
    // low 32 bits, the first word on a little-endian machine); openat2 keeps
    // them in memory.
    constexpr std::uint32_t notRead = O_ACCMODE | O_PATH;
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
        /* 12 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
        /* 13 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    const long listener = ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                    SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    return listener < 0 ? -1 : int(listener);
}

namespace {

// A one-byte message with room for one descriptor beside it.
struct OneDescriptorMessage
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    OneDescriptorMessage() noexcept
    {
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    OneDescriptorMessage(const OneDescriptorMessage &) = delete;
    OneDescriptorMessage &operator=(const OneDescriptorMessage &) = delete;
};

} // namespace

bool sendListener(int socket, int listener) noexcept
{
    OneDescriptorMessage m;
    msghdr &message = m.message;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &listener, sizeof listener);
    ssize_t n;
    do {
        n = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

int receiveListener(int socket) noexcept
{
    OneDescriptorMessage m;
    msghdr &message = m.message;
    ssize_t n;
    do {
        n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    const cmsghdr *header = n == 1 ? CMSG_FIRSTHDR(&message) : nullptr;
    if (!header || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS
        || header->cmsg_len != CMSG_LEN(sizeof(int)))
        return -1;
    int listener = -1;
    std::memcpy(&listener, CMSG_DATA(header), sizeof listener);
    return listener;
}

OpenCallRecord::~OpenCallRecord()
{
    stop();
}

bool OpenCallRecord::start(int listener)
{
    m_listener = listener;
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    if (m_stop < 0) {
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    // Where the kernel has it: the program's processor goes straight to the
    // listener at each call, and straight back.
    ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SET_FLAGS, SECCOMP_USER_NOTIF_FD_SYNC_WAKE_UP);
    // The thread takes no signals: SIGCHLD is the watch's, waited for in
    // its own thread.
    sigset_t all, previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    bool started = true;
    try {
        m_thread = std::thread(&OpenCallRecord::serve, this);
    } catch (...) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        ::close(m_listener);
        ::close(m_stop);
        m_listener = m_stop = -1;
    }
    return started;
}

void OpenCallRecord::stop()
{
    if (m_thread.joinable()) {
        const std::uint64_t one = 1;
        ssize_t ignored = ::write(m_stop, &one, sizeof one);
        (void)ignored;
        m_thread.join();
    }
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_stop >= 0)
        ::close(m_stop);
    m_listener = m_stop = -1;
}

void OpenCallRecord::serve()
{
    // The kernel's sizes of the records, which may be larger than the
    // headers' (it fills what it knows).
    seccomp_notif_sizes sizes{};
    if (::syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0)
        sizes = seccomp_notif_sizes{sizeof(seccomp_notif), sizeof(seccomp_notif_resp),
                                    sizeof(seccomp_data)};
    std::vector<char> requestBuffer(std::max<std::size_t>(sizes.seccomp_notif, sizeof(seccomp_notif)));
    std::vector<char> responseBuffer(
        std::max<std::size_t>(sizes.seccomp_notif_resp, sizeof(seccomp_notif_resp)));
    auto *request = reinterpret_cast<seccomp_notif *>(requestBuffer.data());
    auto *response = reinterpret_cast<seccomp_notif_resp *>(responseBuffer.data());
    for (;;) {
        pollfd fds[2] = {{m_listener, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::memset(requestBuffer.data(), 0, requestBuffer.size());
            if (::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_RECV, request) == 0) {
                try {
                    std::uint64_t args[6];
                    for (int i = 0; i < 6; ++i)
                        args[i] = request->data.args[i];
                    record(request->id, pid_t(request->pid), request->data.nr, args);
                } catch (...) {
                    // Out of memory: the call goes on all the same.
                }
                std::memset(responseBuffer.data(), 0, responseBuffer.size());
                response->id = request->id;
                response->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
                // Fails only when the call is gone (its process killed).
                ::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_SEND, response);
            }
            continue;
        }
        // No process of the run is left to hold a call, or we are done.
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) || (fds[1].revents & POLLIN))
            return;
    }
}

// At an open call (held before it runs): the file or folder it names, as a
// full path. Calls that write or open only a path are left out: the record
// is of what the run read, and of the folders it listed. The call then goes
// on at once; the name is resolved (links, "..") at the end and kept only
// when it names a regular file or a folder, so that a name that does not
// exist, as Qt tries many, is not kept.
void OpenCallRecord::record(std::uint64_t id, pid_t tid, int call, const std::uint64_t *args)
{
    std::uint64_t address = 0;
    int folder = AT_FDCWD;
    std::uint64_t flags = 0;
#ifdef __NR_open
    if (call == __NR_open) {
        address = args[0];
        flags = args[1];
    } else
#endif
        if (call == __NR_openat) {
        folder = int(args[0]);
        address = args[1];
        flags = args[2];
    } else {
        // openat2: the flags are the first field of a structure of the
        // program's (struct open_how), at least as large as that field.
        folder = int(args[0]);
        address = args[1];
        if (args[3] < sizeof flags || !readWord(tid, args[2], flags))
            return;
    }
    if ((flags & O_ACCMODE) != O_RDONLY || (flags & O_PATH) != 0)
        return;
    bool refused = false;
    std::string path = readText(tid, address, refused);
    if (path.empty()) {
        if (refused && std::find(m_refused.begin(), m_refused.end(), tid) == m_refused.end())
            m_refused.push_back(tid);
        return;
    }
    if (path.front() != '/') {
        const std::string base = linkTarget(
            "/proc/" + std::to_string(tid)
            + (folder == AT_FDCWD ? std::string("/cwd") : "/fd/" + std::to_string(folder)));
        if (base.empty() || base.front() != '/')
            return;
        path = base + '/' + path;
    }
    // The call may have gone (its process killed) and the id been taken by
    // another process since it was read: what was read is then not its.
    if (::ioctl(m_listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &id) != 0)
        return;
    if (m_seen.insert(path).second)
        m_names.push_back(std::move(path));
}

// The names the open calls gave, resolved, once each, of those that are
// regular files (folders: false) or folders now.
std::vector<NativeString> OpenCallRecord::openedOfKind(bool folders) const
{
    std::vector<NativeString> files;
    std::unordered_set<NativeString> seen;
    for (const std::string &name : m_names) {
        std::unique_ptr<char, void (*)(void *)> resolved(::realpath(name.c_str(), nullptr), std::free);
        if (!resolved)
            continue;
        struct stat st{};
        if (::stat(resolved.get(), &st) != 0 || !(folders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)))
            continue;
        if (seen.insert(resolved.get()).second)
            files.emplace_back(resolved.get());
    }
    return files;
}

std::vector<NativeString> OpenCallRecord::openedFiles() const
{
    return openedOfKind(false);
}

std::vector<NativeString> OpenCallRecord::listedFolders() const
{
    return openedOfKind(true);
}


std::vector<WatchedRun::OpenedLink> OpenCallRecord::openedLinks() const
{
    std::vector<WatchedRun::OpenedLink> links;
    const auto folderOf = [](const std::string &path) { return path.substr(0, path.rfind('/')); };
    for (const std::string &name : m_names) {
        struct stat st{};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            continue;
        std::unique_ptr<char, void (*)(void *)> resolved(::realpath(name.c_str(), nullptr), std::free);
        if (!resolved || ::stat(resolved.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const std::string file = resolved.get();
        // The folder the name lies in, its links resolved too.
        std::unique_ptr<char, void (*)(void *)> folder(::realpath(folderOf(name).c_str(), nullptr),
                                                       std::free);
        if (!folder || folderOf(file) != folder.get()
            || name.substr(name.rfind('/')) == file.substr(file.rfind('/')))
            continue;
        links.push_back({name, file});
    }
    return links;
}
