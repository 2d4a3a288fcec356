/*
 * Lists the DLL names in a PE file's import table without loading the file. readPeImports maps the
 * file and hands the bytes to parsePeImports, which goes from the DOS header to the PE header, the
 * optional header and the section table. The tables hold addresses in the loaded image, so each
 * one is turned into a file offset through the sections before it is followed. Names are copied
 * into the result, which therefore outlives the mapping.
 */
#include "peimports.h"

#include <QFile>

#include <cstdint>

namespace {

class Bytes
{
public:
    Bytes(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}

    // Compares n with what remains after at instead of adding the two, so a huge offset cannot
    // wrap round and pass.
    bool has(std::uint64_t at, std::uint64_t n) const { return at <= size_ && n <= size_ - at; }
    // A failed read clears ok and a good one leaves it alone, so one flag can cover a run of reads
    // and be tested once at the end.
    std::uint32_t u16(std::uint64_t at, bool &ok) const
    {
        if (!has(at, 2)) {
            ok = false;
            return 0;
        }
        return std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8;
    }
    std::uint32_t u32(std::uint64_t at, bool &ok) const
    {
        if (!has(at, 4)) {
            ok = false;
            return 0;
        }
        return std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8
            | std::uint32_t(data_[at + 2]) << 16 | std::uint32_t(data_[at + 3]) << 24;
    }
    // A name ending in a zero byte within the bytes and 260 bytes; empty
    // otherwise.
    QByteArray name(std::uint64_t at) const
    {
        for (std::uint64_t i = 0; i < 260 && has(at + i, 1); ++i)
            if (data_[at + i] == 0)
                return QByteArray(reinterpret_cast<const char *>(data_ + at), int(i));
        return {};
    }

private:
    const unsigned char *data_;
    std::size_t size_;
};

struct Section
{
    std::uint32_t address, size, raw, rawSize;
};

} // namespace

bool parsePeImports(const unsigned char *data, std::size_t size, PeImports &out)
{
    // Cleared first, so a false return leaves no names from an earlier call.
    out = PeImports();
    const Bytes b(data, size);
    bool ok = true;
    if (!b.has(0, 64) || data[0] != 'M' || data[1] != 'Z')
        return false;
    const std::uint64_t pe = b.u32(0x3c, ok);
    if (!ok || b.u32(pe, ok) != 0x00004550 || !ok) // "PE\0\0"
        return false;
    const std::uint32_t sectionCount = b.u16(pe + 6, ok);
    const std::uint32_t optionalSize = b.u16(pe + 20, ok);
    const std::uint64_t optional = pe + 24;
    const std::uint32_t magic = b.u16(optional, ok);
    if (!ok || (magic != 0x10b && magic != 0x20b))
        return true; // a PE file without the tables read here
    // The 64-bit header (magic 0x20b) has wider fields, which moves the directory count from byte
    // 92 to byte 108; the directories follow it directly.
    const std::uint64_t countAt = optional + (magic == 0x20b ? 108 : 92);
    const std::uint64_t directories = countAt + 4;
    const std::uint32_t directoryCount = b.u32(countAt, ok);
    // Gives 0, which readTable takes as no table, when the entry is beyond the declared count or
    // ends past the optional header. A count that could not be read is 0 and rules out every
    // entry.
    const auto directory = [&](std::uint32_t index) -> std::uint32_t {
        if (index >= directoryCount || directories + 8 * (index + 1) > optional + optionalSize)
            return 0;
        bool read = true;
        const std::uint32_t rva = b.u32(directories + 8 * index, read);
        return read ? rva : 0;
    };
    QList<Section> sections;
    const std::uint64_t table = optional + optionalSize;
    for (std::uint32_t i = 0; i < sectionCount; ++i) {
        bool read = true;
        const std::uint64_t s = table + std::uint64_t(i) * 40;
        // The header stores size before address and raw size before raw offset, hence the order
        // 12, 8, 20, 16 to fit Section's fields.
        const Section section{b.u32(s + 12, read), b.u32(s + 8, read), b.u32(s + 20, read),
                              b.u32(s + 16, read)};
        if (!read)
            break;
        sections.append(section);
    }
    // The file offset of an address of the loaded image; -1 where none.
    const auto offsetOf = [&](std::uint32_t rva) -> std::int64_t {
        for (const Section &s : sections) {
            // Either size may be the larger, and one may be zero; the larger decides which
            // addresses belong to the section.
            const std::uint64_t extent = s.size > s.rawSize ? s.size : s.rawSize;
            if (rva >= s.address && std::uint64_t(rva) < std::uint64_t(s.address) + extent) {
                // With a section at address 0x2000 and raw offset 0x600, address 0x2010 lies at
                // 0x610 in the file.
                const std::uint64_t at = std::uint64_t(rva - s.address) + s.raw;
                return b.has(at, 1) ? std::int64_t(at) : -1;
            }
        }
        return -1;
    };
    const auto readTable = [&](std::uint32_t rva, std::uint32_t entrySize, std::uint32_t nameAt) {
        if (rva == 0)
            return;
        const std::int64_t start = offsetOf(rva);
        if (start < 0)
            return;
        // The table ends at an entry whose name address is zero. The cap bounds the work when none
        // comes, and an unreadable or empty name also ends the walk, keeping the names before it.
        // imports and offsets grow together, so equal indexes belong together.
        for (std::uint64_t i = 0; i < 4096; ++i) {
            const std::uint64_t entry = std::uint64_t(start) + i * entrySize;
            bool read = true;
            const std::uint32_t nameRva = b.u32(entry + nameAt, read);
            if (!read || nameRva == 0)
                return;
            const std::int64_t name = offsetOf(nameRva);
            if (name < 0)
                return;
            const QByteArray text = b.name(std::uint64_t(name));
            if (text.isEmpty())
                return;
            out.imports << text;
            out.offsets << std::size_t(name);
        }
    };
    readTable(directory(1), 20, 12); // IMAGE_IMPORT_DESCRIPTOR.Name
    return true;
}

bool readPeImports(const QString &file, PeImports &out)
{
    out = PeImports();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 64 || f.size() > (qint64(1) << 30))
        return false;
    const uchar *bytes = f.map(0, f.size());
    if (!bytes)
        return false;
    const bool parsed = parsePeImports(bytes, std::size_t(f.size()), out);
    f.unmap(const_cast<uchar *>(bytes));
    return parsed;
}
