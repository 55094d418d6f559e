#!/usr/bin/env bash
# Builds what we ship, into dist/:
#
#   dist/pinworks_<version>-1_amd64.deb          everything, installed under /usr:
#                                                modhost, its manual and completion,
#                                                the Windows bridges, the plug-ins of
#                                                all four platforms, their LV2
#                                                bundles, the headers
#   dist/pinworks-<version>-windows-i686.zip     the Windows plug-ins, the user
#   dist/pinworks-<version>-windows-x86_64.zip   guides and their checksums
#
# Uses the Release trees of the presets (build/<preset>, the test command's
# own), building what is missing. The binaries are stripped of debugging
# symbols; the plug-ins' exports are untouched, and each DLL is checked once
# more after stripping: exactly the interface's exports, imports from
# system DLLs only. This script runs no tests: `bash scripts/test.sh` does
# (scripts/test.d/85-install.sh checks the package).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
jobs=${PINWORKS_JOBS:-$(nproc)}
version=$(sed -n 's/^project(pinworks VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n $version ]] || { echo "package: no version in CMakeLists.txt" >&2; exit 1; }
revision=1

# preset  components        targets
trees=(
  "linux64 all              all"
  "linux32 plugins          wavebank beatdelay"
  "win32   plugins,bridge   wavebank beatdelay modhost-bridge"
  "win64   plugins,bridge   wavebank beatdelay modhost-bridge"
)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stage=$work/pinworks
for tree in "${trees[@]}"; do
  read -r preset components targets <<<"$tree"
  echo "==== $preset ($components)" >&2
  cmake --preset "$preset" -G Ninja >/dev/null
  # shellcheck disable=SC2086
  cmake --build --preset "$preset" -j "$jobs" --target $targets
  if [[ $components == all ]]; then
    DESTDIR=$stage cmake --install "build/$preset" --prefix /usr >/dev/null
  else
    for component in ${components//,/ }; do
      DESTDIR=$stage cmake --install "build/$preset" --prefix /usr --component "$component" >/dev/null
    done
  fi
done

# Stripped binaries; the DLLs checked again afterwards. Stripping takes the
# plug-ins' hidden instruction-set hook with it (a local symbol), so
# `modhost bench --isa` measures the build trees' plug-ins, not the
# packaged ones; lintian rightly refuses a shipped library with a symbol
# table.
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$stage/usr/bin/modhost" \
  "$stage"/usr/lib/pinworks/linux-*/*.so "$stage/usr/lib/pinworks/pinworks-lv2.so"
# The LV2 bundles hold a copy of the module and its digest: made again by
# the staged modhost from the stripped files, as a user would make them.
for bundle in "$stage"/usr/lib/lv2/pinworks-*.lv2; do
  module=$(basename "$bundle" .lv2)
  module=${module#pinworks-}
  "$stage/usr/bin/modhost" lv2 "$stage/usr/lib/pinworks/linux-x86_64/lib$module.so" -o "$bundle" --overwrite >/dev/null
done
for platform in windows-i686 windows-x86_64; do
  case $platform in
    windows-i686) triplet=i686-w64-mingw32 format=pei-i386 ;;
    windows-x86_64) triplet=x86_64-w64-mingw32 format=pei-x86-64 ;;
  esac
  for file in "$stage/usr/lib/pinworks/$platform"/*.dll "$stage"/usr/libexec/pinworks/*.exe; do
    [[ $(objdump -f "$file" 2>/dev/null) == *"$format"* ]] || continue
    "$triplet-strip" --strip-unneeded "$file"
  done
  for plugin in wavebank beatdelay; do
    case $plugin in
      wavebank) exports=getModuleProperties,makeModule ;;
      beatdelay) exports=main ;;
    esac
    cmake -DOBJDUMP="$triplet-objdump" -DDLL="$stage/usr/lib/pinworks/$platform/$plugin.dll" -DFORMAT="$format" \
      -DEXPORTS="$exports" -DSYSTEM_DLLS=KERNEL32.dll,msvcrt.dll -P tests/windows/check_dll_tables.cmake
  done
done

# What Debian asks of every package's documentation.
doc=$stage/usr/share/doc/pinworks
gzip -9n "$stage/usr/share/man/man1/modhost.1"
cp packaging/debian/copyright "$doc/copyright"
gzip -9n -c packaging/debian/changelog >"$doc/changelog.Debian.gz"
# Only regular files are shipped 0644 (0755 for programs); directories 0755.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage/usr/bin/modhost"

# The dependencies of the one Linux program; the plug-ins need no library
# but the C and C++ runtimes, and the i686 ones are loaded by 32-bit hosts
# only, so they add none.
mkdir -p "$work/shlibs/debian" "$stage/DEBIAN"
printf 'Source: pinworks\n\nPackage: pinworks\nArchitecture: amd64\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$stage/usr/bin/modhost" \
  "$stage"/usr/lib/pinworks/linux-x86_64/*.so | sed -n 's/^shlibs:Depends=//p')
installed_size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version-$revision/" -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
  packaging/debian/control.in >"$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

rm -rf dist
mkdir -p dist
deb=dist/pinworks_${version}-${revision}_amd64.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "==== $deb" >&2

# The Windows archives: what a user of another host on Windows needs.
for platform in windows-i686 windows-x86_64; do
  name=pinworks-$version-$platform
  mkdir -p "$work/$name"
  cp "$stage/usr/lib/pinworks/$platform"/*.dll "$work/$name/"
  cp docs/modules/wavebank.md docs/modules/beatdelay.md packaging/windows/INSTALL.txt "$work/$name/"
  (cd "$work/$name" && sha256sum -- * >SHA256SUMS)
  (cd "$work" && zip -q -r -X "$root/dist/$name.zip" "$name")
  echo "==== dist/$name.zip" >&2
done
