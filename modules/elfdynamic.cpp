#include "elfdynamic.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads integers of the file's class and byte order at checked offsets.
class Image
{
public:
    Image(const unsigned char *data, std::size_t size, bool is64, bool bigEndian)
        : data_(data), size_(size), is64_(is64), big_(bigEndian)
    {
    }

    bool is64() const { return is64_; }

    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= size_ && length <= size_ - offset;
    }

    std::uint64_t u(std::uint64_t offset, int bytes) const
    {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            const std::uint64_t b = data_[offset + std::uint64_t(i)];
            v |= big_ ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
        }
        return v;
    }

    // A word of the class: 8 bytes in 64-bit files, 4 in 32-bit ones.
    std::uint64_t word(std::uint64_t offset) const { return u(offset, is64_ ? 8 : 4); }

    // The zero-terminated text at offset inside [tableStart, tableEnd).
    bool text(std::uint64_t tableStart, std::uint64_t tableEnd, std::uint64_t index,
              QString &out) const
    {
        if (index >= tableEnd - tableStart)
            return false;
        const std::uint64_t start = tableStart + index;
        const void *end = std::memchr(data_ + start, 0, std::size_t(tableEnd - start));
        if (!end)
            return false;
        out = QString::fromUtf8(reinterpret_cast<const char *>(data_ + start),
                                int(static_cast<const unsigned char *>(end) - (data_ + start)));
        return true;
    }

private:
    const unsigned char *data_;
    std::size_t size_;
    bool is64_;
    bool big_;
};

struct Segment
{
    std::uint64_t type, offset, vaddr, filesz;
};

bool segmentAt(const Image &im, std::uint64_t at, Segment &s)
{
    if (im.is64()) {
        if (!im.has(at, 56))
            return false;
        s.type = im.u(at, 4);
        s.offset = im.u(at + 8, 8);
        s.vaddr = im.u(at + 16, 8);
        s.filesz = im.u(at + 32, 8);
    } else {
        if (!im.has(at, 32))
            return false;
        s.type = im.u(at, 4);
        s.offset = im.u(at + 4, 4);
        s.vaddr = im.u(at + 8, 4);
        s.filesz = im.u(at + 16, 4);
    }
    return true;
}

} // namespace

bool parseElfDynamic(const unsigned char *data, std::size_t size, ElfDynamic &out)
{
    out = ElfDynamic();
    if (!data || size < EI_NIDENT || std::memcmp(data, ELFMAG, SELFMAG) != 0)
        return false;
    const unsigned char cls = data[EI_CLASS];
    const unsigned char order = data[EI_DATA];
    if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (order != ELFDATA2LSB && order != ELFDATA2MSB))
        return false;
    const Image im(data, size, cls == ELFCLASS64, order == ELFDATA2MSB);
    const std::uint64_t headerSize = im.is64() ? 64 : 52;
    if (!im.has(0, headerSize))
        return false;

    const std::uint64_t phoff = im.is64() ? im.u(32, 8) : im.u(28, 4);
    const std::uint64_t phentsize = im.u(im.is64() ? 54 : 42, 2);
    const std::uint64_t phnum = im.u(im.is64() ? 56 : 44, 2);
    if (phentsize < (im.is64() ? 56u : 32u) || !im.has(phoff, phentsize * phnum))
        return false;

    std::vector<Segment> loads;
    Segment dynamic{};
    bool haveDynamic = false;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        Segment s{};
        if (!segmentAt(im, phoff + i * phentsize, s))
            return false;
        if (s.type == PT_LOAD)
            loads.push_back(s);
        else if (s.type == PT_DYNAMIC && !haveDynamic) {
            dynamic = s;
            haveDynamic = true;
        }
    }
    if (!haveDynamic || !im.has(dynamic.offset, dynamic.filesz))
        return false;

    // The string table is named by its address in memory; the loadable
    // segment that holds it gives its place in the file.
    const std::uint64_t entrySize = im.is64() ? 16 : 8;
    std::uint64_t strtab = 0, strsz = 0, soname = 0, runpath = 0, rpath = 0;
    bool haveStrtab = false, haveStrsz = false;
    for (std::uint64_t at = dynamic.offset; at + entrySize <= dynamic.offset + dynamic.filesz;
         at += entrySize) {
        const std::uint64_t tag = im.word(at);
        const std::uint64_t value = im.word(at + entrySize / 2);
        if (tag == DT_NULL)
            break;
        switch (tag) {
        case DT_STRTAB: strtab = value; haveStrtab = true; break;
        case DT_STRSZ: strsz = value; haveStrsz = true; break;
        case DT_SONAME: soname = value; out.hasSoname = true; break;
        case DT_RUNPATH: runpath = value; out.hasRunpath = true; break;
        case DT_RPATH: rpath = value; out.hasRpath = true; break;
        default: break;
        }
    }
    if (!out.hasSoname && !out.hasRunpath && !out.hasRpath)
        return true;
    if (!haveStrtab || !haveStrsz)
        return false;

    std::uint64_t tableStart = 0;
    bool placed = false;
    for (const Segment &s : loads) {
        if (strtab >= s.vaddr && strtab - s.vaddr < s.filesz) {
            tableStart = s.offset + (strtab - s.vaddr);
            // The table must lie inside the segment's bytes in the file.
            strsz = std::min<std::uint64_t>(strsz, s.filesz - (strtab - s.vaddr));
            placed = true;
            break;
        }
    }
    if (!placed || !im.has(tableStart, strsz))
        return false;
    const std::uint64_t tableEnd = tableStart + strsz;
    if (out.hasSoname && !im.text(tableStart, tableEnd, soname, out.soname))
        return false;
    if (out.hasRunpath && !im.text(tableStart, tableEnd, runpath, out.runpath))
        return false;
    if (out.hasRpath && !im.text(tableStart, tableEnd, rpath, out.rpath))
        return false;
    return true;
}

bool readElfDynamic(const QString &path, ElfDynamic &out)
{
    out = ElfDynamic();
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < EI_NIDENT) {
        ::close(fd);
        return false;
    }
    // Look at the magic before mapping: most files asked about are no ELF.
    unsigned char magic[SELFMAG];
    if (::pread(fd, magic, SELFMAG, 0) != SELFMAG || std::memcmp(magic, ELFMAG, SELFMAG) != 0) {
        ::close(fd);
        return false;
    }
    const std::size_t size = std::size_t(st.st_size);
    void *map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return false;
    const bool ok = parseElfDynamic(static_cast<const unsigned char *>(map), size, out);
    ::munmap(map, size);
    return ok;
}

QString elfSoname(const QString &path)
{
    ElfDynamic d;
    if (!readElfDynamic(path, d) || !d.hasSoname)
        return QString();
    return d.soname;
}
