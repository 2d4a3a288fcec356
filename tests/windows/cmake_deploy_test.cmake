# vantrell_deploy() in a cross build for Windows: the tests' small CMake
# project, cross-built with mingw-w64 against the Qt for Windows, finds
# Vantrell's package in this build tree; its `cmake --install` runs
# vantrell-deploy.exe under Wine on the installed program and checks the
# folder. A variant whose later install step removes the platform plugin
# must fail the install with the check's line.
#   cmake -DPROJECT=<dir> -DWORK=<dir> -DTOOLCHAIN=<file> -DQT=<qt folder>
#         -DVANTRELL_DIR=<build tree> -P cmake_deploy_test.cmake
foreach(v PROJECT WORK TOOLCHAIN QT VANTRELL_DIR)
  if(NOT ${v})
    message(FATAL_ERROR "${v} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

foreach(broken OFF ON)
  set(build "${WORK}/build-${broken}")
  set(prefix "${WORK}/installed-${broken}")
  file(REMOVE_RECURSE "${build}" "${prefix}")
  run(configure ${CMAKE_COMMAND} -S "${PROJECT}" -B "${build}" -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
      -DVANTRELL_QT_MINGW=${QT} -DCMAKE_BUILD_TYPE=Release -DVantrell_DIR=${VANTRELL_DIR}
      -DCMAKE_INSTALL_PREFIX=${prefix} -DBREAK_FOLDER=${broken})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "configure failed:\n${out}")
  endif()
  run(build ${CMAKE_COMMAND} --build "${build}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "build failed:\n${out}")
  endif()
  run(install ${CMAKE_COMMAND} --install "${build}")
  message("${out}")
  if(broken)
    if(status EQUAL 0)
      message(FATAL_ERROR "the install passed, though a later step removed the platform plugin")
    endif()
    if(NOT out MATCHES "qwindows.dll is missing from the folder" OR NOT out MATCHES "exit status 5")
      message(FATAL_ERROR "the failed install does not show the check's line")
    endif()
  else()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the install failed")
    endif()
    if(NOT out MATCHES "verify: ran alone for ")
      message(FATAL_ERROR "the install did not check the folder")
    endif()
    foreach(f app.exe Qt5Core.dll Qt5Widgets.dll platforms/qwindows.dll libstdc++-6.dll)
      if(NOT EXISTS "${prefix}/bin/${f}")
        message(FATAL_ERROR "the installed folder lacks ${f}")
      endif()
    endforeach()
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
