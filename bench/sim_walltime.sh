#!/usr/bin/env bash
# The wall time of a whole firmware update on the virtual board at time scale 1, against its
# floor: the waits the run asks for (PMU exchanges, the wait for the controller's USB serial
# port after the ECP power) plus the download's own floor (every byte at 10 bits per baud and
# the controller's answer latency per line). Target: ratio at most 1.05.
# Usage: bench/sim_walltime.sh [build dir] [runs]   (default: build/release, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${2:-3}"
sim="$build/tools/kxpmu_sim"
if [[ ! -x "$sim" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target kxpmu_sim >/dev/null
  sim=build/release/tools/kxpmu_sim
fi

for ((i = 1; i <= runs; i++)); do
  out=$("$sim" --line-speed --latency-ms 1 examples/kxpmu_fw.hex /dev/ttyUSB4 115200)
  status=$(sed -n 's/^exit status *//p' <<<"$out")
  waits=$(sed -n 's/^waits asked *\([0-9.]*\) s.*/\1/p' <<<"$out")
  download=$(sed -n 's/^download floor *\([0-9.]*\) s.*/\1/p' <<<"$out")
  elapsed=$(sed -n 's/^elapsed *\([0-9.]*\) s.*/\1/p' <<<"$out")
  if [[ "$status" != 0 || -z "$waits" || -z "$download" || -z "$elapsed" ]]; then
    echo "run $i failed:"; echo "$out" | tail -25; exit 1
  fi
  awk -v i="$i" -v w="$waits" -v d="$download" -v e="$elapsed" 'BEGIN {
    floor = w + d
    printf "run %d: wall %.3f s, floor %.3f s (waits %.3f s + download %.3f s), ratio %.4f\n",
           i, e, floor, w, d, e / floor }'
done
