# Windows x86_64 (mingw-w64): build everything, run the suite under Wine.
source "$(dirname "$0")/../lib.sh"
build_preset win64 && test_preset win64
