// Fuzzes the reader of PE import tables, which the needed-by rules run on
// every module of a Windows run: DLL names out of any bytes, never a read
// outside them.
#include "peimports.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // A copy of the exact size, so that the sanitizers see any read past it.
    const std::vector<unsigned char> bytes(data, data + size);
    PeImports imports;
    if (parsePeImports(bytes.data(), bytes.size(), imports)) {
        if (imports.imports.size() != imports.offsets.size())
            __builtin_trap();
        // Each name is the bytes where it was read, ended by a zero inside them.
        for (int i = 0; i < imports.imports.size(); ++i) {
            const std::size_t at = imports.offsets[i];
            const std::size_t n = std::size_t(imports.imports[i].size());
            if (n == 0 || at > size || n >= size - at || bytes[at + n] != 0
                || std::memcmp(bytes.data() + at, imports.imports[i].constData(), n) != 0)
                __builtin_trap();
        }
    }
    return 0;
}
