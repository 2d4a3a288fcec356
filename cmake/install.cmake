# What `cmake --install` puts in place, and the Debian package built from it
# with `cpack -G DEB` (scripts/package does both).
include(GNUInstallDirs)

install(TARGETS vantrell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vantrell-deploy)
  install(TARGETS vantrell-deploy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Vantrell's CMake package (find_package(Vantrell), vantrell_deploy()): one
# in the build tree, naming the vantrell-deploy built there, and one
# installed in lib/cmake/Vantrell, finding vantrell-deploy beside it.
if(TARGET vantrell-deploy)
  include(CMakePackageConfigHelpers)
  set(VANTRELL_CONFIG_DEPLOY "${PROJECT_BINARY_DIR}/cli/vantrell-deploy${CMAKE_EXECUTABLE_SUFFIX}")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VantrellConfig.cmake.in
    ${PROJECT_BINARY_DIR}/VantrellConfig.cmake @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VantrellDeploy.cmake
    ${PROJECT_BINARY_DIR}/VantrellDeploy.cmake COPYONLY)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/VantrellConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  set(VANTRELL_CONFIG_DEPLOY "")
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VantrellConfig.cmake.in
    ${PROJECT_BINARY_DIR}/installed-package/VantrellConfig.cmake @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/installed-package/VantrellConfig.cmake
    ${PROJECT_BINARY_DIR}/VantrellConfigVersion.cmake
    ${PROJECT_SOURCE_DIR}/cmake/VantrellDeploy.cmake
    DESTINATION lib/cmake/Vantrell)
endif()

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  return()
endif()

# The menu entry and its icon, where desktops look for them.
install(FILES ${PROJECT_SOURCE_DIR}/dist/vantrell.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/dist/vantrell.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_PACKAGE_NAME vantrell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vantrell developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "gathers the shared libraries a running Qt application loads")
set(CPACK_PACKAGE_DESCRIPTION
  "Vantrell runs or finds a Qt application, lists every module the live
process has loaded, sorts them into the Qt installation's libraries, its
plugins, the system's own libraries and others, and copies the chosen ones
into a folder of the application's own, so that the application can be
deployed there.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vantrell developers <vantrell@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The shared libraries the program links (Qt 5, libX11, libXRes, the C and
# C++ run-times) come from dpkg-shlibdeps; Copy runs patchelf on the
# deployed files.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "patchelf")
include(CPack)
