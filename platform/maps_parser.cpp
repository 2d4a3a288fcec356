// Reading one line of /proc/PID/maps.
#include "maps_parser.h"

namespace {

// The value of a digit in base 16 (or 10), or -1.
inline int digitValue(char c, unsigned base) noexcept
{
    // Unsigned arithmetic makes a character below '0' wrap to a huge value, so one comparison
    // checks both ends of the range.
    const unsigned d = unsigned(static_cast<unsigned char>(c)) - '0';
    if (d < 10)
        return int(d);
    if (base == 16) {
        // Setting bit 0x20 turns upper case into lower: 'F' is 0x46, becomes 0x66, and less 'a'
        // (0x61) leaves 5, so the digit is 15.
        const unsigned l = (unsigned(static_cast<unsigned char>(c)) | 0x20u) - 'a';
        if (l < 6)
            return int(l + 10);
    }
    return -1;
}

// Reads digits of the given base at pos up to a non-digit; false when there
// is none or the value overflows 64 bits.
bool readNumber(std::string_view s, std::size_t &pos, unsigned base, std::uint64_t &value) noexcept
{
    const std::size_t begin = pos;
    std::uint64_t v = 0;
    int d;
    while (pos < s.size() && (d = digitValue(s[pos], base)) >= 0) {
        // Sixteen f digits still fit; a seventeenth overflows and the number is refused. value is
        // then left untouched, though pos has moved.
        if (__builtin_mul_overflow(v, std::uint64_t(base), &v)
            || __builtin_add_overflow(v, std::uint64_t(d), &v))
            return false;
        ++pos;
    }
    value = v;
    return pos > begin;
}

// pos moves only on a match, past exactly one character.
bool expect(std::string_view s, std::size_t &pos, char c) noexcept
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

// A character that is neither yes nor no is an error, not a cleared flag.
bool readFlag(std::string_view s, std::size_t &pos, char yes, char no, bool &flag) noexcept
{
    if (pos >= s.size() || (s[pos] != yes && s[pos] != no))
        return false;
    flag = s[pos++] == yes;
    return true;
}

} // namespace

std::optional<MapsLine> parseMapsLine(std::string_view line) noexcept
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    MapsLine m;
    std::size_t pos = 0;
    std::uint64_t major = 0, minor = 0;
    // Each reader starts where the one before stopped, and the first failure ends the chain.
    // "00400000-0040b000 r-xp 00001000 08:02 173 /bin/a" gives start 0x400000, end 0x40b000,
    // offset 0x1000, device 8:2 and inode 173. Only the inode is decimal.
    if (!readNumber(line, pos, 16, m.start) || !expect(line, pos, '-')
        || !readNumber(line, pos, 16, m.end) || !expect(line, pos, ' ')
        || !readFlag(line, pos, 'r', '-', m.readable)
        || !readFlag(line, pos, 'w', '-', m.writable)
        || !readFlag(line, pos, 'x', '-', m.executable)
        || !readFlag(line, pos, 's', 'p', m.shared) || !expect(line, pos, ' ')
        || !readNumber(line, pos, 16, m.offset) || !expect(line, pos, ' ')
        || !readNumber(line, pos, 16, major) || !expect(line, pos, ':')
        || !readNumber(line, pos, 16, minor) || !expect(line, pos, ' ')
        || !readNumber(line, pos, 10, m.inode))
        return std::nullopt;
    // The device numbers were read as 64 bits, so they are checked before they are narrowed. An
    // empty range, with end equal to start, is accepted.
    if (major > UINT32_MAX || minor > UINT32_MAX || m.end < m.start)
        return std::nullopt;
    m.devMajor = std::uint32_t(major);
    m.devMinor = std::uint32_t(minor);
    // A mapping without a name may end right after the inode; path then keeps its initial value.
    if (pos < line.size()) {
        // The inode is followed by at least one blank, then the padding.
        if (line[pos] != ' ')
            return std::nullopt;
        // Only the leading blanks are padding: those inside or after the name stay in path.
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        m.path = line.substr(pos);
    }
    return m;
}

std::string unescapeMapsPath(std::string_view raw)
{
    // Four characters, a backslash and 012: the kernel's octal form of a newline, which would
    // otherwise break the line in two. Other backslashes are copied as they are.
    static constexpr std::string_view kNewline = "\\012";
    std::string out;
    out.reserve(raw.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t hit = raw.find(kNewline, pos);
        if (hit == std::string_view::npos) {
            out.append(raw.substr(pos));
            return out;
        }
        out.append(raw.substr(pos, hit - pos));
        out.push_back('\n');
        // The search goes on behind the escape, so what was already written is not examined again.
        pos = hit + kNewline.size();
    }
}
