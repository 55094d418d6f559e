# modhost (linux64) on the Windows builds' DLLs through its Wine bridges:
# after the win32 and win64 steps, which built the DLLs and the bridges.
source "$(dirname "$0")/../lib.sh"
ctest --preset linux64 -j "${PINWORKS_JOBS:-2}" --timeout 600 -L bridge
