// Reading one line of /proc/PID/maps.
#include "maps_parser.h"

namespace {

int hexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads digits of the given base at pos up to a non-digit; false when there
// is none or the value overflows 64 bits.
bool readNumber(std::string_view s, std::size_t &pos, unsigned base, std::uint64_t &value) noexcept
{
    const std::size_t begin = pos;
    std::uint64_t v = 0;
    while (pos < s.size()) {
        int d = base == 16 ? hexDigit(s[pos])
                           : (s[pos] >= '0' && s[pos] <= '9' ? s[pos] - '0' : -1);
        if (d < 0)
            break;
        if (v > (UINT64_MAX - std::uint64_t(d)) / base)
            return false;
        v = v * base + std::uint64_t(d);
        ++pos;
    }
    value = v;
    return pos > begin;
}

bool expect(std::string_view s, std::size_t &pos, char c) noexcept
{
    if (pos >= s.size() || s[pos] != c)
        return false;
    ++pos;
    return true;
}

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
    if (major > UINT32_MAX || minor > UINT32_MAX || m.end < m.start)
        return std::nullopt;
    m.devMajor = std::uint32_t(major);
    m.devMinor = std::uint32_t(minor);
    if (pos < line.size()) {
        // The inode is followed by at least one blank, then the padding.
        if (line[pos] != ' ')
            return std::nullopt;
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        m.path = line.substr(pos);
    }
    return m;
}

std::string unescapeMapsPath(std::string_view raw)
{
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
        pos = hit + kNewline.size();
    }
}
