# Running the Windows test programs under Wine.
#
# Every test shares one Wine prefix in the build folder. Its first use creates
# it (some seconds, several hundred MB): a setup test of its own, so that no
# test pays for it; later runs find it and skip the step. The Qt DLLs are
# found through WINEPATH, as Windows paths (Wine shows the Unix root as drive
# Z:), and Qt finds its plugins from where Qt5Core.dll lies. Wine passes no
# QT_* variable of this environment on to a Windows program, so none is set.

find_program(VANTRELL_WINESERVER wineserver)
if(NOT VANTRELL_WINESERVER)
  message(FATAL_ERROR "wineserver is needed for the Windows tests (Debian package wine)")
endif()

# The Windows form of a Unix path, as a Windows program under Wine sees it.
function(vantrell_wine_path out path)
  string(REPLACE "/" "\\" native "Z:${path}")
  set(${out} "${native}" PARENT_SCOPE)
endfunction()

set(VANTRELL_WINE_ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix" "WINEDEBUG=-all")
if(VANTRELL_QT_BIN)
  vantrell_wine_path(qt_bin_native "${VANTRELL_QT_BIN}")
  list(APPEND VANTRELL_WINE_ENVIRONMENT "WINEPATH=${qt_bin_native}")
endif()

add_test(NAME wineprefix
  COMMAND ${CMAKE_COMMAND} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR} -DWINESERVER=${VANTRELL_WINESERVER}
          -P ${CMAKE_CURRENT_LIST_DIR}/wineprefix.cmake)
set_tests_properties(wineprefix PROPERTIES
  ENVIRONMENT "${VANTRELL_WINE_ENVIRONMENT}"
  FIXTURES_SETUP wineprefix
  TIMEOUT 600)

# Runs the test under Wine's environment (added to what it has) after the
# prefix is made, within five minutes unless it has a time limit of its own.
function(vantrell_wine_test name)
  get_test_property(${name} ENVIRONMENT environment)
  if(NOT environment)
    set(environment "")
  endif()
  list(APPEND environment ${VANTRELL_WINE_ENVIRONMENT})
  get_test_property(${name} TIMEOUT timeout)
  if(NOT timeout)
    set(timeout 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${environment}"
    FIXTURES_REQUIRED wineprefix
    TIMEOUT ${timeout})
endfunction()
