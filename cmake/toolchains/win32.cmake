# Windows i686 with Debian's mingw-w64 cross compiler; tests run under Wine.
#
# The compiler is the win32-threads variant: nothing here uses threads, and
# that variant links its runtime statically without pulling in
# libwinpthread-1.dll. SSE2 arithmetic instead of x87, as on Linux i386:
# x87's extended precision would round intermediate results differently and
# break bit-exact output.
set(PINWORKS_MINGW_TRIPLET i686-w64-mingw32)
set(PINWORKS_WINE_ARCH win32)
set(PINWORKS_TARGET_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
