#!/usr/bin/env bash
# Installs what is missing, builds the optimised preset, runs the benchmarks
# (bench/, on demo data made in a temporary folder) and measures the peak
# memory of tarnwell-cli on the largest demo save. Prints one line per figure
# with its ratio and its target; docs/performance.md records the figures.
# Not part of scripts/test.sh: timings on a shared machine are noisy, so each
# benchmark is repeated (TARNWELL_BENCH_REPETITIONS, default 5) and medians
# are compared, with the repetitions of different benchmarks interleaved.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${TARNWELL_JOBS:-2}
reps=${TARNWELL_BENCH_REPETITIONS:-5}
build=build/linux-release

echo "== build (linux-release)" >&2
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target tarnwell-bench tarnwell-cli tarnwell-demo lwcodec

work=$(mktemp -d "$PWD/$build/tw-bench-run-XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "== benchmarks ($reps repetitions each; the data is made first)" >&2
(cd "$work" && "$OLDPWD/$build/bench/tarnwell-bench" \
  --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out=results.json --benchmark_out_format=json >&2)

# The figures whose targets hold on two cores, again on two cores of this
# machine when it has more (TARNWELL_BENCH_TWO_CORES, the cores for taskset;
# choose two that nothing else keeps busy).
two_cores=${TARNWELL_BENCH_TWO_CORES:-0,1}
two_core_results=""
if (( $(nproc) > 2 )); then
  echo "== the two-core figures again, on cores $two_cores (taskset)" >&2
  (cd "$work" && taskset -c "$two_cores" "$OLDPWD/$build/bench/tarnwell-bench" \
    --benchmark_filter='^(Save/(SynchroniseSave|CodecFloor)|Run/Fifty|Parallel/EncodeFifty/)' \
    --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out=results-two-cores.json --benchmark_out_format=json >&2)
  two_core_results="$work/results-two-cores.json"
fi

echo "== peak memory of tarnwell-cli sync on the largest demo save" >&2
"$build/tools/demo/tarnwell-demo" "$work/demo" >/dev/null
largest=$(ls -S "$work/demo/saves"/*.n14 "$work/demo/saves"/*.N14 2>/dev/null | head -n 1)
mkdir -p "$work/one"
cp "$largest" "$work/one/"
peak() {  # maximum resident set size in KiB of the command given
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" || true
  tail -n 1 "$work/rss"
}
rss_sync=()
rss_help=()
for _ in 1 2 3; do
  cp "$largest" "$work/one/"
  # In English, whatever the machine's locale: the line looked for below.
  rss_sync+=("$(LC_ALL=C.UTF-8 peak "$build/cli/tarnwell-cli" sync --yes --game "$work/demo/game" \
    --saves "$work/one" --codec "$build/codec/liblwcodec.so")")
  grep -q ': synchronised' "$work/stderr" || { cat "$work/stderr" >&2; echo "the save was not synchronised" >&2; exit 1; }
  rss_help+=("$(peak "$build/cli/tarnwell-cli" --help)")
done

echo "== peak memory of tarnwell-cli sync --jobs 2 over ten copies of that save, all processes" >&2
mkdir -p "$work/ten"
# Samples every process of the run every 2 ms: the sum of each process's own
# peak (VmHWM, an upper bound of the joint peak) and the largest sum of the
# resident sizes seen at one moment.
tree_peak() {
  python3 - "$@" <<'SAMPLER'
import os, subprocess, sys, time
def status(pid, key):
    try:
        for line in open(f"/proc/{pid}/status"):
            if line.startswith(key + ":"):
                return int(line.split()[1])
    except OSError:
        pass
    return None
def tree(pid):
    pids, todo = [], [pid]
    while todo:
        p = todo.pop()
        pids.append(p)
        try:
            for t in os.listdir(f"/proc/{p}/task"):
                todo += [int(c) for c in open(f"/proc/{p}/task/{t}/children").read().split()]
        except OSError:
            pass
    return pids
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
peaks, joint, seen = {}, 0, set()
while child.poll() is None:
    total = 0
    for p in tree(child.pid):
        hwm, rss = status(p, "VmHWM"), status(p, "VmRSS")
        if hwm is not None:
            peaks[p] = max(peaks.get(p, 0), hwm)
            total += rss or 0
            seen.add(p)
    joint = max(joint, total)
    time.sleep(0.002)
print(sum(peaks.values()), joint, len(seen))
SAMPLER
}
tree_sums=()
tree_joint=()
tree_processes=()
for _ in 1 2 3; do
  rm -rf "$work/ten"; mkdir -p "$work/ten"
  for i in 0 1 2 3 4 5 6 7 8 9; do cp "$largest" "$work/ten/COPY_$i.n14"; done
  read -r sum joint count < <(tree_peak "$build/cli/tarnwell-cli" sync --yes --jobs 2 \
    --game "$work/demo/game" --saves "$work/ten" --codec "$build/codec/liblwcodec.so")
  tree_sums+=("$sum"); tree_joint+=("$joint"); tree_processes+=("$count")
done

echo "== figures ($(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'))"
python3 - "$work/results.json" "$largest" "$work/demo/game" "${rss_sync[*]}" "${rss_help[*]}" \
  "${tree_sums[*]}" "${tree_joint[*]}" "${tree_processes[*]}" "$two_core_results" "$two_cores" <<'PY'
import json, os, statistics, struct, sys

(results, save_path, game, rss_sync, rss_help, tree_sums, tree_joint, tree_processes,
 two_core_results, two_cores) = sys.argv[1:11]

def read_medians(path):
    found = {}
    for b in json.load(open(path))["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        name = b["run_name"].split("/iterations:")[0].removesuffix("/real_time")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        found[name] = (b["real_time"] * scale, b["cpu_time"] * scale)  # milliseconds
    return found

medians = read_medians(results)
# The figures with two-core targets: from the pass pinned to two cores when
# there was one.
two = read_medians(two_core_results) if two_core_results else medians
on_two = f" (on cores {two_cores})" if two_core_results else ""

def line(what, ratio, target, strict=False, detail="", digits=2):
    ok = ratio < target if strict else ratio <= target
    rel = "<" if strict else "<="
    print(f"{what}: {ratio:.{digits}f}x (target {rel} {target:.{digits}f}x) "
          f"{'ok' if ok else 'MISSED'}{detail}")

real, cpu = 0, 1
memcpy = medians["Memcpy/DecodedSave"][cpu]
for name, label in (("WalkRewrite/PerSave", "scenario walk + save rewrite vs memcpy"),
                    ("WalkRewrite/Cached", "save rewrite (scenario walk cached) vs memcpy")):
    work = medians[name][cpu] - memcpy  # the copy-back is one memcpy
    line(label, work / memcpy, 2.0,
         detail=f"  [{work:.3f} ms = {medians[name][cpu]:.3f} ms timed less the "
                f"{memcpy:.3f} ms copy-back; memcpy {memcpy:.3f} ms; cpu time]")

floor = two["Save/CodecFloor"]
for name, label in (("Save/SynchroniseSave", "SynchroniseSave vs codec floor" + on_two),):
    s = two[name]
    line(label, s[real] / floor[real], 1.25,
         detail=f"  [{s[real]:.1f} ms vs {floor[real]:.1f} ms wall; cpu {s[cpu]:.1f} vs "
                f"{floor[cpu]:.1f} ms = {s[cpu] / floor[cpu]:.2f}x]")
atomic = two["Save/CodecFloorAtomic"]
print(f"  (floor with the tool's atomic replacement instead of write+fsync: {atomic[real]:.1f} ms wall; "
      f"SynchroniseSave vs it: {two['Save/SynchroniseSave'][real] / atomic[real]:.2f}x)")
for name, label in (("Run/Fifty", "run of 50 saves vs 50 x codec floor" + on_two),
                    ("Run/FiftyWithoutCache",
                     "run of 50 saves without scenario cache vs 50 x codec floor" + on_two)):
    r = two[name]
    line(label, r[real] / (50 * floor[real]), 1.0, strict=True,
         detail=f"  [{r[real]:.0f} ms vs {50 * floor[real]:.0f} ms wall; cpu {r[cpu]:.0f} vs "
                f"{50 * floor[cpu]:.0f} ms = {r[cpu] / (50 * floor[cpu]):.2f}x]")
workers = sorted(int(n.rsplit("/", 1)[1]) for n in two if n.startswith("Run/FiftyWorkers/"))
w = {n: two[f"Run/FiftyWorkers/{n}"][real] for n in workers}
line("run of 50 saves, 2 workers vs 1 worker" + on_two, w[2] / w[1], 0.60,
     detail=f"  [{w[2]:.0f} ms vs {w[1]:.0f} ms wall]")
fifty = two["Run/Fifty"][real]
line("run of 50 saves, 1 worker vs the codec in this process" + on_two, w[1] / fifty, 1.05,
     detail=f"  [{w[1]:.0f} ms vs {fifty:.0f} ms wall]")
# What the machine gave perfectly parallel codec work in the same run: the
# 50 encodes alone, shared among as many threads.
p = {n: two[f"Parallel/EncodeFifty/{n}"][real] for n in workers}
print(f"  (50 encodes alone, 2 threads vs 1, in the same run: {p[2] / p[1]:.2f}x; "
      f"2 workers vs 1 measured against that: {(w[2] / w[1]) / (p[2] / p[1]):.2f}x)")
print("  workers | wall ms | vs 1 worker | encodes alone, as many threads, vs 1 thread")
for n in workers:
    print(f"  {n:7d} | {w[n]:7.0f} | {w[n] / w[1]:10.2f}x | {p[n] / p[1]:.2f}x")
for name in ("Codec/DecodeScenario", "Codec/DecodeSave", "Codec/EncodeSave"):
    print(f"  ({name}: {medians[name][cpu]:.1f} ms cpu)")

# The run the player makes (workers, the look for the game before each
# replace), without backups and with them, 1 to 8 workers, beside the same
# encodes alone among as many threads. "vs ideal" is the time against the
# one-worker time divided by the workers.
counters = {}
for b in json.load(open(results))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        counters[b["run_name"].split("/iterations:")[0]] = b
run_workers = sorted({int(n.rsplit("/", 1)[1]) for n in medians if n.startswith("Run/Workers/")})
rw = {(b, n): medians[f"Run/Workers/{b}/{n}"][real] for b in (0, 1) for n in run_workers}
pe = {n: medians[f"Parallel/EncodeRun/{n}"][real] for n in run_workers}
saves = int(counters["Run/Workers/1/1"]["saves"])
print(f"  {saves} saves | workers | --no-backup ms | vs ideal | backups ms | vs ideal | "
      f"encodes alone ms | vs ideal")
for n in run_workers:
    ideal = lambda t, base: t / (base / n)
    print(f"  {'':{len(str(saves))}}       | {n:7d} | {rw[0, n]:13.0f} | {ideal(rw[0, n], rw[0, 1]):7.2f}x | "
          f"{rw[1, n]:10.0f} | {ideal(rw[1, n], rw[1, 1]):7.2f}x | {pe[n]:16.0f} | "
          f"{ideal(pe[n], pe[1]):.2f}x")
top = max(run_workers)
cores = os.cpu_count() or 1
for b, label in ((1, "with backups"), (0, "without backups")):
    ratio = rw[b, top] / (rw[b, 1] / top)
    note = "" if cores >= top + 1 else f" (this machine has {cores} cores: the target holds from {top + 1})"
    line(f"{saves} saves {label}, {top} workers vs ideal (1 worker / {top})", ratio, 1.2,
         detail=f"  [{rw[b, top]:.0f} ms vs {rw[b, 1]:.0f} / {top} ms wall; the encodes alone "
                f"{pe[top] / (pe[1] / top):.2f}x]{note}")
# What a run of eight workers costs beyond one save: a round of one save per
# worker against one save with one worker.
for b, label in ((1, "with backups"), (0, "without backups")):
    one, eight = medians[f"Run/OneRound/{b}/1"][real], medians[f"Run/OneRound/{b}/8"][real]
    print(f"  (a round of 8 saves on 8 workers {label}: {eight:.0f} ms against {one:.0f} ms for one "
          f"save on one worker: {eight - one:.0f} ms more, {(eight - one) / (rw[b, 1] / top):.2f} of "
          f"the ideal {saves}-save time)")
def cpu_share(b):
    c = counters[f"Run/Workers/{b}/{top}"]
    return c["main_cpu_ms_per_save"], c["worker_cpu_ms_per_save"], c["main_faults_per_save"], \
        c["worker_faults_per_save"]
for b, label in ((1, "with backups"), (0, "without backups")):
    main_cpu, worker_cpu, main_faults, worker_faults = cpu_share(b)
    line(f"main process CPU per save {label} vs a worker's ({top} workers)", main_cpu / worker_cpu,
         0.125, digits=3, detail=f"  [{main_cpu:.2f} ms vs {worker_cpu:.1f} ms cpu per save; page faults "
                       f"per save {main_faults:.0f} and {worker_faults:.0f}]")
look = medians["Safeguards/GameLook"][cpu]
print(f"  (one look for the game, as before each replace: {look:.3f} ms cpu)")

def sizes(path):
    data = open(path, "rb").read()
    k = data.find(b"LWC\x1a")
    return len(data), struct.unpack_from("<I", data, k + 4)[0], data

save_file, save_decoded, save = sizes(save_path)
scenario_path = os.path.join(game, "SCENARIO", "sceda%02d.n14" % save[0x105])
scenario_file, scenario_decoded, _ = sizes(scenario_path)
total = save_file + save_decoded + scenario_file + scenario_decoded
sync_kib = statistics.median(int(x) for x in rss_sync.split())
help_kib = statistics.median(int(x) for x in rss_help.split())
used = (sync_kib - help_kib) * 1024
# Two workers, each with one save and its scenario (files and decoded), and
# the main process's read-ahead: the saves handed over (twice the workers) and
# the one being committed, each with its scenario file, and the new blocks
# (about a save file each) that wait to be committed.
jobs = 2
in_flight = (jobs * total + (2 * jobs + 1) * (save_file + scenario_file) +
             2 * jobs * save_file)
tree_kib = statistics.median(int(x) for x in tree_sums.split())
joint_kib = statistics.median(int(x) for x in tree_joint.split())
processes = statistics.median(int(x) for x in tree_processes.split())
tree_used = (tree_kib - processes * help_kib) * 1024
line("peak memory of all processes of sync --jobs 2 vs the data in flight", tree_used / in_flight,
     1.5,
     detail=f"  [sum of the {processes:.0f} processes' own peaks {tree_kib:.0f} KiB (largest joint "
            f"sample {joint_kib:.0f} KiB) less {processes:.0f} x {help_kib:.0f} KiB = "
            f"{tree_used / 1048576:.1f} MiB; data in flight {in_flight / 1048576:.1f} MiB]")
line("peak memory of tarnwell-cli sync vs file and decoded sizes", used / total, 1.5,
     detail=f"  [max RSS {sync_kib:.0f} KiB less {help_kib:.0f} KiB of 'tarnwell-cli --help' = "
            f"{used / 1048576:.1f} MiB; save {save_file} + {save_decoded} B, scenario "
            f"{scenario_file} + {scenario_decoded} B = {total / 1048576:.1f} MiB]")
PY
