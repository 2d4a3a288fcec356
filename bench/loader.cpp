// A target to inspect: loads every "*.so" in the folder given as its one
// argument (none without one), prints "ready" and sleeps until killed.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> paths;
    if (argc > 1) {
        DIR *dir = ::opendir(argv[1]);
        if (!dir) {
            std::perror(argv[1]);
            return 2;
        }
        while (const dirent *e = ::readdir(dir)) {
            const std::string name = e->d_name;
            if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
                paths.push_back(std::string(argv[1]) + "/" + name);
        }
        ::closedir(dir);
    }
    std::sort(paths.begin(), paths.end());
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
