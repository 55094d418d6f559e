# What `cmake --install <tree> [--prefix P]` puts where. The components are
# plugins, host (the program, its manual and completion), bridge, interface
# (headers, pkg-config and CMake files) and doc; without --component, all.
# One prefix holds all four platforms: install one Linux tree whole and take
# only `--component plugins` (and, from the Windows trees, `bridge`) from
# the others, as scripts/package.sh does.
#
#   bin/modhost                                   the host program (Linux trees)
#   libexec/pinworks/modhost-bridge{32,64}.exe    its Windows bridges (Windows trees)
#   lib/pinworks/<platform>/                      the plug-ins of that platform
#   lib/pinworks/pinworks-lv2.so                  the LV2 wrapper `modhost lv2` puts in a bundle
#   lib/lv2/pinworks-{wavebank,beatdelay}.lv2/    our modules' LV2 bundles (component lv2)
#   include/pinworks/                             the interface headers, with
#   share/pkgconfig/pinworks.pc                     pkg-config and CMake files for
#   share/cmake/pinworks/                           hosts written against them
#   share/doc/pinworks/                           the user guides
#   share/man/man1/modhost.1                      generated from modhost's help
#   share/bash-completion/completions/modhost     generated from modhost's commands
#
# The plug-ins go into one folder per platform, not into the system's
# library folder: a host loads them by path and never links them, a 32-bit
# host needs the 32-bit file, and the Windows DLLs are files that modhost
# runs through its bridge. One folder for each keeps all four builds under
# one prefix, each named for the host that can load it.
include(GNUInstallDirs)

if(WIN32)
  set(platform_os windows)
else()
  set(platform_os linux)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(platform_cpu x86_64)
else()
  set(platform_cpu i686)
endif()
set(PINWORKS_PLATFORM "${platform_os}-${platform_cpu}")
set(PINWORKS_PLUGIN_INSTALL_DIR "lib/pinworks/${PINWORKS_PLATFORM}")

install(TARGETS wavebank beatdelay LIBRARY DESTINATION ${PINWORKS_PLUGIN_INSTALL_DIR} COMPONENT plugins)

# Architecture-independent files: the same from every tree, so the trees
# may be installed in any order.
install(FILES
  ${PROJECT_SOURCE_DIR}/wavebank/frame/records.h
  ${PROJECT_SOURCE_DIR}/beatdelay/frame/legacy_records.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pinworks COMPONENT interface)
configure_file(${PROJECT_SOURCE_DIR}/cmake/install/pinworks.pc.in ${PROJECT_BINARY_DIR}/pinworks.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pinworks.pc DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/pkgconfig COMPONENT interface)
include(CMakePackageConfigHelpers)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pinworksConfigVersion.cmake
  COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
install(FILES
  ${PROJECT_SOURCE_DIR}/cmake/install/pinworksConfig.cmake
  ${PROJECT_BINARY_DIR}/pinworksConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/cmake/pinworks COMPONENT interface)
install(FILES
  ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/docs/binary-interface.md
  ${PROJECT_SOURCE_DIR}/docs/modhost.md
  ${PROJECT_SOURCE_DIR}/docs/modhost-play.md
  ${PROJECT_SOURCE_DIR}/docs/lv2.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/modules ${PROJECT_SOURCE_DIR}/docs/images
  DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)
