// A program to inspect: loads every file below FAULT_LOAD_DIR (sorted by
// path) as a library, writes its arguments, one per line, to FAULT_ARGV_FILE
// when set, prints "ready N" and waits to be killed. Started without
// arguments by the window's Run, so everything comes from the environment.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (const char *file = std::getenv("FAULT_ARGV_FILE")) {
        if (FILE *f = std::fopen(file, "w")) {
            for (int i = 0; i < argc; ++i)
                std::fprintf(f, "%s\n", argv[i]);
            std::fclose(f);
        }
    }
    std::vector<std::string> paths;
    if (const char *dir = std::getenv("FAULT_LOAD_DIR")) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_regular_file(error))
                paths.push_back(it->path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string &path : paths) {
        if (!dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            std::fprintf(stderr, "fault_loader: %s\n", dlerror());
            return 3;
        }
    }
    std::printf("ready %zu\n", paths.size());
    std::fflush(stdout);
    for (;;)
        pause();
}
