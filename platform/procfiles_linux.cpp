// Linux: parsing /proc/PID/stat and /proc/PID/statm, and the arguments of
// /proc/PID/cmdline. The kernel writes stat and statm without taking the
// lock of the process's memory map, so reading them costs the process
// nothing; cmdline is read once per executable.
#include "procfiles_linux.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads the whole (small) file open on fd from its start into buffer; the
// count read, 0 when nothing could be read.
std::size_t readSmall(int fd, char *buffer, std::size_t size) noexcept
{
    ssize_t n;
    do {
        n = ::pread(fd, buffer, size, 0);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? std::size_t(n) : 0;
}

} // namespace

bool parseStat(std::string_view s, StatInfo &info) noexcept
{
    // The name may hold blanks and parentheses: it ends at the last ')'.
    const std::size_t close = s.rfind(')');
    if (close == std::string_view::npos || close + 2 >= s.size())
        return false;
    s.remove_prefix(close + 2);
    // Fields from the state on: state is field 3, start time 22.
    int field = 3;
    while (!s.empty() && field <= 22) {
        const std::size_t blank = s.find(' ');
        const std::string_view value = s.substr(0, blank);
        if (field == 3) {
            info.state = value.empty() ? 0 : value.front();
        } else if (field == 22) {
            unsigned long long number = 0;
            for (char c : value) {
                if (c < '0' || c > '9')
                    return false;
                number = number * 10 + unsigned(c - '0');
            }
            info.start = number;
        }
        if (blank == std::string_view::npos)
            break;
        s.remove_prefix(blank + 1);
        ++field;
    }
    return field >= 22 && info.state != 0;
}

unsigned long long parseStatmOtherThanData(std::string_view text) noexcept
{
    // "size resident shared text lib data dt": size is field 1, data 6.
    unsigned long long fields[6] = {};
    int field = 0;
    bool inNumber = false;
    for (std::size_t i = 0; i < text.size() && field < 6; ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            fields[field] = fields[field] * 10 + unsigned(c - '0');
            inNumber = true;
        } else if (inNumber) {
            ++field;
            inNumber = false;
        }
    }
    if (field < 6 && !(field == 5 && inNumber))
        return ~0ull;
    return fields[0] - fields[5];
}

bool readStat(int fd, StatInfo &info) noexcept
{
    char buffer[1024];
    const std::size_t n = readSmall(fd, buffer, sizeof buffer - 1);
    return n > 0 && parseStat(std::string_view(buffer, n), info);
}

unsigned long long readStatmOtherThanData(int fd) noexcept
{
    char buffer[256];
    const std::size_t n = readSmall(fd, buffer, sizeof buffer - 1);
    return n > 0 ? parseStatmOtherThanData(std::string_view(buffer, n)) : ~0ull;
}

Fd openProcFile(ProcessId pid, const char *file)
{
    const std::string name = "/proc/" + std::to_string(pid) + "/" + file;
    return Fd(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
}

std::optional<std::vector<NativeString>> parseCommandLine(std::string_view text)
{
    if (text.empty())
        return std::nullopt;
    std::vector<NativeString> arguments;
    bool first = true;
    while (!text.empty()) {
        const std::size_t end = text.find('\0');
        if (!first)
            arguments.emplace_back(text.substr(0, end));
        first = false;
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return arguments;
}

std::optional<std::vector<NativeString>> readCommandLine(ProcessId pid)
{
    const Fd file = openProcFile(pid, "cmdline");
    if (!file.valid())
        return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    return parseCommandLine(text);
}
