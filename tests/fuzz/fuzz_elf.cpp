// Fuzzes the reader of ELF dynamic sections, which Update and Copy run on
// every module file: sonames, search paths and the symbol versions needed
// out of any bytes, never a read outside them.
#include "elfdynamic.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A copy of the exact size, so that the sanitizers see any read past it.
    const std::vector<unsigned char> bytes(data, data + size);
    ElfDynamic d;
    if (parseElfDynamic(bytes.data(), bytes.size(), d)) {
        // Offsets given out lie inside the bytes.
        if (d.hasRunpath && (d.runpathOffset > size || d.runpathBytes > size - d.runpathOffset))
            __builtin_trap();
        if (d.hasRpath && (d.rpathOffset > size || d.rpathBytes > size - d.rpathOffset))
            __builtin_trap();
        // The versions needed are bounded, whatever the chains of a
        // damaged table say, and each is named once.
        if (d.versionsNeeded.size() > 4096)
            __builtin_trap();
        for (const QByteArray &version : d.versionsNeeded)
            if (version.isEmpty() || version.size() > 65536 || d.versionsNeeded.count(version) != 1)
                __builtin_trap();
        (void)newestGlibcVersion(d.versionsNeeded);
    }
    return 0;
}
