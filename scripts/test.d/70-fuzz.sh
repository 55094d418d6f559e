# libFuzzer on both plug-ins, loaded as a host loads them: a bounded run of
# every fuzz target from its committed seed corpus. Any finding (crash,
# sanitizer report, write outside the stretch the plug-in was asked to
# render, leak) fails the step; the input is kept in build/fuzz/artifacts.
# Longer runs: fuzz/README.md.
source "$(dirname "$0")/../lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${PINWORKS_FUZZ_SECONDS:-60}
build_preset fuzz || exit 1
status=0
for target in wavebank_fuzz beatdelay_fuzz; do
  bash "$root/fuzz/run.sh" "$target" "$seconds" || status=1
done
exit $status
