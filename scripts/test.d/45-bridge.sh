# modhost (linux64) on the Windows builds' DLLs through its Wine bridges:
# after the win32 and win64 steps, which built the DLLs and the bridges.
#
# A case may take a second attempt: under load, Wine itself now and then
# fails to start a process ("ShellExecuteEx failed: Internal error", or a
# bridge process killed by a signal inside Wine's loader before the DLL is
# touched), which is the machine's state, not modhost's. A fault of modhost
# or of a DLL fails both attempts.
source "$(dirname "$0")/../lib.sh"
ctest --preset linux64 -j "${PINWORKS_JOBS:-2}" --timeout 600 -L bridge --repeat until-pass:2
