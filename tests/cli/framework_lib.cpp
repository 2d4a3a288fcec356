// A framework that finds its plugins as media frameworks do: it lists the
// folder fw-plugins beside its own library and loads only the plugin it is
// asked for. Prints how many plugins it found and the plugin's value.
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" __attribute__((visibility("default"))) int frameworkRun(const char *wanted)
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&frameworkRun), &self) || !self.dli_fname)
        return 1;
    std::string folder = self.dli_fname;
    folder = folder.substr(0, folder.rfind('/') + 1) + "fw-plugins";
    DIR *dir = opendir(folder.c_str());
    if (!dir) {
        std::printf("no plugin folder %s\n", folder.c_str());
        return 1;
    }
    int found = 0;
    bool there = false;
    while (const dirent *entry = readdir(dir)) {
        if (std::strstr(entry->d_name, ".so")) {
            ++found;
            there = there || std::strcmp(entry->d_name, wanted) == 0;
        }
    }
    closedir(dir);
    std::printf("plugins found %d\n", found);
    if (!there)
        return 1;
    void *plugin = dlopen((folder + '/' + wanted).c_str(), RTLD_NOW);
    const auto value = plugin ? reinterpret_cast<int (*)()>(dlsym(plugin, "watchPluginValue")) : nullptr;
    if (!value)
        return 1;
    std::printf("plugin %d\n", value());
    return 0;
}
