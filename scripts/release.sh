#!/usr/bin/env bash
# Builds both plug-ins for every platform and collects them in release/:
#
#   release/linux-x86_64/libwavebank.so    release/windows-i686/wavebank.dll
#   release/linux-x86_64/libbeatdelay.so   release/windows-i686/beatdelay.dll
#   release/linux-i686/...                 release/windows-x86_64/...
#   release/INSTALL.txt                    release/SHA256SUMS
#
# The libraries are the Release builds of the presets (build/<preset>, the
# same trees as the test command's), stripped of their debugging symbols;
# their exports are untouched. Each Windows DLL is checked once more after
# stripping: exactly the interface's exports, imports from system DLLs only.
# This script runs no tests: `bash scripts/test.sh` does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
jobs=${PINWORKS_JOBS:-$(nproc)}

# preset   platform folder   strip program
targets=(
  "linux64 linux-x86_64   strip"
  "linux32 linux-i686     strip"
  "win32   windows-i686   i686-w64-mingw32-strip"
  "win64   windows-x86_64 x86_64-w64-mingw32-strip"
)

rm -rf release
mkdir -p release
for target in "${targets[@]}"; do
  read -r preset platform strip_program <<<"$target"
  echo "==== $preset -> release/$platform" >&2
  cmake --preset "$preset" -G Ninja >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target wavebank beatdelay
  mkdir -p "release/$platform"
  for plugin in wavebank beatdelay; do
    case $platform in
      linux-*) file=lib$plugin.so ;;
      windows-*) file=$plugin.dll ;;
    esac
    "$strip_program" --strip-unneeded -o "release/$platform/$file" "build/$preset/bin/$file"
    if [[ $platform == windows-* ]]; then
      case $plugin in
        wavebank) exports=getModuleProperties,makeModule ;;
        beatdelay) exports=main ;;
      esac
      case $platform in
        windows-i686) triplet=i686-w64-mingw32 format=pei-i386 ;;
        windows-x86_64) triplet=x86_64-w64-mingw32 format=pei-x86-64 ;;
      esac
      cmake -DOBJDUMP="$triplet-objdump" -DDLL="release/$platform/$file" -DFORMAT="$format" \
        -DEXPORTS="$exports" -DSYSTEM_DLLS=KERNEL32.dll,msvcrt.dll \
        -P tests/windows/check_dll_tables.cmake
    fi
  done
done

cat > release/INSTALL.txt <<'EOF'
Installing the wavebank and beatdelay plug-ins
==============================================

Each plug-in is one file; it needs no other file and no runtime library.

  wavebank   the oscillator "Kestrin Vorstel SE"
  beatdelay  the converter "Tessaly Quaverly Time"

1. Pick the folder that matches the HOST program, not the machine: a 32-bit
   host needs the 32-bit file even on 64-bit Windows or Linux.

     Windows, 32-bit host   windows-i686/wavebank.dll     windows-i686/beatdelay.dll
     Windows, 64-bit host   windows-x86_64/wavebank.dll   windows-x86_64/beatdelay.dll
     Linux, 32-bit host     linux-i686/libwavebank.so     linux-i686/libbeatdelay.so
     Linux, 64-bit host     linux-x86_64/libwavebank.so   linux-x86_64/libbeatdelay.so

   A file for the other architecture does not load: the host reports that
   it is not a valid library.

2. Quit the host, copy the files into the folder from which the host loads
   its plug-in modules (see its settings; keep the file names), and start
   the host again, or let it rescan that folder. Both modules then appear
   in its module list under the names above.

3. To uninstall, quit the host and delete the files.

The 32-bit files need a processor with SSE2. SHA256SUMS lists the checksum
of every file (sha256sum -c SHA256SUMS).
EOF

(cd release && find . -type f ! -name SHA256SUMS | sort | sed 's|^\./||' | xargs sha256sum > SHA256SUMS)
echo "==== release/" >&2
(cd release && find . -type f | sort | sed 's|^\./||') >&2
