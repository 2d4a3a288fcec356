// A program that opens a library of its own at run time by the name given
// (found through its run-path "$ORIGIN/lib", as dlopen finds a bare name)
// and calls it: prints "own 42" and exits 0, or says why not and exits 1.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    void *library = argc > 1 ? dlopen(argv[1], RTLD_NOW) : nullptr;
    const auto value =
        library ? reinterpret_cast<int (*)()>(dlsym(library, "ownValue")) : nullptr;
    if (!value) {
        std::printf("not loaded: %s\n", dlerror());
        return 1;
    }
    std::printf("own %d\n", value());
    return 0;
}
