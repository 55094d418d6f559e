# Valgrind memcheck over "modhost validate" on both plug-ins, in the
# x86_64 tree that 10-linux64 has built: no memory error and no definite or
# indirect leak in the host program, the plug-ins, or any of the child
# processes in which the validator runs its checks (each child is checked
# as it exits; an error there fails that check, and so the validation).
#
# heap.cycles is left out: its thousand lives would need more than the
# check's time limit under valgrind; memcheck's leak check covers it.
# The seed is fixed so that a finding can be reproduced.
source "$(dirname "$0")/../lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/linux64/bin
[[ -x $bin/modhost ]] || build_preset linux64 || exit 1
status=0
for plugin in wavebank beatdelay; do
  log=$root/build/linux64/memcheck-$plugin.log
  t0=$(date +%s)
  if valgrind --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --show-leak-kinds=definite,indirect --trace-children=yes --track-origins=yes \
       "$bin/modhost" validate --seed 1 --only '^(?!heap\.cycles$)' "$bin/lib$plugin.so" >"$log" 2>&1; then
    result=clean
  else
    result=FAILED
    status=1
    grep -E '^==[0-9]+== |failed|crashed' "$log" | head -80 >&2
  fi
  echo "memcheck: lib$plugin.so: $result in $(($(date +%s) - t0)) s ($(grep -c 'ERROR SUMMARY' "$log") processes; log $log)" >&2
done
exit $status
