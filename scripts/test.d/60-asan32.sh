# Linux i386 (SSE2 arithmetic) under AddressSanitizer (with LeakSanitizer)
# and UBSan: both plug-ins, the host library and the whole suite. The host
# program is left out here to keep the step short; 50-asan64 covers it.
source "$(dirname "$0")/../lib.sh"
export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=report_objects=1
# The preset leaves the host program on; the cache keeps this answer when
# build_preset configures again.
cmake --preset asan32 -G Ninja -DPINWORKS_BUILD_HOST_PROGRAM=OFF >/dev/null
build_preset asan32 && test_preset asan32 -LE bridge
