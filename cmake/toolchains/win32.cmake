# Windows i686 with Debian's mingw-w64 cross compiler; tests run under Wine.
#
# The compiler is the posix-threads variant: GCC 12's win32-threads variant
# has no std::mutex, which GoogleTest and the host library use. Linked with
# -static, its thread library goes into each file instead of staying a
# dependency on libwinpthread-1.dll (tests/windows checks the import tables).
# SSE2 arithmetic instead of x87, as on Linux i386:
# x87's extended precision would round intermediate results differently and
# break bit-exact output.
set(PINWORKS_MINGW_TRIPLET i686-w64-mingw32)
set(PINWORKS_WINE_ARCH win32)
set(PINWORKS_TARGET_FLAGS "-msse2 -mfpmath=sse")
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
