#!/usr/bin/env bash
# fuzz/run.sh <target> [seconds] [extra libFuzzer options...]
#
# Runs one fuzz target of the fuzz preset's build tree from the committed
# seed corpus fuzz/corpus/<target>. New inputs go to build/fuzz/work/<target>
# (never into the committed seeds); a finding is saved in
# build/fuzz/artifacts/<target>/ and makes the script fail. Prints the
# executions, the seconds and libFuzzer's final coverage line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
seconds=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))
build=${PINWORKS_FUZZ_BUILD:-$root/build/fuzz}
work=$build/work/$target
artifacts=$build/artifacts/$target
mkdir -p "$work" "$artifacts"
log=$build/$target.log

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

t0=$(date +%s)
set +e
"$build/bin/$target" "$work" "$root/fuzz/corpus/$target" \
  -max_total_time="$seconds" -seed=1 -timeout=10 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$@" >"$log" 2>&1
rc=$?
set -e
t1=$(date +%s)

runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
final=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
# In -fork mode only the status lines count the executions.
[[ -n $runs ]] || runs=$(grep -o '^#[0-9]*' <<<"$final" | tr -d '#' || true)
echo "fuzz: $target: rc $rc, ${runs:-?} executions in $((t1 - t0)) s; last: $final" >&2
if [[ $rc -ne 0 ]]; then
  tail -60 "$log" >&2
  exit 1
fi
