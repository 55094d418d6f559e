# Linux x86_64: build everything, run the suite.
source "$(dirname "$0")/../lib.sh"
build_preset linux64 && test_preset linux64 -LE bridge
