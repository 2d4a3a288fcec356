// A library of a program's own, found through the program's run-path.
extern "C" __attribute__((visibility("default"))) int ownValue()
{
    return 42;
}
