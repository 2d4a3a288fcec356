// A plugin that needs a library of its own (bymodule_need.cpp).
extern "C" int byModuleNeedValue();

extern "C" __attribute__((visibility("default"))) int byModulePluginValue()
{
    return byModuleNeedValue() + 1;
}
