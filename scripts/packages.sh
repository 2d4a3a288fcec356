# The Debian 12 packages Vantrell needs, sourced by the other scripts.

# To build and run the program; patchelf gives a deployed folder on Linux its
# run-paths.
RUN_PACKAGES="cmake make g++ qtbase5-dev qtbase5-dev-tools libx11-dev libxres-dev patchelf"

# To build and run every test as well: QtTest, an X server and a pointer
# driver, foreign windows and a window manager, doctest, the Windows cross
# compiler and Wine for the Windows backend, clang for the fuzzers.
TEST_PACKAGES="$RUN_PACKAGES libqt5test5 xvfb xauth xdotool x11-apps openbox procps util-linux
  doctest-dev mingw-w64 g++-mingw-w64-x86-64 wine wine64 clang libclang-rt-14-dev"

# To run the benchmarks: the X DAMAGE extension for the start-up timing,
# valgrind for the instruction counts.
BENCH_PACKAGES="$RUN_PACKAGES xvfb xauth procps libxdamage-dev valgrind"

install_packages() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null
}
