#!/usr/bin/env bash
# Installs what is missing, builds every product and runs every test: the
# native build with ASan and UBSan, clang-tidy over our sources, the Windows
# build (tests under Wine), a second Windows build compared byte for byte with
# the first, a look at the test release archive as a player unpacks and runs
# it, and a short smoke run of every fuzz target. Every build treats a
# compiler warning in our code as an error (TARNWELL_WERROR). clang-tidy and
# the fuzz build run at low priority beside the tests. Prints the seconds each
# phase took.
set -euo pipefail
cd "$(dirname "$0")/.."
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
# unnoticed).
phase_names=() phase_seconds=() phase_skips=()
phase_name="" phase_start=$SECONDS phase_skipped=""
phase() {
  if [[ -n "$phase_name" ]]; then
    phase_names+=("$phase_name")
    phase_seconds+=($((SECONDS - phase_start)))
    phase_skips+=("$phase_skipped")
    echo "== ($phase_name: $((SECONDS - phase_start)) s${phase_skipped:+, $phase_skipped})" >&2
  fi
  phase_name=$1 phase_start=$SECONDS phase_skipped=""
  [[ -n "$phase_name" ]] && echo "== $phase_name" >&2
  return 0
}
report_phases() {
  phase ""
  echo "== seconds per phase:" >&2
  for i in "${!phase_names[@]}"; do
    printf '%6d  %s%s\n' "${phase_seconds[$i]}" "${phase_names[$i]}" \
      "${phase_skips[$i]:+ (${phase_skips[$i]})}" >&2
  done
  printf '%6d  total\n' "$SECONDS" >&2
}
# Notes in the phase how many of `total` tests were skipped, and says so at
# once.
note_skipped() {
  local skipped=${1:-0} total=${2:-0}
  if [[ $total -gt 0 && $skipped -eq $total ]]; then
    phase_skipped="ALL $total tests skipped"
  else
    phase_skipped="$skipped of $total tests skipped"
  fi
  echo "== $phase_name: $phase_skipped" >&2
}
# ctest with the arguments given; its output also goes to build/<log>, from
# which the phase learns how many tests were skipped.
run_ctest() {
  local log=build/$1 status=0; shift
  ctest "$@" 2>&1 | tee "$log" || status=$?
  note_skipped "$(grep -c '(Skipped)$' "$log" || true)" \
    "$(sed -n 's/.* tests\{0,1\} failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)"
  return "$status"
}
# A GoogleTest program; the same for its own summary lines.
run_gtest() {
  local log=build/$1 status=0; shift
  "$@" 2>&1 | tee "$log" || status=$?
  note_skipped "$(sed -n 's/^\[  SKIPPED \] \([0-9]*\) tests\{0,1\}, listed below:$/\1/p' "$log" | tail -n 1)" \
    "$(sed -n 's/^\[==========\] \([0-9]*\) tests\{0,1\} from .* ran\..*/\1/p' "$log" | tail -n 1)"
  return "$status"
}

# Work that needs neither the display nor an idle machine (clang-tidy, the
# fuzz build) runs at the lowest priority beside the phases that mostly wait
# on the processes they start (the native tests, the Windows tests under
# Wine), so it takes the core time they leave. Its output goes to
# build/<name>.log, shown when it fails; `finish NAME` waits for it. Each
# runs in a process group of its own (its id is the job's), so that ending it
# ends what it started as well: clang-tidy under xargs, ninja and the
# compilers, Wine's processes.
declare -A background_pids=()
background() {
  local name=$1; shift
  mkdir -p build
  setsid nice -n 19 "$@" >"build/$name.log" 2>&1 </dev/null &
  background_pids[$name]=$!
  echo "== started beside the next phases: $name (build/$name.log)" >&2
}
end_group() { kill -- "-$1" 2>/dev/null || true; }
finish() {
  local name=$1
  if ! wait "${background_pids[$name]}"; then
    end_group "${background_pids[$name]}"
    cat "build/$name.log" >&2
    echo "== $name failed (build/$name.log)" >&2
    unset "background_pids[$name]"
    exit 1
  fi
  unset "background_pids[$name]"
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

phase "native build (ASan + UBSan)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"

# Static analysis over the native compile database; it needs the build's
# generated headers.
background clang-tidy scripts/tidy.sh build/linux
# The Wine prefixes of the GUI tests (one at Wine's DPI, one at 144) and of
# the player's look, made ahead: each takes Wine's first start. The script
# waits for each prefix's wineserver to end, so no Wine process of low
# priority is left for the tests; a test that needs a prefix still being made
# waits for it (a lock).
if [[ -n "$wine_arch" ]]; then
  background gui-prefixes bash -c 'for prefix in "${@:2}"; do
      scripts/wine-prefix.sh "$prefix" "$1" || exit; done' gui-prefixes "$wine_arch" \
    "$wine_build/wine-gui-prefix" "$wine_build/wine-gui-prefix-144dpi" \
    "build/release-look/wine-prefix-$wine_arch"
fi

phase "native tests (ASan + UBSan)"
run_ctest native-tests.log --preset linux -j "$jobs"

phase "the codec workers' concurrent tests under ThreadSanitizer"
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs" --target worker_pool_test
run_gtest tsan-tests.log build/linux-tsan/tests/workers/worker_pool_test

phase "Windows build (i686-w64-mingw32)"
cmake --preset win32 >/dev/null
if [[ $wine_arch == win32 ]]; then
  cmake --build --preset win32 -j "$jobs"
else
  cmake --build --preset win32 -j "$jobs" --target Tarnwell tarnwell-cli lwcodec
fi
# Each program must run without any runtime DLL beside it, and the codec must
# export exactly the three decorated names.
for f in build/win32/codec/lwcodec.dll build/win32/cli/tarnwell-cli.exe build/win32/app/Tarnwell.exe; do
  [[ -f "$f" ]] || continue
  extra=$(i686-w64-mingw32-objdump -p "$f" | awk '/DLL Name:/ {print tolower($3)}' |
          grep -vxE 'kernel32.dll|user32.dll|gdi32.dll|shell32.dll|ole32.dll|shlwapi.dll|comctl32.dll|comdlg32.dll|advapi32.dll|msvcrt.dll|uxtheme.dll' || true)
  if [[ -n "$extra" ]]; then echo "$f needs runtime DLLs: $extra" >&2; exit 1; fi
done
exports=$(i686-w64-mingw32-objdump -p build/win32/codec/lwcodec.dll |
          sed -n '/Ordinal\/Name Pointer/,/^$/p' | tail -n +2 | awk '/\]/ {print $3}' | sort | tr '\n' ' ')
if [[ "$exports" != "_LW_Free@4 _LW_MemoryDecode@24 _LW_MemoryEncode@24 " ]]; then
  echo "lwcodec.dll exports: $exports" >&2; exit 1
fi
# Every mitigation asked for is in the shipped programs' headers (docs/security.md).
python3 tests/release/hardening_check.py build/win32/codec/lwcodec.dll build/win32/cli/tarnwell-cli.exe build/win32/app/Tarnwell.exe

phase "reproducible Windows programs: a second build from a copy of the sources"
tests/release/reproducible.sh build/win32

background fuzz-build bash -c 'cmake --preset fuzz >/dev/null &&
  cmake --build --preset fuzz -j "$1" --target fuzz_all' fuzz-build "$jobs"

if [[ $wine_arch == win32 ]]; then
  phase "Windows tests under Wine (32-bit)"
  run_ctest wine-tests.log --preset win32 -j "$jobs"
elif [[ $wine_arch == win64 ]]; then
  phase "this kernel runs no 32-bit programs: 64-bit check build"
  cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/win64 -j "$jobs"
  phase "Windows tests from the 64-bit check build under 64-bit Wine"
  run_ctest wine-tests.log --test-dir build/win64 -j "$jobs" --output-on-failure
else
  echo "== Windows tests skipped: no Wine that can run them on this machine" >&2
fi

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

phase "waiting for clang-tidy and the fuzz build"
finish clang-tidy
[[ -n "$wine_arch" ]] && finish gui-prefixes
finish fuzz-build

# Every target runs its full time; as many at once as there are cores.
phase "fuzz smoke (libFuzzer, clang-14, ASan + UBSan)"
TARNWELL_FUZZ_PARALLEL=${TARNWELL_FUZZ_PARALLEL:-$(nproc)} scripts/fuzz.sh "${TARNWELL_FUZZ_SECONDS:-10}"
