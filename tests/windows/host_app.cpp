// A compiled program that links no Qt and runs its interface from a plugin
// DLL of its own beside it (plug.dll, which links Qt Widgets), as a media
// player runs its Qt interface: exits with what the plugin's run returns, 1
// when there is none.
#include <windows.h>

#include <cstdio>

int main(int argc, char **argv)
{
    const HMODULE plugin = LoadLibraryW(L"plug.dll");
    using Run = int (*)(int, char **);
    const Run run =
        plugin ? reinterpret_cast<Run>(reinterpret_cast<void *>(GetProcAddress(plugin, "runInterface")))
               : nullptr;
    if (!run) {
        std::printf("no interface: error %lu\n", GetLastError());
        return 1;
    }
    return run(argc, argv);
}
