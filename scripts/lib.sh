# Helpers shared by the test steps.
build_preset() {  # build_preset <preset>: configure (once) and build
  local preset=$1
  cmake --preset "$preset" -G Ninja >/dev/null
  cmake --build --preset "$preset" -j "${PINWORKS_JOBS:-2}" --target all pinworks-tests
}
test_preset() {  # test_preset <preset> [ctest options...]
  local preset=$1
  shift
  ctest --preset "$preset" -j "${PINWORKS_JOBS:-2}" --timeout 300 "$@"
}
