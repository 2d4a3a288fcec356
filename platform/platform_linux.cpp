// Linux: /proc and the X server. (Being written; every query fails for now.)
#include "platform.h"

ProcessId findProcessId(const NativeString &) { return 0; }
bool listModules(ProcessId, ModuleList &) { return false; }
bool windowProcessPath(int, int, NativeString &) { return false; }
void waitForProcessReady(ProcessId, unsigned) {}
void sleepMilliseconds(unsigned) {}
NativeString systemLibraryDirectory() { return {}; }
