// The smallest library to load many times over under different names.
extern "C" int faultModuleValue()
{
    return 7;
}
