// A program that needs its own library (libown.so.1, found through its
// run-path "$ORIGIN/lib"): prints "own 42" and exits 0.
#include <cstdio>

extern "C" int ownValue();

int main()
{
    std::printf("own %d\n", ownValue());
    return 0;
}
