// Queries over the operating system's process, module and window tables.
//
// Plain C++ with no Qt: one implementation per operating system
// (platform_windows.cpp, platform_linux.cpp), chosen by the build.
// Paths cross this layer in the platform's native string form: UTF-16
// (std::wstring) on Windows, bytes (std::string) on Linux. The Qt side
// converts them once.
//
// None of these functions throws or reports anything: failure is a result.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using NativeString = std::filesystem::path::string_type;

// Full paths of the modules loaded into one process, its executable first.
using ModuleList = std::vector<NativeString>;

using ProcessId = std::uint32_t;

// The id of the first running process (in the system's order) whose
// executable file name (no directory) equals fileName by the system's rules
// for file names: exactly on Linux, regardless of letter case on Windows;
// 0 when none does or when the process table cannot be read.
ProcessId findProcessId(const NativeString &fileName);

// Appends the full paths of the modules loaded into process pid to modules
// (passed empty), the executable first. False only when the process cannot
// be inspected at all; the list then stays empty.
bool listModules(ProcessId pid, ModuleList &modules);

// The executable of the process owning the top-level window at the screen
// point (x, y), in the window system's own pixels. True on success; false on
// any failure, path then untouched.
bool windowProcessPath(int x, int y, NativeString &path);

// Where the pointer is now, in the window system's own screen pixels: the
// point windowProcessPath takes. On a scaled screen these differ from the
// toolkit's device-independent pixels. False when the window system cannot
// tell; x and y are then untouched.
bool pointerPosition(int &x, int &y);

// Waits, at most timeoutMs milliseconds, until a freshly started process is
// ready: its module list unchanged for a while and the process idle waiting
// for input, as far as the system tells. Returns early when it ends. Opens
// what it needs and closes it again.
void waitForProcessReady(ProcessId pid, unsigned timeoutMs);

// Sleeps for ms milliseconds.
void sleepMilliseconds(unsigned ms);

// path as the system names the file for comparing: on Windows the full path
// Windows makes of it (GetFullPathNameW: "\\?\" prefix dropped, "/" as
// "\", "." and ".." parts resolved, trailing dots and spaces of a part
// dropped), with 8.3 short names spelled long (GetLongPathNameW) as far as
// the file, or the nearest folder above it, exists; letter case is kept.
// On Linux path unchanged (the kernel names modules by their real paths).
// An empty path stays empty.
NativeString normalizedPath(const NativeString &path);

// The folder of the system's own libraries, as the module paths name it:
// on Linux the folder holding the C library this program loaded (links
// resolved); on Windows empty (the system root comes from SYSTEMROOT).
NativeString systemLibraryDirectory();
