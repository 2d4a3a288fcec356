// The smallest library the module benchmarks load by the thousand: one
// function, no undefined symbols, linked without the C runtime.
extern "C" __attribute__((visibility("default"))) int benchTinyValue()
{
    return 1;
}
