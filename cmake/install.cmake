# What `cmake --install` puts in place, and the Debian package built from it
# with `cpack -G DEB` (scripts/package does both).
include(GNUInstallDirs)

install(TARGETS vantrell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vantrell-deploy)
  install(TARGETS vantrell-deploy RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
set(CPACK_PACKAGE_VERSION 0.1.0)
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
