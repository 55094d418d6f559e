#!/usr/bin/env bash
# Builds every target and runs every test: the README's test command.
# Each step is a script in scripts/test.d, run in name order and timed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
export PINWORKS_JOBS=${PINWORKS_JOBS:-$(nproc)}
summary=()
status=0
for step in scripts/test.d/*.sh; do
  name=$(basename "$step" .sh)
  echo "==== $name" >&2
  t0=$(date +%s)
  if bash "$step"; then result=ok; else result=FAILED; status=1; fi
  t1=$(date +%s)
  summary+=("$(printf '%-28s %-7s %5ss' "$name" "$result" $((t1 - t0)))")
  [[ $result == ok ]] || break
done
echo "==== summary" >&2
printf '%s\n' "${summary[@]}" >&2
exit $status
