# Shared part of win32.cmake and win64.cmake; those set
# PINWORKS_MINGW_TRIPLET, PINWORKS_WINE_ARCH and PINWORKS_TARGET_FLAGS first.
set(CMAKE_SYSTEM_NAME Windows)
if(PINWORKS_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${PINWORKS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PINWORKS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${PINWORKS_MINGW_TRIPLET}-windres)

set(CMAKE_C_FLAGS_INIT "${PINWORKS_TARGET_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PINWORKS_TARGET_FLAGS}")
# Every program and library carries its C and C++ runtimes inside: a host
# loads a plug-in on machines that have no mingw runtime DLLs, and the test
# programs run under Wine without a search path for them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(CMAKE_FIND_ROOT_PATH /usr/${PINWORKS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# CTest runs the test programs through Wine, in a prefix of their own inside
# the build tree (a prefix made for one architecture refuses the other).
cmake_path(SET pinworks_wine_run NORMALIZE "${CMAKE_CURRENT_LIST_DIR}/../../scripts/wine-run.sh")
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${pinworks_wine_run}
    ${PINWORKS_WINE_ARCH}
    ${CMAKE_BINARY_DIR}/wineprefix)
