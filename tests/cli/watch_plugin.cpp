// A library the watch target loads at run time.
extern "C" __attribute__((visibility("default"))) int watchPluginValue()
{
    return 11;
}
