// A program that loads its plugin from a folder whose absolute path is built
// into it (FIXED_PLUGIN_DIR), as some programs do with /usr/lib/<program>/:
// prints "own 42" and exits 0, or says why not and exits 1.
#include <cstdio>
#include <dlfcn.h>

int main()
{
    void *plugin = dlopen(FIXED_PLUGIN_DIR "/libfixedplugin.so", RTLD_NOW);
    const auto value =
        plugin ? reinterpret_cast<int (*)()>(dlsym(plugin, "ownValue")) : nullptr;
    if (!value) {
        std::printf("not loaded: %s\n", dlerror());
        return 1;
    }
    std::printf("own %d\n", value());
    return 0;
}
