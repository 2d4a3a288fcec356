# vantrell_deploy(TARGET app [DESTINATION dir] [ARGS ...] [TIMEOUT s]
#                 [CHECK group ...] [VERIFY] [LIST file] [TRANSLATIONS all|none|LANG,...])
#
# At `cmake --install`, runs vantrell-deploy on the program of TARGET: the
# installed one (in CMAKE_INSTALL_BINDIR below the install prefix), deployed
# into its own folder, or, with DESTINATION, the built one deployed into that
# folder (relative: below the install prefix). ARGS are the program's own
# arguments for the run (let it use the features that load plugins), TIMEOUT
# the run's time limit. Qt's bin and plugins folders are those of the
# Qt5::Core or Qt6::Core the project links (VANTRELL_QT_BIN and
# VANTRELL_QT_PLUGINS, when set, take their place). With VERIFY the folder is
# then started alone, as the last step of the install, so that what later
# install steps did to it is checked too. The install fails when the
# deployment or the check fails; the tool's lines are in its output.

function(_vantrell_qt_folders out_bin out_plugins)
  set(bin "${VANTRELL_QT_BIN}")
  set(plugins "${VANTRELL_QT_PLUGINS}")
  if(TARGET Qt6::Core)
    set(core Qt6::Core)
  elseif(TARGET Qt5::Core)
    set(core Qt5::Core)
  else()
    message(FATAL_ERROR "vantrell_deploy: no Qt5::Core or Qt6::Core target; find Qt first, "
      "or set VANTRELL_QT_BIN and VANTRELL_QT_PLUGINS")
  endif()
  if(NOT bin)
    # The folder of the QtCore library the program links (Windows: the DLL's bin folder).
    foreach(property IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
        IMPORTED_LOCATION_MINSIZEREL IMPORTED_LOCATION_DEBUG IMPORTED_LOCATION)
      get_target_property(location ${core} ${property})
      if(location)
        get_filename_component(bin "${location}" DIRECTORY)
        break()
      endif()
    endforeach()
  endif()
  if(NOT plugins)
    if(core STREQUAL "Qt6::Core" AND QT6_INSTALL_PREFIX AND QT6_INSTALL_PLUGINS)
      set(plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
    else()
      # A platform plugin Qt's CMake files know: two levels up is the plugins folder.
      foreach(plugin ${Qt5Gui_PLUGINS})
        foreach(property IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_DEBUG IMPORTED_LOCATION)
          get_target_property(location ${plugin} ${property})
          if(location AND location MATCHES "/platforms/[^/]+$")
            get_filename_component(plugins "${location}/../.." ABSOLUTE)
            break()
          endif()
        endforeach()
        if(plugins)
          break()
        endif()
      endforeach()
    endif()
    if(NOT plugins AND TARGET Qt5::qmake AND NOT CMAKE_CROSSCOMPILING)
      get_target_property(qmake Qt5::qmake IMPORTED_LOCATION)
      execute_process(COMMAND "${qmake}" -query QT_INSTALL_PLUGINS
        OUTPUT_VARIABLE plugins OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
  endif()
  if(NOT bin OR NOT plugins)
    message(FATAL_ERROR "vantrell_deploy: Qt's bin or plugins folder is not known from ${core}; "
      "set VANTRELL_QT_BIN and VANTRELL_QT_PLUGINS")
  endif()
  set(${out_bin} "${bin}" PARENT_SCOPE)
  set(${out_plugins} "${plugins}" PARENT_SCOPE)
endfunction()

# The text of a CMake list of arguments, quoted for install(CODE).
function(_vantrell_quoted out)
  set(text "")
  foreach(argument ${ARGN})
    string(REPLACE "\\" "\\\\" argument "${argument}")
    string(REPLACE "\"" "\\\"" argument "${argument}")
    # Variable references stay text; generator expressions ($<...>) are
    # filled in when the install script is written.
    string(REPLACE "\${" "\\\${" argument "${argument}")
    string(APPEND text " \"${argument}\"")
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# One install step that runs vantrell-deploy with the arguments given and
# fails the install when it fails. Paths are taken below $ENV{DESTDIR} at
# install time where they are absolute install paths (marked @PREFIX@).
function(_vantrell_install_step executable what)
  _vantrell_quoted(arguments ${ARGN})
  set(emulator "")
  set(windows_paths FALSE)
  set(first "${executable}")
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    _vantrell_quoted(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 first)
    if(WIN32)
      set(windows_paths TRUE)
    endif()
  endif()
  set(native "")
  if(windows_paths)
    # A Windows vantrell-deploy under Wine: Wine shows the Unix root as Z:.
    set(native "
    set(_vantrell_native \"\")
    foreach(_vantrell_argument IN LISTS _vantrell_command)
      if(_vantrell_argument MATCHES \"^/\" AND NOT _vantrell_argument STREQUAL \"${first}\")
        string(REPLACE \"/\" \"\\\\\" _vantrell_argument \"Z:\${_vantrell_argument}\")
      endif()
      list(APPEND _vantrell_native \"\${_vantrell_argument}\")
    endforeach()
    set(_vantrell_command \"\${_vantrell_native}\")")
  endif()
  install(CODE "
    cmake_policy(PUSH)
    cmake_policy(VERSION 3.16)
    set(_vantrell_command${emulator} \"${executable}\"${arguments})
    set(_vantrell_prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    string(REPLACE \"@PREFIX@\" \"\${_vantrell_prefix}\" _vantrell_command \"\${_vantrell_command}\")${native}
    message(STATUS \"vantrell-deploy: ${what}\")
    execute_process(COMMAND \${_vantrell_command} RESULT_VARIABLE _vantrell_status)
    cmake_policy(POP)
    if(NOT _vantrell_status EQUAL 0)
      message(FATAL_ERROR \"vantrell-deploy failed (exit status \${_vantrell_status}): ${what}\")
    endif()
  ")
endfunction()


function(vantrell_deploy)
  cmake_parse_arguments(V "VERIFY" "TARGET;DESTINATION;TIMEOUT;LIST;TRANSLATIONS" "ARGS;CHECK" ${ARGN})
  if(NOT V_TARGET OR NOT TARGET ${V_TARGET})
    message(FATAL_ERROR "vantrell_deploy: TARGET must name an executable target of the project")
  endif()
  if(V_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vantrell_deploy: unknown arguments: ${V_UNPARSED_ARGUMENTS}")
  endif()
  _vantrell_qt_folders(bin plugins)
  include(GNUInstallDirs)

  if(V_DESTINATION)
    set(program "$<TARGET_FILE:${V_TARGET}>")
    if(IS_ABSOLUTE "${V_DESTINATION}")
      set(destination "${V_DESTINATION}")
    else()
      set(destination "@PREFIX@/${V_DESTINATION}")
    endif()
    set(deployed "${destination}/$<TARGET_FILE_NAME:${V_TARGET}>")
  else()
    set(program "@PREFIX@/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${V_TARGET}>")
    set(destination "<ExeDir>")
    set(deployed "${program}")
  endif()

  set(options --bin "${bin}" --plugins "${plugins}")
  set(deploy_options --to "${destination}")
  if(V_TIMEOUT)
    list(APPEND options --timeout "${V_TIMEOUT}")
  endif()
  foreach(group ${V_CHECK})
    list(APPEND deploy_options --check "${group}")
  endforeach()
  if(DEFINED V_TRANSLATIONS)
    list(APPEND deploy_options --translations "${V_TRANSLATIONS}")
  endif()
  set(list "${V_LIST}")
  if(NOT list)
    # In the build tree, not the install prefix: the check expects what the
    # deployment's run loaded from it, and the next install replaces what
    # it placed, unchanged since, that a rebuild changed (the program too).
    set(list "${CMAKE_CURRENT_BINARY_DIR}/vantrell/${V_TARGET}.json")
  endif()
  if(list)
    if(NOT IS_ABSOLUTE "${list}")
      set(list "${CMAKE_CURRENT_BINARY_DIR}/${list}")
    endif()
    get_filename_component(list_folder "${list}" DIRECTORY)
    file(MAKE_DIRECTORY "${list_folder}")
    list(APPEND deploy_options --list "${list}")
  endif()

  _vantrell_install_step("${VANTRELL_DEPLOY_EXECUTABLE}" "deploy ${V_TARGET}"
    ${options} ${deploy_options} -- "${program}" ${V_ARGS})
  if(V_VERIFY)
    set(verify_options --verify-only ${options} --expect "${list}" -- "${deployed}" ${V_ARGS})
    if(CMAKE_VERSION VERSION_LESS 3.19)
      _vantrell_install_step("${VANTRELL_DEPLOY_EXECUTABLE}" "check ${V_TARGET}" ${verify_options})
    else()
      # Last of the install, so that the folder is checked as the install
      # leaves it. A deferred call reads its arguments when it runs: they are
      # written into it now, each in brackets.
      set(call "")
      foreach(argument "${VANTRELL_DEPLOY_EXECUTABLE}" "check ${V_TARGET}" ${verify_options})
        string(APPEND call " [==[${argument}]==]")
      endforeach()
      cmake_language(EVAL CODE
        "cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==] CALL _vantrell_install_step${call})")
    endif()
  endif()
endfunction()
