#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, and
# nothing when everything is already there. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build git pkg-config
  g++-multilib                      # the Linux i386 target
  googletest libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev          # sanitizers and fuzzing
  valgrind binutils clang-format
  libelf-dev libelf-dev:i386        # the host library lists a plug-in's exports
  libcli11-dev nlohmann-json3-dev libsndfile1-dev libsndfile1-dev:i386
  gnuplot-nox
  jackd2 libjack-jackd2-dev libjack-jackd2-dev:i386  # modhost play (a JACK client) and its tests
  libfftw3-dev libfftw3-dev:i386    # modhost demo: harmonic spectra and the spectrogram
  libsamplerate0-dev libsamplerate0-dev:i386  # modhost render --input --resample
  libportsmf-dev libportsmf-dev:i386          # modhost render --midi (Standard MIDI Files)
  mingw-w64 wine wine32:i386 wine64 # the Windows targets, tested under Wine
  help2man                          # modhost's manual page, written from its --help-all
  dpkg-dev lintian man-db zip bash-completion  # the Debian package and release archives, checked
  lv2-dev sordi                     # LV2 bundles: the wrapper's headers; lv2_validate (with sordi)
  lilv-utils liblilv-dev            # lv2info, lv2ls, lv2bench, lv2apply; the tests' own lilv host
  jalv blop-lv2                     # a console LV2 host and a peer oscillator, for the LV2 tests
  ardour                            # Ardour 7 headless (ardour7-lua), for the LV2 tests
)

need_i386=0
for p in "${packages[@]}"; do [[ $p == *:i386 ]] && need_i386=1; done
if [[ $need_i386 == 1 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  missing_forced=1  # the package lists must be read again for i386
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [[ ${#missing[@]} -gt 0 || ${missing_forced:-0} == 1 ]]; then
  echo "deps: installing ${missing[*]}" >&2
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
