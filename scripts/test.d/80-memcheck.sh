# Valgrind memcheck over "modhost validate" on both plug-ins, in the
# x86_64 tree that 10-linux64 has built: no memory error and no definite or
# indirect leak, in the host program, the plug-ins and every child process
# the validator starts.
source "$(dirname "$0")/../lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
bin=$root/build/linux64/bin
[[ -x $bin/modhost ]] || build_preset linux64 || exit 1
status=0
for plugin in wavebank beatdelay; do
  echo "memcheck: modhost validate lib$plugin.so" >&2
  valgrind --quiet --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect --trace-children=yes --track-origins=yes \
    "$bin/modhost" validate "$bin/lib$plugin.so" >/dev/null || status=1
done
exit $status
