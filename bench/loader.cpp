// A target to inspect: loads every "*.so" in the folder given as its one
// argument (none without one), prints "ready" and sleeps until killed.
#include "harness.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> paths;
    if (argc > 1 && !bench::sharedObjectsIn(argv[1], paths)) {
        std::perror(argv[1]);
        return 2;
    }
    for (const std::string &p : paths) {
        // Local: later loads never search the earlier ones' symbols.
        if (!::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            std::fprintf(stderr, "loader: %s\n", ::dlerror());
            return 3;
        }
    }
    std::printf("ready %zu\n", paths.size());
    std::fflush(stdout);
    for (;;)
        ::pause();
}
