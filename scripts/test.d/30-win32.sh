# Windows i686 (mingw-w64): build everything, run the suite under Wine.
source "$(dirname "$0")/../lib.sh"
build_preset win32 && test_preset win32
