#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-ins and modhost
# for Linux x86_64 and runs the showcase (validation of both plug-ins, the
# 32 waveforms, their spectra, a unison-and-sync example with its
# spectrogram, the tempo module's delay times) into demo-out/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
cmake --preset linux64 -G Ninja >/dev/null
cmake --build --preset linux64 -j "${PINWORKS_JOBS:-$(nproc)}" --target modhost wavebank beatdelay
build/linux64/bin/modhost demo "$@"
