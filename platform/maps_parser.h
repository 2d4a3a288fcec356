// Reading one line of /proc/PID/maps (Linux). No Qt; parsing allocates nothing.
//
// A line reads
//   start-end perms offset major:minor inode   path
// with the numbers in hexadecimal except the inode (decimal). The path is
// everything after the inode field and the blanks that pad it, so blanks inside
// a file name survive. It is empty for anonymous memory, "[heap]", "[vdso]" etc.
// for the kernel's own areas, and starts with "/" for files. The kernel writes a
// newline in a file name as the four characters "\012" and appends
// " (deleted)" to a file that has been removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct MapsLine
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    bool shared = false;
    std::uint64_t offset = 0;
    std::uint32_t devMajor = 0;
    std::uint32_t devMinor = 0;
    std::uint64_t inode = 0;
    std::string_view path; // as written, escapes kept; points into the line
};

// Parses one line (with or without its trailing newline). Nothing for a line
// that does not have the shape above.
std::optional<MapsLine> parseMapsLine(std::string_view line) noexcept;

// Undoes the kernel's escape of a newline ("\012") in a path of the maps file.
// The kernel does not escape the backslash itself, so a file name holding the
// four characters "\012" reads the same; the caller may check which file exists.
std::string unescapeMapsPath(std::string_view raw);

// The suffix the kernel appends to the path of a removed file.
inline constexpr std::string_view kDeletedSuffix = " (deleted)";
