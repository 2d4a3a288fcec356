// Linux: the two small files of /proc/PID that the watch reads often, stat
// and statm. Internal to the platform layer. The parsers take the text, so
// that they can be tried on any input; the readers read an open file again
// from its start.
#pragma once

#include "fd_linux.h"
#include "platform.h"

#include <string_view>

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
