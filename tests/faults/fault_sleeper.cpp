// A process that costs almost nothing: no C library, no heap, one page of
// code. It waits until it is killed. Many copies make a crowded process table.
#if defined(__x86_64__)
extern "C" [[noreturn]] void _start()
{
    for (;;) {
        long ret;
        // pause()
        asm volatile("syscall" : "=a"(ret) : "a"(34L) : "rcx", "r11", "memory");
    }
}
#else
#include <unistd.h>
int main()
{
    for (;;)
        pause();
}
#endif
