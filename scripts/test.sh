#!/usr/bin/env bash
# Installs what is missing, builds every product and runs every test: the
# native build with ASan and UBSan, clang-tidy over our sources, the Windows
# build (tests under Wine), a second Windows build compared byte for byte with
# the first, a look at the test release archive as a player unpacks and runs
# it, and a short smoke run of every fuzz target. Every build treats a
# compiler warning in our code as an error (TARNWELL_WERROR). What only
# computes runs beside what mostly waits: the Windows build (and, where each
# set of tests can have a process namespace of its own, the Wine tests) beside
# the native tests, clang-tidy and the other builds at the lowest priority
# beside them all.
# Prints the seconds each phase took and when it ran.
set -euo pipefail
cd "$(dirname "$0")/.."
# This script's clock in the seconds of the system's, for the jobs beside.
start_epoch=$(($(date +%s) - SECONDS))
scripts/install-deps.sh --fuzz

jobs=${TARNWELL_JOBS:-2}

# Every build goes through ccache. The Windows programs are built up to three
# times from the same sources in different folders (the build, the
# reproducibility copy, the release archive's clean copy); with paths taken
# relative to the tree and the build folder left out of the hash, the later
# builds compile from the cache. Their outputs are still built and compared:
# the compiler flags map source and build paths away, so a cached object is
# the object the compiler writes there.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi

# Seconds per phase, printed as each ends and together at the end, with the
# tests each phase skipped (a phase that skipped every test must not pass
# unnoticed). A phase run beside others (see `background`) is listed with
# them, in the order the phases started, its span showing the overlap.
phase_names=() phase_starts=() phase_seconds=() phase_skips=()
phase_name="" phase_start=$SECONDS phase_skipped=""
record_phase() {  # NAME START SECONDS SKIPPED
  phase_names+=("$1") phase_starts+=("$2") phase_seconds+=("$3") phase_skips+=("$4")
  echo "== ($1: $3 s${4:+, $4})" >&2
}
phase() {
  [[ -n "$phase_name" ]] &&
    record_phase "$phase_name" "$phase_start" $((SECONDS - phase_start)) "$phase_skipped"
  phase_name=$1 phase_start=$SECONDS phase_skipped=""
  [[ -n "$phase_name" ]] && echo "== $phase_name" >&2
  return 0
}
report_phases() {
  phase ""
  echo "== seconds per phase (from-to: seconds since the start; 'beside' ran beside others):" >&2
  local i order
  order=$(for j in "${!phase_names[@]}"; do echo "${phase_starts[$j]} $j"; done |
          sort -n -s -k1,1 | cut -d' ' -f2)
  for i in $order; do
    printf '%6d  %5d-%-5d %s%s\n' "${phase_seconds[$i]}" "${phase_starts[$i]}" \
      $((phase_starts[i] + phase_seconds[i])) "${phase_names[$i]}" \
      "${phase_skips[$i]:+ (${phase_skips[$i]})}" >&2
  done
  printf '%6d  total\n' "$SECONDS" >&2
}
# How many of `total` tests were skipped, said at once.
skipped_text() {
  local skipped=${1:-0} total=${2:-0}
  if [[ $total -gt 0 && $skipped -eq $total ]]; then
    echo "ALL $total tests skipped"
  else
    echo "$skipped of $total tests skipped"
  fi
}
# Notes in the phase how many of `total` tests were skipped.
note_skipped() {
  phase_skipped=$(skipped_text "$@")
  echo "== $phase_name: $phase_skipped" >&2
}
# The skipped and all tests of a ctest run's output.
ctest_counts() {
  echo "$(grep -c '(Skipped)$' "$1" || true)" \
    "$(sed -n 's/.* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$1" | tail -n 1)"
}
# ctest with the arguments given, in a process namespace of its own where the
# machine gives one (see `isolate`); its output also goes to build/<log>, from
# which the phase learns how many tests were skipped. It fails where ctest
# fails, whatever the options of the shell that calls it (a job's shell
# beside starts without this script's pipefail): its pipe sets its own.
run_ctest() {
  local - log=build/$1 status=0; shift
  set -o pipefail
  # shellcheck disable=SC2086
  $isolate ctest "$@" 2>&1 | tee "$log" || status=$?
  # shellcheck disable=SC2046
  note_skipped $(ctest_counts "$log")
  return "$status"
}
# A GoogleTest program; the same for its own summary lines.
run_gtest() {
  local - log=build/$1 status=0; shift
  set -o pipefail
  "$@" 2>&1 | tee "$log" || status=$?
  note_skipped "$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)" \
    "$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)"
  return "$status"
}

# Work that needs neither the display nor an idle machine (clang-tidy, the
# builds) runs at a lower priority beside the phases that mostly wait on the
# processes they start (the native tests, the Windows tests under Wine), so it
# takes the core time they leave: at the lowest priority unless given
# (`background [--nice N] NAME COMMAND...`). Its output goes to
# build/<name>.log, shown when it fails; `finish NAME` waits for it and lists
# it among the phases with its own span. Each runs in a process group of its
# own (its id is the job's), so that ending it ends what it started as well:
# clang-tidy under xargs, ninja and the compilers, Wine's processes.
declare -A background_pids=() background_starts=()
background() {
  local level=19
  if [[ $1 == --nice ]]; then level=$2; shift 2; fi
  local name=$1; shift
  mkdir -p build
  rm -f "build/$name.end"
  # The job notes when it ended, in seconds of this script's clock. Its
  # steps are chained with && (a function run in a test ignores `set -e`),
  # and a pipe fails where any of its commands fails, as here.
  # A new session is a scheduling group of its own where the kernel groups
  # by session (autogroup): the kernel shares the cores between the groups
  # first, whatever the niceness of their processes. The group's own
  # niceness, set from inside it, is what puts the job below the others.
  setsid nice -n "$level" bash -c 'set -o pipefail; status=0
    echo "$3" >/proc/self/autogroup 2>/dev/null || true
    "${@:4}" || status=$?
    echo $(($(date +%s) - $2)) >"build/$1.end"; exit "$status"' \
    "$name" "$name" "$start_epoch" "$level" "$@" >"build/$name.log" 2>&1 </dev/null &
  background_pids[$name]=$!
  background_starts[$name]=$SECONDS
  echo "== started beside the next phases: $name (build/$name.log)" >&2
}
end_group() { kill -- "-$1" 2>/dev/null || true; }
# `finish NAME [CTEST_LOG]`: with CTEST_LOG (of the job's ctest run), the
# tests it skipped go with it into the phase table.
finish() {
  local name=$1 skipped=""
  if ! wait "${background_pids[$name]}"; then
    end_group "${background_pids[$name]}"
    cat "build/$name.log" >&2
    echo "== $name failed (build/$name.log)" >&2
    unset "background_pids[$name]"
    exit 1
  fi
  unset "background_pids[$name]"
  # shellcheck disable=SC2046
  [[ -n ${2:-} ]] && skipped=$(skipped_text $(ctest_counts "build/$2"))
  local end
  end=$(cat "build/$name.end" 2>/dev/null || echo "$SECONDS")
  record_phase "beside: $name" "${background_starts[$name]}" \
    $((end - background_starts[$name])) "$skipped"
  echo "== $name: passed" >&2
}
stop_background() {
  local pid
  for pid in "${background_pids[@]}"; do end_group "$pid"; done
}
trap 'stop_background; report_phases' EXIT

# The Windows tests run under Wine in throw-away prefixes. 32-bit Wine needs a
# kernel that runs 32-bit programs; where it cannot, the same tests run from a
# 64-bit check build under 64-bit Wine, and of the 32-bit build only the
# shipped programs are built (its tests could not run).
# TARNWELL_WINE=64 takes the 64-bit path on any kernel, to try it where both run.
wine_arch=""
if [[ ${TARNWELL_WINE:-} != 64 ]] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  wine_arch=win32
elif [[ -x /usr/lib/wine/wine64 ]] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  wine_arch=win64
fi
wine_build=${wine_arch:+build/$wine_arch}

# Each set of tests in a process namespace of its own, where the machine gives
# one (as root, outside a container that forbids it): the stand-in game one
# set starts (a process named NOBU14.exe, which makes every run refuse) is
# then out of the other's sight, and the native tests and the Wine tests run
# at the same time. Elsewhere they run one after the other.
isolate=""
if unshare --pid --fork --mount-proc --kill-child true 2>/dev/null; then
  isolate="unshare --pid --fork --mount-proc --kill-child"
fi

# The steps the jobs beside run as well (exported for their shells).
# The Windows build the Wine tests need.
build_windows() {
  if [[ $wine_arch == win32 ]]; then
    cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$jobs"
  else
    cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
          -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build/win64 -j "$jobs"
  fi
}
test_windows() {
  if [[ $wine_arch == win32 ]]; then
    run_ctest wine-tests.log --preset win32 -j "$jobs"
  else
    run_ctest wine-tests.log --test-dir build/win64 -j "$jobs" --output-on-failure
  fi
}
# The shipped 32-bit programs: each must run without any runtime DLL beside
# it, and the codec must export exactly the three decorated names; then a
# second build from a copy of the sources must give the same bytes.
check_products() {
  local f headers extra exports
  # (Steps chained or returning: see `background`.)
  for f in build/win32/codec/lwcodec.dll build/win32/cli/tarnwell-cli.exe build/win32/app/Tarnwell.exe; do
    [[ -f "$f" ]] || continue
    # A program objdump cannot read fails here, not as one that imports nothing
    # (grep finding no other library is what `|| true` lets pass).
    headers=$(i686-w64-mingw32-objdump -p "$f") || return 1
    extra=$(awk '/DLL Name:/ {print tolower($3)}' <<<"$headers" |
            grep -vxE 'kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|msvcrt.dll' || true)
    if [[ -n "$extra" ]]; then echo "$f needs runtime DLLs: $extra" >&2; return 1; fi
  done
  exports=$(i686-w64-mingw32-objdump -p build/win32/codec/lwcodec.dll |
            sed -n '/Ordinal\/Name Pointer/,/^$/p' | tail -n +2 | awk '/\]/ {print $3}' | sort | tr '\n' ' ')
  if [[ "$exports" != "_LW_Free@4 _LW_MemoryDecode@24 _LW_MemoryEncode@24 " ]]; then
    echo "lwcodec.dll exports: $exports" >&2; return 1
  fi
  # Every mitigation asked for is in the shipped programs' headers (docs/security.md).
  python3 tests/release/hardening_check.py build/win32/codec/lwcodec.dll \
    build/win32/cli/tarnwell-cli.exe build/win32/app/Tarnwell.exe || return 1
  echo "== reproducible Windows programs: a second build from a copy of the sources" >&2
  tests/release/reproducible.sh build/win32
}
# Only the shipped programs of the 32-bit build, where its tests cannot run.
build_products() {
  cmake --preset win32 >/dev/null &&
    cmake --build --preset win32 -j "$jobs" --target Tarnwell tarnwell-cli lwcodec &&
    check_products
}
# The other builds, one after the other (the TSan test programs first, needed
# first).
build_others() {
  cmake --preset linux-tsan >/dev/null &&
    cmake --build --preset linux-tsan -j "$jobs" --target worker_pool_test backup_run_test \
      synchronisation_run_test &&
    { [[ $wine_arch == win32 ]] || build_products; } &&
    cmake --preset fuzz >/dev/null &&
    cmake --build --preset fuzz -j "$jobs" --target fuzz_all
}
export -f build_windows test_windows check_products build_products build_others run_ctest \
  note_skipped skipped_text ctest_counts
export wine_arch jobs isolate

# The Wine prefixes of the GUI tests (one at Wine's DPI, one at 144) and of
# the player's look, made ahead from the start: each takes Wine's first start.
# The script waits for each prefix's wineserver to end, so no Wine process of
# low priority is left for the tests; a test that needs a prefix still being
# made waits for it (a lock).
if [[ -n "$wine_arch" ]]; then
  background gui-prefixes bash -c 'for prefix in "${@:2}"; do
      scripts/wine-prefix.sh "$prefix" "$1" || exit; done' gui-prefixes "$wine_arch" \
    "$wine_build/wine-gui-prefix" "$wine_build/wine-gui-prefix-144dpi" \
    "build/release-look/wine-prefix-$wine_arch"
fi

# The house rules a reading of the sources checks, first: they take seconds.
phase "the sources in the layout of .clang-format"
scripts/format.sh --check

phase "native build (ASan + UBSan)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"

# Beside the native tests: the Windows build (its configuration finds the
# native tools the GUI tests compare with, so it comes after the native
# build), and where the tests can be kept apart, its Wine tests once it is
# built. The build and the Wine tests are the longer way to the end, so they
# run at the tests' own priority, not below it. Static analysis over the
# native compile database (it needs the build's generated headers) and the
# other builds take what is left, at the lowest priority.
if [[ -n "$wine_arch" && -n "$isolate" ]]; then
  background --nice 0 windows-build-then-wine-tests bash -c 'build_windows && test_windows'
elif [[ -n "$wine_arch" ]]; then
  background --nice 0 windows-build build_windows
fi
background clang-tidy scripts/tidy.sh build/linux
background other-builds build_others

phase "native tests (ASan + UBSan)"
run_ctest native-tests.log --preset linux -j "$jobs"

if [[ -n "$wine_arch" && -n "$isolate" ]]; then
  phase "waiting for the Windows build and its tests under Wine ($wine_arch)"
  finish windows-build-then-wine-tests wine-tests.log
  sed -n '/tests passed/,$p' build/wine-tests.log >&2
elif [[ -n "$wine_arch" ]]; then
  phase "waiting for the Windows build ($wine_arch)"
  finish windows-build
  phase "Windows tests under Wine ($wine_arch)"
  test_windows
else
  echo "== Windows tests skipped: no Wine that can run them on this machine" >&2
fi

# Where the 32-bit build is the one the tests ran from, its shipped programs
# are looked at here; elsewhere the builds beside did it.
if [[ $wine_arch == win32 ]]; then
  phase "the shipped programs' imports and exports, and a second build of them"
  check_products
fi

phase "waiting for the builds at the lowest priority"
finish other-builds

phase "the concurrent tests under ThreadSanitizer: the codec workers, the runs with their copying thread"
run_gtest tsan-tests.log build/linux-tsan/tests/workers/worker_pool_test
run_gtest tsan-backup-tests.log build/linux-tsan/tests/backup/backup_run_test
run_gtest tsan-run-tests.log build/linux-tsan/tests/run/synchronisation_run_test

# The release archive as a player meets it: a test archive of the commit (our
# reference codec) unpacked into a demo game folder, a run of Tarnwell.exe
# from there and the guide in Notepad, under Wine. Where Wine runs no 32-bit
# programs, the archive of the 64-bit check build stands in for it.
if [[ -n "$wine_build" ]] && git rev-parse --verify -q HEAD >/dev/null; then
  phase "the test archive as a player unpacks and runs it (Wine)"
  release_args=(--test-release --out build/release-test)
  [[ $wine_build == build/win64 ]] && release_args+=(--win64)
  scripts/release.sh "${release_args[@]}" >/dev/null
  look=0
  python3 tests/release/player_look.py --zip "build/release-test/$(awk '{print $2}' build/release-test/SHA256SUMS)" \
          --demo build/linux/tools/demo/tarnwell-demo --inspector "$wine_build/tests/wine/window_lister.exe" \
          --work build/release-look || look=$?
  case $look in
    0) ;;
    77) echo "== the player's look was skipped: Wine cannot run the archive's programs here" >&2
        note_skipped 1 1 ;;
    *) exit "$look" ;;
  esac
fi

phase "waiting for clang-tidy"
finish clang-tidy
[[ -n "$wine_arch" ]] && finish gui-prefixes

# Every target runs its full time; as many at once as there are cores.
phase "fuzz smoke (libFuzzer, clang-14, ASan + UBSan)"
TARNWELL_FUZZ_PARALLEL=${TARNWELL_FUZZ_PARALLEL:-$(nproc)} scripts/fuzz.sh "${TARNWELL_FUZZ_SECONDS:-10}"
