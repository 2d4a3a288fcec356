# Unpacks the Windows download into a fresh Wine prefix and runs the test
# program on it.
#   cmake -DZIP=<zip> -DWORK=<folder> -DWINE=<wine> -DWINESERVER=<wineserver>
#         -DPROGRAM=<test.exe> -P zip_test.cmake
# The test program itself finds its Qt through WINEPATH; the unpacked folder
# is started with none.
foreach(v ZIP WORK WINE WINESERVER PROGRAM)
  if(NOT ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "${ZIP} is missing: bash scripts/package-windows makes it")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/unpacked")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf "${ZIP}" WORKING_DIRECTORY "${WORK}/unpacked"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "could not unpack ${ZIP}")
endif()
set(ENV{WINEPREFIX} "${WORK}/wineprefix")
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "wineboot --init failed: ${result}")
endif()
string(REPLACE "/" "\\" folder "Z:${WORK}/unpacked/vantrell")
set(ENV{VANTRELL_ZIP_FOLDER} "${folder}")
execute_process(COMMAND ${WINE} ${PROGRAM} -o -,tap RESULT_VARIABLE result)
# The prefix's programs and server end before the prefix goes.
execute_process(COMMAND ${WINESERVER} -w)
file(REMOVE_RECURSE "${WORK}")
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the test failed: ${result}")
endif()
