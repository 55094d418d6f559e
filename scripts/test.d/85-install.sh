# What a user installs: `cmake --install` into a scratch DESTDIR, used from
# outside the source tree with the build trees moved away (so nothing can
# reach back into them); a C host built against the installed headers
# through pkg-config and through find_package; then the Debian package of
# scripts/package.sh, inspected, checked by lintian, installed into and
# purged from a scratch root. After the steps that built the four trees.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
scratch=$(mktemp -d)
away=$root/build.away-$$
restore() {
  [[ -d $away ]] && mv "$away" "$root/build"
  rm -rf "$scratch"
}
trap restore EXIT
fail() {
  echo "install: $*" >&2
  exit 1
}

# The whole Linux x86_64 tree, and what the other trees add to a prefix.
dest=$scratch/dest
DESTDIR=$dest cmake --install build/linux64 --prefix /usr >/dev/null
for preset in linux32 win32 win64; do
  DESTDIR=$dest cmake --install "build/$preset" --prefix /usr --component plugins >/dev/null
done
for preset in win32 win64; do
  DESTDIR=$dest cmake --install "build/$preset" --prefix /usr --component bridge >/dev/null
done
echo "install: installed into a scratch DESTDIR:" >&2
(cd "$dest" && find . -type f | sort | sed 's|^\./|  /|') >&2
outside=$(find "$dest" -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z $outside ]] || fail "files outside the prefix: $outside"

usr=$dest/usr
plugins=$usr/lib/pinworks
mv "$root/build" "$away"
(
  cd "$scratch"
  export PATH=$usr/bin:$PATH
  modhost --version | tee "$scratch/version" >&2
  grep -q "^modhost [0-9]" "$scratch/version" || fail "--version does not name the version"
  modhost info "$plugins/linux-x86_64/libwavebank.so" >/dev/null
  modhost render "$plugins/linux-x86_64/libwavebank.so" -o "$scratch/take.wav" --seconds 0.2 2>/dev/null
  [[ -s $scratch/take.wav ]] || fail "render wrote nothing"
  for plugin in libwavebank.so libbeatdelay.so; do
    modhost validate "$plugins/linux-x86_64/$plugin" >/dev/null
  done
  # A DLL through the installed bridge, found beside the installed program.
  modhost info "$plugins/windows-x86_64/beatdelay.dll" | grep -F "$usr/libexec/pinworks/modhost-bridge64.exe" >/dev/null ||
    fail "info of a DLL does not name the installed bridge"
  modhost validate "$plugins/windows-x86_64/beatdelay.dll" >/dev/null
  # The installed LV2 bundles, as a host finds them; and a bundle made by the
  # installed modhost with the installed wrapper.
  LV2_PATH=$usr/lib/lv2 lv2info https://www.pinworks.example/lv2/wavebank | grep -q "Kestrin Vorstel SE" ||
    fail "lv2info does not find the installed wavebank bundle"
  modhost lv2 "$plugins/linux-x86_64/libbeatdelay.so" -o "$scratch/made.lv2" >/dev/null
  LV2_PATH=$scratch/made.lv2 lv2_validate "$scratch/made.lv2"/*.ttl >/dev/null 2>&1 ||
    fail "lv2_validate refuses the bundle the installed modhost made"
  man -l "$usr/share/man/man1/modhost.1" 2>/dev/null | grep -q "validate" || fail "the manual page does not read"
  # The completion, sourced as bash-completion would.
  offered=$(bash -c 'source "$1"; COMP_WORDS=(modhost v); COMP_CWORD=1; _modhost; printf "%s\n" "${COMPREPLY[@]}"' \
    _ "$usr/share/bash-completion/completions/modhost")
  [[ $offered == validate ]] || fail "completion of 'modhost v' offers '$offered'"
  offered=$(bash -c 'source "$1"; COMP_WORDS=(modhost render "$2" --pin Wa); COMP_CWORD=4; _modhost
    printf "%s\n" "${COMPREPLY[@]}"' _ "$usr/share/bash-completion/completions/modhost" \
    "$plugins/linux-x86_64/libwavebank.so")
  [[ $offered == Wave= ]] || fail "completion of '--pin Wa' offers '$offered'"

  # A C host against the installed headers, both ways a build finds them.
  cc $(PKG_CONFIG_PATH=$usr/share/pkgconfig pkg-config --cflags pinworks) -std=c11 -Wall -Wextra -Werror \
    -o "$scratch/c_host" "$root/tests/install/c_host/host.c" -ldl -lm
  "$scratch/c_host" "$plugins/linux-x86_64/libwavebank.so"
  cmake -S "$root/tests/install/c_host" -B "$scratch/c_host_build" -G Ninja -DCMAKE_PREFIX_PATH="$usr" >/dev/null
  cmake --build "$scratch/c_host_build" >/dev/null
  "$scratch/c_host_build/c_host" "$plugins/linux-x86_64/libwavebank.so"
)
mv "$away" "$root/build"

# The Debian package.
bash scripts/package.sh
deb=$(ls dist/pinworks_*_amd64.deb)
echo "install: $deb, $(du -k "$deb" | cut -f1) KiB" >&2
dpkg-deb -f "$deb" Depends Suggests Installed-Size >&2
dpkg-deb -c "$deb" >"$scratch/contents"
if awk '{print $6}' "$scratch/contents" | grep -v -E '^\./(usr/.*)?$'; then fail "files outside /usr in $deb"; fi
mkdir "$scratch/unpacked"
dpkg-deb -x "$deb" "$scratch/unpacked"
if grep -r -l -F -e "$root" -e "$HOME" "$scratch/unpacked"; then fail "build machine paths inside $deb"; fi
lintian --fail-on error --tag-display-limit 0 "$deb" | tee "$scratch/lintian" >&2 || fail "lintian reports errors"

# Installed into a scratch root and purged from it: nothing left behind.
scroot=$scratch/root
mkdir -p "$scroot/var/lib/dpkg/info" "$scroot/var/lib/dpkg/updates"
touch "$scroot/var/lib/dpkg/status" "$scroot/var/lib/dpkg/available"
# The scratch root has none of the dependencies: dpkg's complaint about them
# is expected and kept in a log, shown when something else goes wrong.
dpkg --root="$scroot" --force-depends --force-not-root -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
  fail "dpkg -i failed: $(cat "$scratch/dpkg.log")"
[[ -x $scroot/usr/bin/modhost ]] || fail "the package installed no modhost"
# The packaged bundles were made again from the stripped modules: a host
# instantiates and runs them.
for module in wavebank beatdelay; do
  LV2_PATH=$scroot/usr/lib/lv2 lv2bench -b 256 -n 25600 "https://www.pinworks.example/lv2/$module" 2>&1 |
    grep -q -E "^[0-9.]+ https://www.pinworks.example/lv2/$module\$" || fail "the packaged $module bundle does not run"
done
dpkg --root="$scroot" --purge pinworks >>"$scratch/dpkg.log" 2>&1 || fail "dpkg --purge failed: $(cat "$scratch/dpkg.log")"
left=$(cd "$scroot" && find . -mindepth 1 ! -path './var/lib/dpkg' ! -path './var/lib/dpkg/*' ! -path './var/lib' ! -path './var')
[[ -z $left ]] || fail "purging left: $left"
echo "install: package installed and purged cleanly" >&2
