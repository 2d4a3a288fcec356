// Fuzzes the readers of /proc/PID/stat and /proc/PID/statm that the watch
// calls every few milliseconds for every process it follows: the text as a
// whole, and fed through a memory file the way the kernel's file is read;
// and the parser of /proc/PID/cmdline, read once per executable.
#include "procfiles_linux.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    StatInfo info;
    if (parseStat(input, info)) {
        // A state letter is always there, and comes after the name.
        if (info.state == 0 || input.rfind(')') == std::string_view::npos)
            std::abort();
    }
    (void)parseStatmOtherThanData(input);
    // The arguments and the program's name, NUL between them, give the text
    // back (less a closing NUL); no text, no arguments.
    const auto arguments = parseCommandLine(input);
    if (arguments.has_value() == input.empty())
        std::abort();
    if (arguments) {
        std::string text(input.substr(0, input.find('\0')));
        for (const std::string &argument : *arguments)
            text += '\0' + argument;
        if (text != input && text + '\0' != input)
            std::abort();
    }

    // The same through a file, read from its start as the watch reads it.
    const int fd = ::memfd_create("proc", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    StatInfo fromFile;
    const bool read = readStat(fd, fromFile);
    // The reader takes at most the first 1023 bytes, as a stat file never
    // holds more.
    StatInfo fromPrefix;
    if (read != parseStat(input.substr(0, 1023), fromPrefix)
        || (read && (fromFile.state != fromPrefix.state || fromFile.start != fromPrefix.start)))
        std::abort();
    const unsigned long long statm = readStatmOtherThanData(fd);
    if (size > 0 && statm != parseStatmOtherThanData(input.substr(0, 255)))
        std::abort();
    ::close(fd);
    return 0;
}
