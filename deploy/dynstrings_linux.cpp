/*
 * Reads the dynamic string table of a little-endian ELF file, notes which of its strings are in
 * use, and changes the search path in it without moving anything. read maps the file and parse
 * fills a Table with the table's bytes, the place of the search path and a sorted list of the
 * other string offsets found. setInPlace uses that list to overwrite the path only where the new
 * text fits, and writes at the Table's offsets, so the Table must describe the file as it is then.
 * restore compares a fresh read with an earlier Table and puts back altered bytes of the old path.
 */
#include "dynstrings_linux.h"

#include <QFile>

#include <algorithm>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace dynstrings {

namespace {

// Little-endian fields of a mapped file, every read checked against its size.
class Image
{
public:
    Image(const uchar *data, std::uint64_t size) : data_(data), size_(size) {}

    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        // Written as a subtraction because offset + length could wrap around. With size 100,
        // offset 90 and length 20, 20 <= 10 fails; the first test keeps the subtraction from going
        // below zero.
        return offset <= size_ && length <= size_ - offset;
    }
    bool get(std::uint64_t offset, int bytes, std::uint64_t &value) const
    {
        if (!has(offset, std::uint64_t(bytes)))
            return false;
        value = 0;
        // Goes from the highest byte down: the bytes 34 12 give 0x12, then 0x1234.
        for (int i = bytes - 1; i >= 0; --i)
            value = (value << 8) | data_[offset + std::uint64_t(i)];
        return true;
    }
    // Checks nothing itself: has must have passed for the range first.
    const uchar *at(std::uint64_t offset) const { return data_ + offset; }

private:
    const uchar *data_;
    std::uint64_t size_;
};

struct Segment
{
    std::uint64_t offset, vaddr, size;
};

bool isStringTag(std::uint64_t tag)
{
    // The values of these tags are offsets into the string table, not addresses or sizes. A tag
    // missing here would leave its string out of used, and setInPlace could overwrite it.
    switch (tag) {
    case DT_NEEDED:
    case DT_SONAME:
    case DT_RPATH:
    case DT_RUNPATH:
    case DT_AUXILIARY:
    case DT_FILTER:
    case DT_CONFIG:
    case DT_DEPAUDIT:
    case DT_AUDIT:
        return true;
    default:
        return false;
    }
}

// Where the string offsets and links lie in a chain of version records
// (Elf_Verneed with its Elf_Vernaux, Elf_Verdef with its Elf_Verdaux); the
// fields have the same places in 32- and 64-bit files.
struct VersionLayout
{
    int count, file, aux, next; // in a record; file < 0: none
    int auxName, auxNext;       // in an auxiliary entry
};
constexpr VersionLayout needed{2, 4, 8, 12, 8, 12};
// A defined-version record has no file name field, hence the -1; its names are all in the
// auxiliary entries.
constexpr VersionLayout defined{6, -1, 12, 16, 0, 4};

// Adds the string offsets in the chain of records starting at at to used.
bool versionNames(const Image &image, std::uint64_t at, std::uint64_t records,
                  const VersionLayout &layout, std::vector<std::uint64_t> &used)
{
    // Links are relative: aux and next count from the start of the record, anext from its own
    // entry. Each chain ends at its count or at a zero link, whichever comes first.
    for (std::uint64_t i = 0; i < records; ++i) {
        std::uint64_t count, aux, next;
        if (!image.get(at + layout.count, 2, count) || !image.get(at + layout.aux, 4, aux)
            || !image.get(at + layout.next, 4, next))
            return false;
        if (layout.file >= 0) {
            std::uint64_t file;
            if (!image.get(at + layout.file, 4, file))
                return false;
            used.push_back(file);
        }
        std::uint64_t a = at + aux;
        for (std::uint64_t j = 0; j < count; ++j) {
            std::uint64_t name, anext;
            if (!image.get(a + layout.auxName, 4, name) || !image.get(a + layout.auxNext, 4, anext))
                return false;
            used.push_back(name);
            if (!anext)
                break;
            a += anext;
        }
        if (!next)
            break;
        at += next;
    }
    return true;
}

// Gives up on whatever it cannot follow, since a string missing from used could later be
// overwritten. When it returns false, out may be partly filled and must not be used.
bool parse(const Image &image, Table &out)
{
    if (!image.has(0, EI_NIDENT) || std::memcmp(image.at(0), ELFMAG, SELFMAG) != 0
        || image.at(0)[EI_DATA] != ELFDATA2LSB)
        return false;
    const int elfClass = image.at(0)[EI_CLASS];
    if (elfClass != ELFCLASS32 && elfClass != ELFCLASS64)
        return false;
    const bool is64 = elfClass == ELFCLASS64;
    const int word = is64 ? 8 : 4;
    out.is64 = is64;

    std::uint64_t phoff, phentsize, phnum, shoff, shentsize, shnum;
    // Each pair of numbers is the field's place in the 64-bit and the 32-bit header; the program
    // header offset, for one, is at byte 32 or 28.
    if (!image.get(is64 ? 32 : 28, word, phoff) || !image.get(is64 ? 54 : 42, 2, phentsize)
        || !image.get(is64 ? 56 : 44, 2, phnum) || !image.get(is64 ? 40 : 32, word, shoff)
        || !image.get(is64 ? 58 : 46, 2, shentsize) || !image.get(is64 ? 60 : 48, 2, shnum))
        return false;

    std::vector<Segment> loads;
    std::uint64_t dynOffset = 0, dynSize = 0;
    bool haveDynamic = false;
    for (std::uint64_t i = 0; i < phnum; ++i) {
        const std::uint64_t p = phoff + i * phentsize;
        std::uint64_t type, offset, vaddr, filesz;
        if (!image.get(p, 4, type) || !image.get(p + (is64 ? 8 : 4), word, offset)
            || !image.get(p + (is64 ? 16 : 8), word, vaddr)
            || !image.get(p + (is64 ? 32 : 16), word, filesz))
            return false;
        if (type == PT_LOAD)
            loads.push_back({offset, vaddr, filesz});
        else if (type == PT_DYNAMIC) {
            haveDynamic = true;
            dynOffset = offset;
            dynSize = filesz;
        }
    }
    if (!haveDynamic || !image.has(dynOffset, dynSize))
        return false;
    // Dynamic entries hold memory addresses, which the loadable segments turn into file offsets.
    // With a segment at offset 0x1000, address 0x2000 and size 0x500, address 0x2100 gives 0x1100.
    // The size is the one in the file, so an address in a zero-filled tail has no offset.
    const auto fileOffset = [&](std::uint64_t address, std::uint64_t &offset) {
        for (const Segment &s : loads) {
            if (address >= s.vaddr && address - s.vaddr < s.size) {
                offset = s.offset + (address - s.vaddr);
                return true;
            }
        }
        return false;
    };

    // The dynamic section: the table, the strings it names, where the
    // symbols and the version records lie.
    std::uint64_t strtab = 0, strsz = 0, symtab = 0, syment = is64 ? 24 : 16, hash = 0;
    std::uint64_t verneed = 0, verneedNum = 0, verdef = 0, verdefNum = 0;
    bool haveStrtab = false, haveSymtab = false, haveHash = false;
    struct Named
    {
        std::uint64_t tag, value, entry;
    };
    std::vector<Named> named;
    const int entrySize = 2 * word;
    for (std::uint64_t e = dynOffset; e + std::uint64_t(entrySize) <= dynOffset + dynSize;
         e += std::uint64_t(entrySize)) {
        std::uint64_t tag, value;
        if (!image.get(e, word, tag) || !image.get(e + std::uint64_t(word), word, value))
            return false;
        if (tag == DT_NULL)
            break;
        // Only collected here, because which entry is the search path is known once all have been
        // seen. The entry's own file offset is kept so that setInPlace can rewrite its tag.
        if (isStringTag(tag))
            named.push_back({tag, value, e});
        switch (tag) {
        case DT_STRTAB: strtab = value; haveStrtab = true; break;
        case DT_STRSZ: strsz = value; break;
        case DT_SYMTAB: symtab = value; haveSymtab = true; break;
        case DT_SYMENT: syment = value; break;
        case DT_HASH: hash = value; haveHash = true; break;
        case DT_VERNEED: verneed = value; break;
        case DT_VERNEEDNUM: verneedNum = value; break;
        case DT_VERDEF: verdef = value; break;
        case DT_VERDEFNUM: verdefNum = value; break;
        default: break;
        }
    }
    if (!haveStrtab || !fileOffset(strtab, out.fileOffset) || !image.has(out.fileOffset, strsz))
        return false;
    // A deep copy, as the Table outlives the mapping that read removes right after parsing.
    out.bytes = QByteArray(reinterpret_cast<const char *>(image.at(out.fileOffset)), int(strsz));

    // The search path: DT_RUNPATH where there is one (the loader then
    // ignores DT_RPATH); every other string named counts as used.
    const Named *path = nullptr;
    for (const Named &n : named)
        if (n.tag == DT_RUNPATH || (n.tag == DT_RPATH && !path))
            path = &n;
    for (const Named &n : named) {
        if (&n == path) {
            out.hasPath = true;
            out.pathIsRunpath = n.tag == DT_RUNPATH;
            out.pathOffset = n.value;
            out.pathTagOffset = n.entry;
        } else {
            // Another entry that shares the path's offset lands here too, which makes setInPlace
            // refuse to write over it.
            out.used.push_back(n.value);
            if (n.tag == DT_RPATH || n.tag == DT_RUNPATH)
                out.hasBothPaths = true;
        }
    }
    // textLength and the writes start from this offset, so it has to lie within the table.
    if (out.hasPath && out.pathOffset >= strsz)
        return false;

    // The symbols' names: as many as the hash table or the section says.
    if (haveSymtab) {
        std::uint64_t count = 0;
        std::uint64_t at;
        bool known = false;
        // The second word of a DT_HASH table is its chain count, which equals the number of
        // symbols. Without that table the section headers give it: a size of 240 with entries of
        // 24 is 10 symbols.
        if (haveHash && fileOffset(hash, at) && image.get(at + 4, 4, count))
            known = true;
        for (std::uint64_t i = 0; !known && shentsize && i < shnum; ++i) {
            const std::uint64_t s = shoff + i * shentsize;
            std::uint64_t type, size, entsize;
            if (!image.get(s + 4, 4, type))
                break;
            if (type != SHT_DYNSYM)
                continue;
            if (!image.get(s + (is64 ? 32 : 20), word, size)
                || !image.get(s + (is64 ? 56 : 36), word, entsize) || entsize == 0)
                break;
            count = size / entsize;
            known = true;
        }
        // Without a symbol count the names in use cannot be listed, so the file is refused.
        if (!known || syment == 0 || !fileOffset(symtab, at))
            return false;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint64_t name;
            if (!image.get(at + i * syment, 4, name))
                return false;
            // Offset 0 stands for a symbol without a name.
            if (name)
                out.used.push_back(name);
        }
    }

    // The version records: the files and versions needed, and those defined.
    std::uint64_t at;
    if (verneedNum && (!fileOffset(verneed, at) || !versionNames(image, at, verneedNum, needed, out.used)))
        return false;
    if (verdefNum && (!fileOffset(verdef, at) || !versionNames(image, at, verdefNum, defined, out.used)))
        return false;
    // setInPlace searches this list with lower_bound, which needs it sorted.
    std::sort(out.used.begin(), out.used.end());
    return true;
}

// The length of the text at offset in the table, without its closing zero.
std::uint64_t textLength(const QByteArray &table, std::uint64_t offset)
{
    std::uint64_t end = offset;
    // The bound on the table's size also ends a last string that has no closing zero.
    while (end < std::uint64_t(table.size()) && table[int(end)] != '\0')
        ++end;
    return end - offset;
}

bool writeAt(int fd, const char *data, std::size_t size, std::uint64_t offset)
{
    // A short write counts as a failure and is not continued.
    return ::pwrite(fd, data, size, off_t(offset)) == ssize_t(size);
}

} // namespace

bool read(const QString &file, Table &out)
{
    // Clears what an earlier read left, so that its values do not mix with the new ones.
    out = Table();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || f.size() <= 0)
        return false;
    const uchar *data = f.map(0, f.size());
    if (!data)
        return false;
    const bool parsed = parse(Image(data, std::uint64_t(f.size())), out);
    f.unmap(const_cast<uchar *>(data));
    return parsed;
}

QByteArray pathText(const Table &table)
{
    if (!table.hasPath)
        return QByteArray();
    return table.bytes.mid(int(table.pathOffset), int(textLength(table.bytes, table.pathOffset)));
}

// NoRoom is answered before the file is opened, so the file is unchanged then. Failed gives no
// such promise: the text may already be written when the tag is not.
InPlace setInPlace(const QString &file, const Table &table, const QByteArray &value, bool rpath)
{
    if (!table.hasPath || value.contains('\0'))
        return InPlace::NoRoom;
    const std::uint64_t length = std::uint64_t(value.size());
    // Equal length is allowed, because the closing zero then falls on the old one.
    if (length > textLength(table.bytes, table.pathOffset))
        return InPlace::NoRoom;
    // The bytes written: value and its closing zero. A string of the table
    // starting there would change.
    const auto first = std::lower_bound(table.used.begin(), table.used.end(), table.pathOffset);
    // With the path at 100 and a value of 12 bytes, bytes 100 to 112 are written: a string
    // starting at 112 refuses the change, one at 113 does not.
    if (first != table.used.end() && *first <= table.pathOffset + length)
        return InPlace::NoRoom;
    // A DT_RPATH wanted beside a DT_RUNPATH already there: not in place.
    const bool retag = rpath && table.pathIsRunpath;
    // With both present, the path is the DT_RUNPATH entry, and renaming it would leave two
    // DT_RPATH entries.
    if (retag && table.hasBothPaths)
        return InPlace::NoRoom;

    // O_NOFOLLOW makes the open fail when the last part of the path is a link, so the write cannot
    // land in the link's target.
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return InPlace::Failed;
    QByteArray text = value;
    text.append('\0');
    bool written = writeAt(fd, text.constData(), std::size_t(text.size()),
                           table.fileOffset + table.pathOffset);
    if (written && retag) {
        // The tag is little-endian and DT_RPATH fits in its first byte; the first 4 of these bytes
        // serve a 32-bit file and all 8 a 64-bit one.
        unsigned char tag[8] = {DT_RPATH, 0, 0, 0, 0, 0, 0, 0};
        written = writeAt(fd, reinterpret_cast<const char *>(tag), table.is64 ? 8 : 4,
                          table.pathTagOffset);
    }
    // close comes first in the expression so that it runs even after a failed write; its own
    // failure counts too.
    return ::close(fd) == 0 && written ? InPlace::Written : InPlace::Failed;
}

bool restore(const QString &file, const Table &before)
{
    if (!before.hasPath)
        return true; // nothing there to blank
    Table after;
    // The comparison goes offset by offset, so the table may have grown at its end but not shrunk.
    if (!read(file, after) || after.bytes.size() < before.bytes.size())
        return false;
    const std::uint64_t oldStart = before.pathOffset;
    const std::uint64_t oldEnd = oldStart + textLength(before.bytes, oldStart);
    std::uint64_t newStart = 0, newEnd = 0; // the new text and its zero
    if (after.hasPath) {
        newStart = after.pathOffset;
        newEnd = newStart + textLength(after.bytes, newStart) + 1;
    }
    // When there is no new path both ends are 0, and no offset counts as new.
    const auto inNew = [&](std::uint64_t i) { return i >= newStart && i < newEnd; };

    QByteArray fixed = after.bytes;
    bool changed = false;
    for (std::uint64_t i = 0; i < std::uint64_t(before.bytes.size()); ++i) {
        // With the old path at 100 to 119 and a new text of 10 bytes at 100, bytes 100 to 110 stay
        // as they are, and altered ones from 111 to 119 get their old values back. Other strings
        // may share the end of the old path and need those bytes.
        if (inNew(i) || before.bytes[int(i)] == after.bytes[int(i)])
            continue;
        // Nothing has been written yet, so refusing here leaves the file as it was found.
        if (i < oldStart || i >= oldEnd)
            return false; // changed outside the old search path
        fixed[int(i)] = before.bytes[int(i)];
        changed = true;
    }
    if (!changed)
        return true;
    const int fd = ::open(QFile::encodeName(file).constData(),
                          O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0)
        return false;
    // Writes the whole old range; bytes of the new text within it were left alone in fixed and
    // keep their values. The offset comes from after, since the table may lie elsewhere in the
    // file now.
    const bool written = writeAt(fd, fixed.constData() + oldStart, std::size_t(oldEnd - oldStart),
                                 after.fileOffset + oldStart);
    return ::close(fd) == 0 && written;
}

} // namespace dynstrings
