# Shared part of asan64.cmake, asan32.cmake and fuzz.cmake; those set
# PINWORKS_SANITIZE (the -fsanitize list for every translation unit) and
# PINWORKS_TARGET_FLAGS (-m32 ...) first.
#
# clang, because its sanitizers and libFuzzer ship with Debian's
# libclang-rt-14-dev for both x86_64 and i386.
#
# -fno-sanitize-recover=all: the first finding ends the program with an
# error, so a test cannot pass over undefined behaviour that was reported.
# float-cast-overflow is part of "undefined" in clang; it is named anyway,
# because a NaN or infinity that reaches a float-to-integer conversion is
# exactly what these builds must catch.
#
# vptr, the one check of "undefined" that needs type information, is off:
# the plug-in classes are built without it (-fno-rtti), test programs link
# them and GoogleTest's own classes together, and the check then reports
# every virtual call between the two halves.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)

set(pinworks_sanitizer_flags
    "-fsanitize=${PINWORKS_SANITIZE},float-cast-overflow -fno-sanitize=vptr -fno-sanitize-recover=all -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS_INIT "${PINWORKS_TARGET_FLAGS} ${pinworks_sanitizer_flags}")
set(CMAKE_CXX_FLAGS_INIT "${PINWORKS_TARGET_FLAGS} ${pinworks_sanitizer_flags}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${PINWORKS_TARGET_FLAGS} ${pinworks_sanitizer_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${PINWORKS_TARGET_FLAGS} ${pinworks_sanitizer_flags}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${PINWORKS_TARGET_FLAGS} ${pinworks_sanitizer_flags}")

# The sanitizer runtimes are linked into the executable only (clang's
# default), and a plug-in loaded into it finds them there. A plug-in built
# with sanitizers therefore has undefined __asan_*, __ubsan_* and
# __sanitizer_cov_* references by design; PluginLibrary.cmake drops its
# -Wl,--no-undefined for such builds. The ordinary builds keep the check.
set(PINWORKS_PLUGIN_ALLOW_UNDEFINED ON CACHE BOOL
    "Plug-ins may leave symbols to the executable (sanitizer runtimes)")
