# Creates the Wine prefix named by WINEPREFIX unless it is there already.
#   cmake -DWINE=<wine> -DWINESERVER=<wineserver> -P wineprefix.cmake
# Wine writes .update-timestamp once a prefix is set up (and redoes the setup
# by itself when Wine itself changes).
if(NOT DEFINED ENV{WINEPREFIX})
  message(FATAL_ERROR "WINEPREFIX is not set")
endif()
if(EXISTS "$ENV{WINEPREFIX}/.update-timestamp")
  return()
endif()
string(TIMESTAMP started "%s")
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed: ${result}")
endif()
# Let the server write the registry out and end before the tests start.
execute_process(COMMAND ${WINESERVER} -w)
string(TIMESTAMP finished "%s")
math(EXPR seconds "${finished} - ${started}")
message(STATUS "Created the Wine prefix $ENV{WINEPREFIX} in about ${seconds} s")
