// Child processes and temporary folders for the tests of the operating-system
// layer: plain POSIX, no Qt.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testing {

// Environment changes for a child: a value sets the variable, none removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Child
{
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    Child(Child &&o) noexcept { *this = std::move(o); }
    Child &operator=(Child &&o) noexcept
    {
        std::swap(m_pid, o.m_pid);
        std::swap(m_out, o.m_out);
        std::swap(m_buffer, o.m_buffer);
        return *this;
    }
    ~Child()
    {
        kill();
        if (m_out >= 0)
            ::close(m_out);
    }

    // Starts argv[0] (a path) with the environment changed as given; the
    // child's standard output comes to this side.
    static Child start(const std::vector<std::string> &argv, const EnvChanges &env = {})
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork");
        if (pid == 0) {
            ::dup2(fds[1], 1);
            for (const auto &e : env) {
                if (e.second)
                    ::setenv(e.first.c_str(), e.second->c_str(), 1);
                else
                    ::unsetenv(e.first.c_str());
            }
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        Child c;
        c.m_pid = pid;
        c.m_out = fds[0];
        return c;
    }

    pid_t pid() const { return m_pid; }

    // Reads the output until a line equal to line, at most timeoutMs; false
    // when the output ends or the time is up first.
    bool waitForLine(const std::string &line, int timeoutMs = 20000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::size_t nl;
            while ((nl = m_buffer.find('\n')) != std::string::npos) {
                std::string got = m_buffer.substr(0, nl);
                m_buffer.erase(0, nl + 1);
                if (got == line)
                    return true;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{m_out, POLLIN, 0};
            int r = ::poll(&p, 1, int(left.count()));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            char chunk[4096];
            ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, std::size_t(n));
        }
    }

    // All remaining output, up to the end of the stream.
    std::string readAll()
    {
        std::string all = m_buffer;
        m_buffer.clear();
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_out, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
            if (n > 0)
                all.append(chunk, std::size_t(n));
        }
        return all;
    }

    // Waits for the end of the process and reaps it; its exit status.
    int wait()
    {
        int status = 0;
        if (m_pid > 0) {
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_pid = -1;
        }
        return status;
    }

    void kill()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// A folder removed with its content at the end of the scope.
class TempDir
{
public:
    TempDir()
    {
        char name[] = "/tmp/vantrell-test-XXXXXX";
        if (!::mkdtemp(name))
            throw std::runtime_error("mkdtemp");
        m_path = name;
        ::chmod(name, 0755);
    }
    ~TempDir()
    {
        if (m_path.size() > 5) {
            std::string command = "rm -rf '" + m_path + "'";
            if (std::system(command.c_str()) != 0) {
            }
        }
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return m_path; }
    std::string operator/(const std::string &name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void copyFile(const std::string &from, const std::string &to, mode_t mode = 0755)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool ok = in >= 0 && out >= 0;
    char chunk[65536];
    ssize_t n;
    while (ok && (n = ::read(in, chunk, sizeof chunk)) > 0)
        ok = ::write(out, chunk, std::size_t(n)) == n;
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
    if (!ok)
        throw std::runtime_error("cannot copy " + from + " to " + to);
    ::chmod(to.c_str(), mode);
}

inline std::string realPath(const std::string &path)
{
    char *r = ::realpath(path.c_str(), nullptr);
    std::string s = r ? r : "";
    std::free(r);
    return s;
}

// Whether the file starts with the ELF magic.
inline bool isElfFile(const std::string &path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char magic[4] = {};
    bool elf = ::read(fd, magic, 4) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    ::close(fd);
    return elf;
}

} // namespace testing
