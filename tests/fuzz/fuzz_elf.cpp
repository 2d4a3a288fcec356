// Fuzzes the reader of ELF dynamic sections, which Update and Copy run on
// every module file: sonames and search paths out of any bytes, never a read
// outside them.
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
    }
    return 0;
}
