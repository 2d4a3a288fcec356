# Cross build for 64-bit Windows with Debian's mingw-w64 (packages mingw-w64,
# g++-mingw-w64-x86-64); the test programs run under Wine (packages wine,
# wine64), which CTest puts in front of every test command.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVANTRELL_PLATFORM_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTRELL_MINGW_TRIPLET x86_64-w64-mingw32)
# The win32 thread model: nothing here needs std::thread, and its programs
# need no winpthread DLL.
set(CMAKE_C_COMPILER ${VANTRELL_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${VANTRELL_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${VANTRELL_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTRELL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The GCC runtime goes into every program and library, so that Wine needs no
# DLL of the compiler's.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# Debian's "wine" script starts the 64-bit loader when no 32-bit Wine is
# installed (it then warns about wine32 unless WINEDEBUG=-all).
find_program(VANTRELL_WINE wine)
if(VANTRELL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTRELL_WINE})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
