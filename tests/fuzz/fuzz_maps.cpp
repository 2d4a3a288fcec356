// Fuzzes the reading of /proc/PID/maps: the line parser, the escape of
// newlines, and the module list built from a whole maps file (the buffered
// reading, long lines, lines without an end, removed files), fed through a
// memory file the way the kernel's file is read.
//
// The module list is internal to the Linux platform layer, so its source is
// compiled into this program.
#include "../../platform/platform_linux.cpp"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);

    // Every line on its own, and the whole input as one line.
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = input.find('\n', begin);
        const std::string_view line =
            input.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        if (std::optional<MapsLine> m = parseMapsLine(line)) {
            // The path lies inside the line; the numbers are consistent.
            if (!m->path.empty()
                && (m->path.data() < line.data()
                    || m->path.data() + m->path.size() > line.data() + line.size()))
                std::abort();
            if (m->end < m->start)
                std::abort();
            const std::string plain = unescapeMapsPath(m->path);
            if (plain.size() > m->path.size())
                std::abort();
        }
        if (end == std::string_view::npos)
            break;
        begin = end + 1;
    }
    (void)parseMapsLine(input);

    // The module list from the whole input as a maps file.
    const int fd = ::memfd_create("maps", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    ModuleList modules;
    modules.emplace_back("/exe");
    readModules(fd, "/exe", modules);
    ::close(fd);
    for (const NativeString &m : modules) {
        // Only files: absolute paths.
        if (m.empty() || m.front() != '/')
            std::abort();
    }
    return 0;
}
