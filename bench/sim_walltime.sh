#!/usr/bin/env bash
# The wall time of a whole firmware update on the virtual board at time scale 1, against its
# floor: the waits the run asks for (PMU exchanges, the wait for the controller's USB serial
# port after the ECP power) plus the download's own floor (every byte at 10 bits per baud and
# the controller's answer latency per line). After each run, a trivial loop makes the same
# sleeps and pty round trips on this machine (bench/platform_floor): the ratio to that platform
# floor leaves out what a shared machine adds to every sleep. Target: at most 1.05 to the
# platform floor.
# Usage: bench/sim_walltime.sh [build dir] [runs]   (default: build/release, 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
runs="${2:-3}"
sim="$build/tools/kxpmu_sim"
platform="$build/bench/platform_floor"
if [[ ! -x "$sim" || ! -x "$platform" ]]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j2 --target kxpmu_sim platform_floor >/dev/null
  sim=build/release/tools/kxpmu_sim
  platform=build/release/bench/platform_floor
fi

for ((i = 1; i <= runs; i++)); do
  out=$("$sim" --line-speed --latency-ms 1 examples/kxpmu_fw.hex /dev/ttyUSB4 115200)
  status=$(sed -n 's/^exit status *//p' <<<"$out")
  waits=$(sed -n 's/^waits asked *\([0-9.]*\) s.*/\1/p' <<<"$out")
  download=$(sed -n 's/^download floor *\([0-9.]*\) s.*/\1/p' <<<"$out")
  elapsed=$(sed -n 's/^elapsed *\([0-9.]*\) s.*/\1/p' <<<"$out")
  read -r wire_bytes answers <<<"$(sed -n 's/^download floor .*(\([0-9]*\) bytes at .*, \([0-9]*\) answers.*/\1 \2/p' <<<"$out")"
  if [[ "$status" != 0 || -z "$waits" || -z "$download" || -z "$elapsed" ]]; then
    echo "run $i failed:"; echo "$out" | tail -25; exit 1
  fi
  plat=$("$platform" examples/kxpmu_fw.hex 115200 1 "$wire_bytes" "$answers" "$waits")
  awk -v i="$i" -v w="$waits" -v d="$download" -v e="$elapsed" -v p="$plat" 'BEGIN {
    floor = w + d
    printf "run %d: wall %.3f s, floor %.3f s (waits %.3f s + download %.3f s), ratio %.4f; " \
           "platform floor %.3f s, ratio %.4f\n", i, e, floor, w, d, e / floor, p, e / p }'
done
