# Cross build for 64-bit Windows with Debian's mingw-w64 (packages mingw-w64,
# g++-mingw-w64-x86-64); the test programs run under Wine (packages wine,
# wine64), which CTest puts in front of every test command.
#
# The whole program, against a Qt for mingw-w64 (unpacked anywhere; see
# scripts/build-qt-mingw64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVANTRELL_QT_MINGW=/path/to/qt5-mingw64
# Only the operating-system layer and its tests, without any Qt:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DVANTRELL_PLATFORM_ONLY=ON
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTRELL_MINGW_TRIPLET x86_64-w64-mingw32)
# The posix thread model, as Qt for mingw-w64 is built with: the C++ run time
# of the program and of Qt's DLLs must be the same one.
set(CMAKE_C_COMPILER ${VANTRELL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTRELL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTRELL_MINGW_TRIPLET}-windres)

# The Qt folder: VANTRELL_QT_MINGW as a cache entry or in the environment.
if(NOT VANTRELL_QT_MINGW AND DEFINED ENV{VANTRELL_QT_MINGW})
  set(VANTRELL_QT_MINGW "$ENV{VANTRELL_QT_MINGW}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${VANTRELL_MINGW_TRIPLET})
if(VANTRELL_QT_MINGW)
  list(APPEND CMAKE_FIND_ROOT_PATH "${VANTRELL_QT_MINGW}")
  list(APPEND CMAKE_PREFIX_PATH "${VANTRELL_QT_MINGW}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's "wine" script starts the 64-bit loader when no 32-bit Wine is
# installed (it then warns about wine32 unless WINEDEBUG=-all).
find_program(VANTRELL_WINE wine)
if(VANTRELL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTRELL_WINE})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR wine)
endif()
