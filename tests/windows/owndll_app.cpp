// A console program that imports a DLL of its own (libgreet.dll) that lies
// beside it: prints "greet 42" and exits 0; with --linger it stays two
// seconds first, as a program in use does, so that its whole run is seen.
#include <cstdio>
#include <cstring>

#include <windows.h>

extern "C" __declspec(dllimport) int greetValue();

int main(int argc, char **argv)
{
    std::printf("greet %d\n", greetValue());
    std::fflush(stdout);
    if (argc > 1 && std::strcmp(argv[1], "--linger") == 0)
        Sleep(2000);
    return 0;
}
