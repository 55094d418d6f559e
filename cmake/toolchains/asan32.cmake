# Linux i386 (SSE2 arithmetic, as linux32.cmake), clang with
# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer on
# every target; the i386 runtimes come with libclang-rt-14-dev.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PINWORKS_SANITIZE address,undefined)
set(PINWORKS_TARGET_FLAGS "-m32 -msse2 -mfpmath=sse")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/clang-sanitizers.cmake)
