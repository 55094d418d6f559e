# Linux x86_64, clang, for the libFuzzer targets in fuzz/.
#
# Every translation unit, the plug-ins above all, carries the fuzzer's
# coverage instrumentation (fuzzer-no-link) besides AddressSanitizer and
# UndefinedBehaviorSanitizer: the fuzz targets load the real plug-in files,
# and libFuzzer can only steer by the code it sees. The fuzz executables add
# -fsanitize=fuzzer when they are linked (fuzz/CMakeLists.txt), which brings
# libFuzzer's main and its coverage callbacks, exported to the plug-ins.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PINWORKS_SANITIZE fuzzer-no-link,address,undefined)
set(PINWORKS_TARGET_FLAGS "")
include(${CMAKE_CURRENT_LIST_DIR}/clang-sanitizers.cmake)
