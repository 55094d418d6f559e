# Linux i386 (SSE2 arithmetic): build everything, run the suite.
source "$(dirname "$0")/../lib.sh"
build_preset linux32 && test_preset linux32 -LE bridge
