// A library that a plugin of the tests needs: found in the test's Qt
// installation, or nowhere.
extern "C" __attribute__((visibility("default"))) int byModuleNeedValue()
{
    return 7;
}
