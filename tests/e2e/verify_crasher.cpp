// A program that fails at its start, as a deployed program does when the
// folder lacks what it needs: a line on its error output, then a crash.

#include <csignal>
#include <cstdio>

int main()
{
    std::fputs("crasher: giving up at start\n", stderr);
    std::fflush(stderr);
    std::raise(SIGSEGV);
    return 0;
}
