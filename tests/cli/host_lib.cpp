// A framework's library that loads its plugins from a folder built into it
// (as libpipewire loads SPA's from .../spa-0.2/), when it is loaded.
#include <dlfcn.h>

namespace {

struct LoadsItsPlugin
{
    LoadsItsPlugin() { dlopen(HOST_PLUGIN_DIR "/libhostplugin.so", RTLD_NOW); }
} loadsItsPlugin;

} // namespace
