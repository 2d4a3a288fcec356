// A plugin of the framework library host_lib, needing nothing of it.
extern "C" __attribute__((visibility("default"))) int hostPluginValue()
{
    return 7;
}
