#include "elfdynamic.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes of an ELF object: in memory, or a file read a block at a time.
class Bytes
{
public:
    virtual ~Bytes() = default;
    virtual std::uint64_t size() const = 0;
    // Copies length bytes from offset; false when they cannot be had.
    virtual bool get(std::uint64_t offset, std::size_t length, unsigned char *out) = 0;

    // Compares length with what is left after offset instead of adding the two, since a sum of two
    // values from a damaged file could wrap round. With size 100, offset 96 and length 8, 8 is
    // more than the 4 bytes left, so the answer is false. The offset test must come first, or the
    // subtraction itself would wrap.
    bool has(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= size() && length <= size() - offset;
    }
};

class MemoryBytes : public Bytes
{
public:
    // Keeps the pointer without copying, so the buffer must outlive this object.
    MemoryBytes(const unsigned char *data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool get(std::uint64_t offset, std::size_t length, unsigned char *out) override
    {
        if (!has(offset, length))
            return false;
        std::memcpy(out, data_ + offset, length);
        return true;
    }

private:
    const unsigned char *data_;
    std::size_t size_;
};

// A file read with pread in blocks, each block read once: the few places an
// ELF reader looks at (headers, dynamic section, strings) cost a few reads,
// with no mapping to set up and tear down for each of thousands of modules.
class FileBytes : public Bytes
{
public:
    FileBytes(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    std::uint64_t size() const override { return size_; }
    // Copies piece by piece, as a range may cross blocks: 16 bytes from offset 4090 take 6 from
    // block 0 and 10 from block 1. On a failed block, out may already hold the earlier pieces.
    bool get(std::uint64_t offset, std::size_t length, unsigned char *out) override
    {
        if (!has(offset, length))
            return false;
        while (length > 0) {
            const std::uint64_t index = offset / kBlock;
            const Block *block = blockAt(index);
            if (!block)
                return false;
            const std::size_t within = std::size_t(offset - index * kBlock);
            if (within >= block->bytes.size())
                return false;
            const std::size_t n = std::min(length, block->bytes.size() - within);
            std::memcpy(out, block->bytes.data() + within, n);
            out += n;
            offset += n;
            length -= n;
        }
        return true;
    }

private:
    static constexpr std::uint64_t kBlock = 4096;
    // Holds the cache to 64 blocks of 4096 bytes, 256 KiB, however widely a file's offsets are
    // scattered.
    static constexpr std::size_t kMaxBlocks = 64;
    struct Block
    {
        std::uint64_t index;
        std::vector<unsigned char> bytes;
    };

    // The pointer returned stays good only until the next call, which may clear the list or move
    // its elements; get finishes copying from one block before it asks for another. The index must
    // lie inside the file, which the check in get ensures, or the size worked out below would
    // wrap.
    const Block *blockAt(std::uint64_t index)
    {
        for (const Block &b : blocks_)
            if (b.index == index)
                return &b;
        if (blocks_.size() >= kMaxBlocks)
            blocks_.clear();
        // The last block is cut at the end of the file: with a size of 5000, block 1 gets 904
        // bytes.
        Block b{index, std::vector<unsigned char>(
                           std::size_t(std::min<std::uint64_t>(kBlock, size_ - index * kBlock)))};
        std::size_t done = 0;
        // pread may return fewer bytes than asked, so it is repeated until the block is full. An
        // error, or a file that has become shorter since its size was taken, fails the block, and
        // nothing of it is kept.
        while (done < b.bytes.size()) {
            const ssize_t n = ::pread(fd_, b.bytes.data() + done, b.bytes.size() - done,
                                      off_t(index * kBlock + done));
            if (n <= 0)
                return nullptr;
            done += std::size_t(n);
        }
        blocks_.push_back(std::move(b));
        return &blocks_.back();
    }

    int fd_;
    std::uint64_t size_;
    std::vector<Block> blocks_;
};

// Reads integers of the file's class and byte order. A read that fails
// gives 0 and marks the image as failed.
class Image
{
public:
    Image(Bytes &bytes, bool is64, bool bigEndian) : bytes_(bytes), is64_(is64), big_(bigEndian) {}

    bool is64() const { return is64_; }
    bool ok() const { return ok_; }
    bool has(std::uint64_t offset, std::uint64_t length) const { return bytes_.has(offset, length); }

    // Takes 1 to 8 bytes, the size of the buffer. The bytes 01 02 give 0x0102 in a big-endian file
    // and 0x0201 in a little-endian one. A 0 may be a real value or a failed read, so callers ask
    // ok() after a group of reads; once false, it stays false.
    std::uint64_t u(std::uint64_t offset, int bytes)
    {
        unsigned char b[8];
        if (!bytes_.get(offset, std::size_t(bytes), b)) {
            ok_ = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= big_ ? std::uint64_t(b[i]) << (8 * (bytes - 1 - i))
                      : std::uint64_t(b[i]) << (8 * i);
        return v;
    }

    // A word of the class: 8 bytes in 64-bit files, 4 in 32-bit ones.
    std::uint64_t word(std::uint64_t offset) { return u(offset, is64_ ? 8 : 4); }

    // The zero-terminated text at index inside the table [tableStart,
    // tableEnd); where receives its offset in the file, bytes its length.
    bool text(std::uint64_t tableStart, std::uint64_t tableEnd, std::uint64_t index,
              QString &out, std::size_t *where = nullptr, std::size_t *bytes = nullptr)
    {
        QByteArray raw;
        if (!rawText(tableStart, tableEnd, index, raw, where, bytes))
            return false;
        out = QFile::decodeName(raw);
        return true;
    }

    // Searches for the closing zero in chunks of 256 bytes and fails when the table or the length
    // limit ends first, so a text never runs on into what follows the table. tableEnd must not be
    // below tableStart. On failure out, where and bytes are left as they were, and ok() does not
    // change.
    bool rawText(std::uint64_t tableStart, std::uint64_t tableEnd, std::uint64_t index,
                 QByteArray &out, std::size_t *where = nullptr, std::size_t *bytes = nullptr)
    {
        if (index >= tableEnd - tableStart)
            return false;
        const std::uint64_t start = tableStart + index;
        // No name or search path is longer than this.
        const std::uint64_t limit = std::min<std::uint64_t>(tableEnd, start + 65536);
        QByteArray text;
        unsigned char chunk[256];
        for (std::uint64_t at = start; at < limit;) {
            const std::size_t n = std::size_t(std::min<std::uint64_t>(sizeof chunk, limit - at));
            if (!bytes_.get(at, n, chunk))
                return false;
            const void *zero = std::memchr(chunk, 0, n);
            const std::size_t taken =
                zero ? std::size_t(static_cast<const unsigned char *>(zero) - chunk) : n;
            text.append(reinterpret_cast<const char *>(chunk), int(taken));
            if (zero) {
                out = text;
                if (where)
                    *where = std::size_t(start);
                if (bytes)
                    *bytes = std::size_t(text.size());
                return true;
            }
            at += n;
        }
        return false;
    }

private:
    Bytes &bytes_;
    bool is64_;
    bool big_;
    bool ok_ = true;
};

// One program header, with the fields parse needs. filesz counts the bytes present in the file,
// which is what bounds every lookup here.
struct Segment
{
    std::uint64_t type, offset, vaddr, filesz;
};

// The two classes differ in field order as well as width: the 64-bit header has its flags right
// after the type, so offset starts at 8 there and at 4 in the 32-bit one.
bool segmentAt(Image &im, std::uint64_t at, Segment &s)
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
    return im.ok();
}

// The place in the file of the bytes at a memory address, from the
// loadable segment that holds them; false when none does.
bool fileOffset(const std::vector<Segment> &loads, std::uint64_t address, std::uint64_t &offset)
{
    for (const Segment &s : loads) {
        if (address >= s.vaddr && address - s.vaddr < s.filesz) {
            offset = s.offset + (address - s.vaddr);
            return true;
        }
    }
    return false;
}

// The version-needed table at address: count entries (Elf_Verneed, 16
// bytes in both classes), each naming a library and a chain of its
// versions (Elf_Vernaux, 16 bytes), linked by offsets from the entry. The
// names of the versions go into out, each once. What lies outside the file
// or the string table ends the reading; so do more entries than any real
// object has, whatever the chains say.
void readVersionsNeeded(Image &im, const std::vector<Segment> &loads, std::uint64_t address,
                        std::uint64_t count, std::uint64_t tableStart, std::uint64_t tableEnd,
                        QList<QByteArray> &out)
{
    std::uint64_t entry = 0;
    if (!fileOffset(loads, address, entry))
        return;
    const std::uint64_t kMaxEntries = 1024, kMaxVersions = 4096;
    std::uint64_t versionsRead = 0;
    for (std::uint64_t e = 0; e < std::min(count, kMaxEntries); ++e) {
        if (!im.has(entry, 16))
            return;
        const std::uint64_t auxCount = im.u(entry + 2, 2);
        const std::uint64_t auxOffset = im.u(entry + 8, 4);
        const std::uint64_t next = im.u(entry + 12, 4);
        if (!im.ok())
            return;
        std::uint64_t aux = entry + auxOffset;
        for (std::uint64_t a = 0; a < auxCount; ++a) {
            if (++versionsRead > kMaxVersions || aux < entry || !im.has(aux, 16))
                return;
            const std::uint64_t name = im.u(aux + 8, 4);
            const std::uint64_t auxNext = im.u(aux + 12, 4);
            QByteArray text;
            if (!im.ok() || !im.rawText(tableStart, tableEnd, name, text))
                return;
            if (!text.isEmpty() && !out.contains(text))
                out.append(text);
            if (auxNext == 0)
                break;
            aux += auxNext;
        }
        if (next == 0)
            return;
        entry += next;
    }
}

bool parse(Bytes &bytes, ElfDynamic &out)
{
    out = ElfDynamic();
    unsigned char ident[EI_NIDENT];
    if (!bytes.get(0, EI_NIDENT, ident) || std::memcmp(ident, ELFMAG, SELFMAG) != 0)
        return false;
    const unsigned char cls = ident[EI_CLASS];
    const unsigned char order = ident[EI_DATA];
    if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (order != ELFDATA2LSB && order != ELFDATA2MSB))
        return false;
    Image im(bytes, cls == ELFCLASS64, order == ELFDATA2MSB);
    const std::uint64_t headerSize = im.is64() ? 64 : 52;
    if (!im.has(0, headerSize))
        return false;

    const std::uint64_t phoff = im.is64() ? im.u(32, 8) : im.u(28, 4);
    const std::uint64_t phentsize = im.u(im.is64() ? 54 : 42, 2);
    const std::uint64_t phnum = im.u(im.is64() ? 56 : 44, 2);
    if (!im.ok() || phentsize < (im.is64() ? 56u : 32u) || !im.has(phoff, phentsize * phnum))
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
    std::uint64_t verneed = 0, verneedCount = 0;
    std::vector<std::uint64_t> needed;
    bool haveStrtab = false, haveStrsz = false, haveVerneed = false;
    for (std::uint64_t at = dynamic.offset; at + entrySize <= dynamic.offset + dynamic.filesz;
         at += entrySize) {
        const std::uint64_t tag = im.word(at);
        const std::uint64_t value = im.word(at + entrySize / 2);
        if (!im.ok())
            return false;
        if (tag == DT_NULL)
            break;
        switch (tag) {
        case DT_STRTAB: strtab = value; haveStrtab = true; break;
        case DT_STRSZ: strsz = value; haveStrsz = true; break;
        case DT_SONAME: soname = value; out.hasSoname = true; break;
        case DT_RUNPATH: runpath = value; out.hasRunpath = true; break;
        case DT_RPATH: rpath = value; out.hasRpath = true; break;
        case DT_VERNEED: verneed = value; haveVerneed = true; break;
        case DT_VERNEEDNUM: verneedCount = value; break;
        case DT_NEEDED:
            // No real object needs more; a damaged one is not read on.
            if (needed.size() < 4096)
                needed.push_back(value);
            break;
        default: break;
        }
    }
    if (!out.hasSoname && !out.hasRunpath && !out.hasRpath && needed.empty())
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
    if (out.hasSoname && !im.rawText(tableStart, tableEnd, soname, out.sonameBytes))
        return false;
    out.soname = QFile::decodeName(out.sonameBytes);
    // A damaged file may name one long text many times: what no real
    // object reaches is not read.
    std::size_t neededBytes = 0;
    for (const std::uint64_t index : needed) {
        QByteArray name;
        if (!im.rawText(tableStart, tableEnd, index, name))
            return false;
        neededBytes += std::size_t(name.size());
        if (neededBytes > (1u << 20))
            break;
        out.needed.append(name);
    }
    if (out.hasRunpath
        && !im.text(tableStart, tableEnd, runpath, out.runpath, &out.runpathOffset,
                    &out.runpathBytes))
        return false;
    if (out.hasRpath
        && !im.text(tableStart, tableEnd, rpath, out.rpath, &out.rpathOffset, &out.rpathBytes))
        return false;
    if (haveVerneed)
        readVersionsNeeded(im, loads, verneed, verneedCount, tableStart, tableEnd,
                           out.versionsNeeded);
    return true;
}

} // namespace

bool parseElfDynamic(const unsigned char *data, std::size_t size, ElfDynamic &out)
{
    out = ElfDynamic();
    if (!data)
        return false;
    MemoryBytes bytes(data, size);
    return parse(bytes, out);
}

bool readElfDynamic(const QString &path, ElfDynamic &out)
{
    out = ElfDynamic();
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK keeps the open from waiting on a pipe with no writer, O_NOCTTY keeps a terminal
    // from becoming the controlling one, and O_CLOEXEC keeps the descriptor out of programs
    // started meanwhile.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st{};
    bool ok = false;
    // Asks the open descriptor, not the path, so the file checked is the one read even if the path
    // is replaced in between. Only regular files have a size that can be relied on as the bound.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= EI_NIDENT) {
        // FileBytes borrows the descriptor and does not close it; it goes out of scope before the
        // close below.
        FileBytes bytes(fd, std::uint64_t(st.st_size));
        ok = parse(bytes, out);
    }
    ::close(fd);
    return ok;
}

QString newestGlibcVersion(const QList<QByteArray> &versions)
{
    static const QByteArray prefix("GLIBC_");
    QList<int> newest;
    QByteArray newestText;
    for (const QByteArray &name : versions) {
        if (!name.startsWith(prefix))
            continue;
        const QByteArray number = name.mid(prefix.size());
        QList<int> parts;
        bool ok = !number.isEmpty();
        for (const QByteArray &part : number.split('.')) {
            bool digits = !part.isEmpty() && part.size() <= 6;
            for (char c : part)
                digits = digits && c >= '0' && c <= '9';
            ok = ok && digits;
            if (!ok)
                break;
            parts << part.toInt();
        }
        if (!ok)
            continue;
        if (newestText.isEmpty()
            || std::lexicographical_compare(newest.cbegin(), newest.cend(), parts.cbegin(),
                                            parts.cend())) {
            newest = parts;
            newestText = number;
        }
    }
    return QString::fromLatin1(newestText);
}

QString elfSoname(const QString &path)
{
    ElfDynamic d;
    if (!readElfDynamic(path, d) || !d.hasSoname)
        return QString();
    return d.soname;
}

QByteArray elfSonameBytes(const QString &path)
{
    ElfDynamic d;
    if (!readElfDynamic(path, d) || !d.hasSoname)
        return QByteArray();
    return d.sonameBytes;
}
