# Windows x86_64 with Debian's mingw-w64 cross compiler; tests run under Wine.
# The posix-threads variant, linked statically: see win32.cmake.
set(PINWORKS_MINGW_TRIPLET x86_64-w64-mingw32)
set(PINWORKS_WINE_ARCH win64)
set(PINWORKS_TARGET_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
