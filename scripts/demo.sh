#!/usr/bin/env bash
# The main job: installs what is missing, builds the plug-ins and modhost
# for Linux x86_64 and runs the showcase (validation of both plug-ins, the
# 32 waveforms, their spectra, a unison-and-sync example with its
# spectrogram, the tempo module's delay times) into demo-out/, and the LV2
# bundles of both modules into demo-out/lv2/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
cmake --preset linux64 -G Ninja >/dev/null
cmake --build --preset linux64 -j "${PINWORKS_JOBS:-$(nproc)}" --target modhost wavebank beatdelay pinworks-lv2
build/linux64/bin/modhost demo "$@"
# The LV2 bundles, made as a user makes them, where the demo wrote.
out=demo-out
args=("$@")
for ((i = 0; i < ${#args[@]}; ++i)); do
  [[ ${args[i]} == --out ]] && out=${args[i + 1]:-$out}
  [[ ${args[i]} == --out=* ]] && out=${args[i]#--out=}
done
for module in wavebank beatdelay; do
  build/linux64/bin/modhost lv2 "build/linux64/bin/lib$module.so" -o "$out/lv2/pinworks-$module.lv2" --overwrite >/dev/null
done
echo "LV2 bundles in $out/lv2; for an LV2 host to find them:"
echo "  export LV2_PATH=$(cd "$out/lv2" && pwd):\${LV2_PATH:-/usr/lib/lv2:/usr/local/lib/lv2:\$HOME/.lv2}"
