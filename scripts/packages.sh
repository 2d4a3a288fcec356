# The Debian 12 packages Vantrell needs, sourced by the other scripts.

# To build and run the program; patchelf gives a deployed folder on Linux its
# run-paths.
RUN_PACKAGES="cmake make g++ qtbase5-dev qtbase5-dev-tools libx11-dev libxres-dev patchelf"

# To build and run every test as well: QtTest, an X server and a pointer
# driver, foreign windows and a window manager, doctest, the Windows cross
# compiler and Wine for the Windows backend, clang for the fuzzers, a FAT
# image mounted through FUSE for copies onto a USB stick's file system.
TEST_PACKAGES="$RUN_PACKAGES libqt5test5 xvfb xauth xdotool x11-apps openbox procps util-linux
  doctest-dev mingw-w64 g++-mingw-w64-x86-64 wine wine64 clang libclang-rt-14-dev
  dosfstools fusefat"

# A Qt Quick program of the tests' own, deployed and started alone: Qt Quick,
# its Window and Controls 2 modules (Controls 2 needs Templates 2).
TEST_PACKAGES="$TEST_PACKAGES qtdeclarative5-dev"  # Qt Quick for the tests' QML program
TEST_PACKAGES="$TEST_PACKAGES qml-module-qtquick2 qml-module-qtquick-window2"  # QtQuick, QtQuick.Window
TEST_PACKAGES="$TEST_PACKAGES qml-module-qtquick-controls2 qml-module-qtquick-templates2"  # Controls 2

# A Qt Multimedia program of the tests' own decodes an audio file through
# GStreamer (base plugins: decodebin, audioconvert; good plugins: wavparse),
# deployed with GStreamer's plugins (not its scanner) and started alone.
TEST_PACKAGES="$TEST_PACKAGES qtmultimedia5-dev libqt5multimedia5-plugins"  # QAudioDecoder and its GStreamer service
TEST_PACKAGES="$TEST_PACKAGES gstreamer1.0-plugins-base gstreamer1.0-plugins-good"

# A Qt WebEngine Widgets program of the tests' own, deployed with its helper,
# resources and locales and started alone.
TEST_PACKAGES="$TEST_PACKAGES qtwebengine5-dev"

# A Qt 6 program of the tests' own, deployed with Qt 5's plugins folder in
# the plugins field: the deployment must name the folder it loaded them from.
TEST_PACKAGES="$TEST_PACKAGES qt6-base-dev"

# A PyQt5 script, which vantrell-deploy refuses: Python loads Qt through
# PyQt's extension modules, not as a compiled program does.
TEST_PACKAGES="$TEST_PACKAGES python3-pyqt5"

# A Qt program of the tests' own that plays through libVLC, deployed with
# libVLC's plugin folder whole: libvlc-dev to build it, vlc-plugin-base for
# the plugins, libvlc-bin for vlc-cache-gen, which writes their index.
TEST_PACKAGES="$TEST_PACKAGES libvlc-dev vlc-plugin-base libvlc-bin"  # libVLC, its plugins and their plugins.dat

# Qt's own translations of every module and language: a deployed program of
# the tests' own shows its dialog in German from the folder.
TEST_PACKAGES="$TEST_PACKAGES qttranslations5-l10n"

# The desktops a deployed folder meets besides plain X: a headless Wayland
# compositor and Qt's Wayland platforms (Qt 5 and 6), an input method and the
# GTK 3 platform theme, deployed by module and started there.
TEST_PACKAGES="$TEST_PACKAGES weston qtwayland5 qt6-wayland"  # Wayland: compositor, Qt 5 and 6 platforms
TEST_PACKAGES="$TEST_PACKAGES qt5-gtk-platformtheme qt6-gtk-platformtheme ibus"  # GTK 3 theme, IBus

# xz-utils unpacks the Qt for Windows the Windows program is built with.
TEST_PACKAGES="$TEST_PACKAGES xz-utils"

# The test of the Debian package needs dpkg-dev (dpkg-shlibdeps) and
# desktop-file-utils as well.
TEST_PACKAGES="$TEST_PACKAGES dpkg-dev desktop-file-utils"

# To build the Debian package (dpkg-shlibdeps finds its dependencies).
PACKAGE_PACKAGES="$RUN_PACKAGES dpkg-dev"

# To take the README's screenshot: an X server, a window manager for the
# frame, a keyboard driver, xwininfo to find the frame, and xwd with netpbm
# to turn it into a PNG; pkg-config builds the small Qt program shown in it.
SHOT_PACKAGES="$RUN_PACKAGES pkg-config xvfb xauth openbox xdotool x11-apps x11-utils netpbm"

# To run the benchmarks: the X DAMAGE extension for the start-up timing,
# valgrind for the instruction counts.
BENCH_PACKAGES="$RUN_PACKAGES xvfb xauth procps libxdamage-dev valgrind"
# Row 8 copies the tests' Qt Quick program.
BENCH_PACKAGES="$BENCH_PACKAGES qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-window2"
BENCH_PACKAGES="$BENCH_PACKAGES qml-module-qtquick-controls2 qml-module-qtquick-templates2"
# Row 9 copies the tests' Qt WebEngine program.
BENCH_PACKAGES="$BENCH_PACKAGES qtwebengine5-dev"
# Row 11 copies Qt's translations.
BENCH_PACKAGES="$BENCH_PACKAGES qttranslations5-l10n"

# apt-get update as apt-get install waits for dpkg's lock: DPkg::Lock::Timeout
# does not cover the package lists' lock (/var/lib/apt/lists/lock), and while
# another apt run holds it, apt-get update fails at once ("Could not get
# lock"). It is tried again every 5 s then, for up to 15 minutes.
apt_update() {
  local sudo=$1 tries=0 output
  while ! output=$(DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq \
                     -o DPkg::Lock::Timeout=900 2>&1); do
    if [[ $output == *"Could not get lock"* ]] && [ "$tries" -lt 180 ]; then
      [ "$tries" -gt 0 ] || echo "apt-get update: waiting for another apt run to release its lock" >&2
      tries=$((tries + 1))
      sleep 5
      continue
    fi
    printf '%s\n' "$output" >&2
    return 1
  done
  [ -z "$output" ] || printf '%s\n' "$output"
}

install_packages() {
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  apt_update "$sudo"
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq -o DPkg::Lock::Timeout=900 "$@" >/dev/null
}
