// Linux: the small files of /proc/PID that the watch reads: stat and statm
// often, cmdline once per executable. Internal to the platform layer. The
// parsers take the text, so that they can be tried on any input; the
// readers of stat and statm read an open file again from its start.
#pragma once

#include "fd_linux.h"
#include "platform.h"

#include <optional>
#include <string_view>
#include <vector>

struct StatInfo
{
    char state = 0;                // 'R', 'S', 'Z', ...
    unsigned long long start = 0;  // start time, in clock ticks since boot
};

// "pid (comm) S ppid ...": the state letter (field 3) and the start time
// (field 22). The name may hold blanks and parentheses. False when the text
// has another shape; info may then be partly filled.
bool parseStat(std::string_view text, StatInfo &info) noexcept;

// "size resident shared text lib data dt", in pages: size less data, the
// part of the address space that is neither data nor stack. Loading a
// library grows it (its code and read-only parts), while the anonymous
// memory a busy program maps and unmaps all the time leaves it alone. ~0
// when the text has another shape.
unsigned long long parseStatmOtherThanData(std::string_view text) noexcept;

// The same, read from the file open on fd. False (~0) when the process is
// gone (the file then reads nothing).
bool readStat(int fd, StatInfo &info) noexcept;
unsigned long long readStatmOtherThanData(int fd) noexcept;

// Opens /proc/PID/FILE for reading, close-on-exec.
Fd openProcFile(ProcessId pid, const char *file);

// "argv0\0argv1\0...\0": the arguments from argv[1] on (an empty one is an
// empty string). A last one without its closing NUL (a process that wrote
// over its own command line) counts as well. No value for an empty text:
// a process without a command line (a kernel thread, one that is ending).
std::optional<std::vector<NativeString>> parseCommandLine(std::string_view text);

// The same, read from /proc/PID/cmdline: what the process's current
// executable was started with, unless the process changed it since. No
// value when it can not be read.
std::optional<std::vector<NativeString>> readCommandLine(ProcessId pid);
