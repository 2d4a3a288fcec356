// A compiled program that links no Qt and runs its interface from a plugin
// of its own (libplug.so, found through its run-path "$ORIGIN/plugins"), as
// a media player runs its Qt interface: exits with what the plugin's run
// returns, 1 when there is none.
#include <cstdio>
#include <dlfcn.h>

int main(int argc, char **argv)
{
    void *plugin = dlopen("libplug.so", RTLD_NOW);
    const auto run =
        plugin ? reinterpret_cast<int (*)(int, char **)>(dlsym(plugin, "runInterface")) : nullptr;
    if (!run) {
        std::printf("no interface: %s\n", dlerror());
        return 1;
    }
    return run(argc, argv);
}
