# Linux x86_64 under AddressSanitizer (with LeakSanitizer) and UBSan: both
# plug-ins, the host library, the host program and the whole suite.
# The first finding of any sanitizer fails the test that ran into it.
source "$(dirname "$0")/../lib.sh"
export ASAN_OPTIONS=detect_leaks=1:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=report_objects=1
build_preset asan64 && test_preset asan64 -LE bridge
