#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`: clang-14, ASan, UBSan), makes
# their seeds and runs each for a bounded time:
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# SECONDS per target (default 60); TARGETs by name (scenario_walk, ...;
# default all). TARNWELL_FUZZ_PARALLEL targets run at a time (default 1, at
# most the number of cores). Prints per target the executions, the coverage
# of the final stats line and the crashes; exits non-zero on any crash.
# Corpora grow in build/fuzz/corpus/<target>, crash inputs land in
# build/fuzz/artifacts/<target>/, logs in build/fuzz/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if [[ $# -gt 0 ]]; then shift; fi
all=(scenario_walk save_rewrite block_marker stream_scan entry_header package_archive
     config_records synchronise_save worker_messages manifest)
targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then targets=("${all[@]}"); fi
for t in "${targets[@]}"; do
  if [[ ! " ${all[*]} " == *" $t "* ]]; then
    echo "fuzz.sh: unknown target '$t' (known: ${all[*]})" >&2
    exit 2
  fi
done

jobs=${TARNWELL_JOBS:-2}
parallel=${TARNWELL_FUZZ_PARALLEL:-1}
cores=$(nproc)
if (( parallel > cores )); then parallel=$cores; fi
if (( parallel < 1 )); then parallel=1; fi

scripts/install-deps.sh --fuzz

build=build/fuzz
echo "== fuzz build (clang-14, ASan + UBSan + libFuzzer)" >&2
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target fuzz_all

echo "== seeds" >&2
fuzz/make-seeds.sh "$build" "$build/seeds"

# The per-save target writes its files under TMPDIR; a memory-backed folder
# keeps its flushes off the shared disk.
scratch=$(mktemp -d "${TARNWELL_FUZZ_TMP:-$( [[ -w /dev/shm ]] && echo /dev/shm || echo /tmp)}/tarnwell-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

run_target() {
  local t=$1
  local corpus="$build/corpus/$t" artifacts="$build/artifacts/$t" log="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  local status=0
  TMPDIR="$scratch" "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -timeout=30 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$build/seeds/$t" >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

echo "== fuzzing ${targets[*]} for ${seconds}s each, $parallel at a time" >&2
running=0
for t in "${targets[@]}"; do
  rm -f "$build/artifacts/$t"/crash-* "$build/artifacts/$t"/leak-* \
        "$build/artifacts/$t"/timeout-* "$build/artifacts/$t"/oom-* 2>/dev/null || true
  run_target "$t" &
  running=$((running + 1))
  if (( running >= parallel )); then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
printf '%-18s %12s %8s %8s %8s\n' target executions seconds cov crashes
for t in "${targets[@]}"; do
  log="$build/logs/$t.log"
  status=$(cat "$log.status" 2>/dev/null || echo 1)
  # A log without these lines (a target that did not start) shows "-"; its
  # status fails it below, after the whole table.
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | awk '{print $2}' || true)
  crashes=$(find "$build/artifacts/$t" -type f \( -name 'crash-*' -o -name 'leak-*' \
              -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if [[ "$status" != 0 && "$crashes" == 0 ]]; then crashes="?"; fi
  printf '%-18s %12s %8s %8s %8s\n' "$t" "${execs:--}" "$seconds" "${cov:--}" "$crashes"
  if [[ "$status" != 0 || "$crashes" != 0 ]]; then
    failed=1
    echo "   $t failed (exit $status); log: $log" >&2
    grep -E 'ERROR|property does not hold|SUMMARY' "$log" | head -5 | sed 's/^/   /' >&2 || true
  fi
done
exit "$failed"
