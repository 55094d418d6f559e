#!/usr/bin/env bash
# wine-run.sh <win32|win64> <prefix-dir> <program.exe> [arguments...]
#
# Runs a Windows test program under Wine: CTest's cross-compiling emulator
# for the win32 and win64 build trees. Each build tree has a Wine prefix of
# its own, made on first use: a prefix first created for 32-bit programs
# refuses 64-bit ones, and the user's ~/.wine stays untouched. No display is
# needed, no dialog is shown, and Wine's own messages stay out of the test
# output (the prefix creation log goes to <prefix-dir>.log). The program's
# exit status is this script's.
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: wine-run.sh <win32|win64> <prefix-dir> <program> [args...]" >&2; exit 2; }
arch=$1 prefix=$2
shift 2
case $arch in win32|win64) ;; *) echo "wine-run.sh: unknown architecture '$arch'" >&2; exit 2 ;; esac

export WINEARCH=$arch WINEPREFIX=$prefix
export WINEDEBUG=-all
# No Mono or Gecko installer on prefix creation, no crash dialog, no menu
# entries in the user's desktop, no window.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

if [[ ! -f $prefix/.ready ]]; then
  mkdir -p "$(dirname "$prefix")"
  # CTest starts several programs at once; one of them makes the prefix
  # while the others wait for it.
  exec 9>"$prefix.lock"
  flock 9
  if [[ ! -f $prefix/.ready ]]; then
    rm -rf "$prefix"
    if ! { wineboot --init && wineserver --wait; } >"$prefix.log" 2>&1 </dev/null; then
      echo "wine-run.sh: cannot create the Wine prefix $prefix (see $prefix.log)" >&2
      exit 1
    fi
    touch "$prefix/.ready"
  fi
  flock -u 9
  exec 9>&-
fi

exec wine "$@"
