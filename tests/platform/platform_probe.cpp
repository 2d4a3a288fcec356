// Runs one query of the operating-system layer and prints its result, so that
// a test can run it as another user.
//   platform_probe find NAME     -> the process id ("0" when none)
//   platform_probe modules PID   -> "true N" or "false N", then nothing else
#include "platform.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    if (std::strcmp(argv[1], "find") == 0) {
        std::printf("%u\n", unsigned(findProcessId(argv[2])));
        return 0;
    }
    if (std::strcmp(argv[1], "modules") == 0) {
        ModuleList modules;
        bool ok = listModules(ProcessId(std::strtoul(argv[2], nullptr, 10)), modules);
        std::printf("%s %zu\n", ok ? "true" : "false", modules.size());
        return 0;
    }
    return 2;
}
