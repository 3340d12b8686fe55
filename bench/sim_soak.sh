#!/usr/bin/env bash
# The main job's nominal run, again and again: kxpmu_sim flashing the sample firmware at time
# scale 1, first N times natively (release build), then M times under valgrind (debug build,
# memcheck; any error fails the run). Every run must end with exit status 0, the end
# acknowledged and no valgrind error; the first that does not stops the soak and is shown.
# Usage: bench/sim_soak.sh [native runs] [valgrind runs]   (default 200 and 3)
set -euo pipefail
cd "$(dirname "$0")/.."
native="${1:-200}"
under_valgrind="${2:-3}"
scripts/install-deps --valgrind
# Quiet builds that show their output when they fail.
build() {
  local out
  if ! out=$(cmake --preset "$1" 2>&1 && cmake --build --preset "$1" -j2 --target kxpmu_sim 2>&1); then
    echo "$out" >&2
    exit 1
  fi
}
build release
build ci

nominal=(examples/kxpmu_fw.hex /dev/ttyUSB4 115200)
log="$(mktemp)"
trap 'rm -f "$log"' EXIT

# Runs the command, checks its summary; the run's wall time in seconds on success.
run_once() {
  local start end
  start=$(date +%s.%N)
  if ! "$@" >"$log" 2>&1 || ! grep -q '^end acknowledged  yes$' "$log" ||
     ! grep -q '^exit status       0$' "$log"; then
    { echo "FAILED after $passed runs: $*"; grep -av '^DOWNLOAD' "$log" | tail -30; } >&2
    exit 1
  fi
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f", e - s }'
}

summarise() {  # label, then the times
  local label="$1"; shift
  printf '%s\n' "$@" | sort -n | awk -v label="$label" '
    { t[NR] = $1; sum += $1 }
    END { printf "%s: %d runs, all passed; wall time min %.3f s, median %.3f s, max %.3f s, mean %.3f s\n",
                 label, NR, t[1], t[int((NR + 1) / 2)], t[NR], sum / NR }'
}

passed=0
times=()
for ((i = 1; i <= native; i++)); do
  times+=("$(run_once build/release/tools/kxpmu_sim "${nominal[@]}")")
  passed=$i
done
((native == 0)) || summarise "native (release)" "${times[@]}"

passed=0
times=()
for ((i = 1; i <= under_valgrind; i++)); do
  times+=("$(run_once valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
    build/ci/tools/kxpmu_sim "${nominal[@]}")")
  passed=$i
done
((under_valgrind == 0)) || summarise "valgrind (debug)" "${times[@]}"
