#!/usr/bin/env bash
# Line and branch coverage of the tests (no threshold: the report is read to
# find error paths no test reaches). Builds with gcc --coverage and no
# sanitizers in a folder of its own, runs the tests and writes there:
#   index.html    the report, each source line by line
#   folders.txt   lines and branches per folder of ours
#   summary.json  the same per file (gcovr's JSON summary)
#
#   scripts/coverage.sh [CTEST_ARGS...]            the native tests (preset
#       `coverage`, build/coverage), every folder of ours; e.g. -R backup
#   scripts/coverage.sh --windows [CTEST_ARGS...]  the Windows programs built
#       with mingw-w64 and their tests under Wine, the GUI tests included
#       (preset `win32-coverage`, or `win64-coverage` where Wine runs no
#       32-bit program; TARNWELL_WINE=64 takes that path anyway): the Windows
#       layer platform/win32/ and the window app/
#
# A process writes its counts when it ends normally: a Windows worker process
# killed after its time limit (or a program ended by wineserver -k) adds none.
# The GUI tests close the window before ending Wine in a coverage build and
# print "NOT ENDED GRACEFULLY" where that failed; such cases are listed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --coverage

windows=0
if [[ ${1:-} == --windows ]]; then windows=1; shift; fi

jobs=${TARNWELL_JOBS:-2}
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi

if [[ $windows == 0 ]]; then
  preset=coverage
  gcov=gcov
  # Our folders only: not tests/, fuzz/, bench/ or generated sources.
  filter='(app|backup|cli|codec|package|platform|run|startup|sync|texts|tools|workers)/'
else
  # The same choice as the test command: 32-bit Wine where the kernel runs
  # 32-bit programs, else the 64-bit build under 64-bit Wine.
  if [[ ${TARNWELL_WINE:-} != 64 ]] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
    preset=win32-coverage gcov=i686-w64-mingw32-gcov
  elif [[ -x /usr/lib/wine/wine64 ]] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
    preset=win64-coverage gcov=x86_64-w64-mingw32-gcov
  else
    echo "coverage.sh: no Wine that can run the Windows tests on this machine" >&2
    exit 1
  fi
  filter='(app|platform/win32)/'
  # The GUI tests' synchronisation cases compare with the native front end.
  cmake --preset linux >/dev/null
  cmake --build --preset linux -j "$jobs" --target tarnwell-demo tarnwell-cli lwcodec
fi
build=build/$preset

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
# Counts of earlier runs would add up with this one.
find "$build" -name '*.gcda' -delete
status=0
ctest --preset "$preset" -j "$jobs" "$@" || status=$?
if [[ $windows == 1 ]]; then
  # GUI cases whose Tarnwell.exe had to be killed: their counts are missing.
  grep -h "NOT ENDED GRACEFULLY" "$build/Testing/Temporary/LastTest"*.log 2>/dev/null |
    sort | uniq -c | sed 's/^/coverage.sh: /' >&2 || true
fi

# Counts from this build folder only (not the other builds under build/),
# and not from its Wine prefixes: their drive Z: is a link to / .
gcovr --root . --object-directory "$build" --gcov-executable "$gcov" --filter "$filter" \
      --exclude-directories "$build/CMakeFiles" --exclude-directories "$build/wine-" \
      --exclude-unreachable-branches --exclude-throw-branches \
      --html-details "$build/index.html" --json-summary-pretty --json-summary "$build/summary.json" \
      --print-summary "$build" >/dev/null
filter='(app|backup|cli|codec|package|platform|run|startup|sync|texts|tools|workers)/'
import json, sys
from collections import defaultdict
windows = sys.argv[2] == "1"
def folder_of(name):
    parts = name.split("/")
    if windows:
        # platform/win32 and platform/win32/ui, each on its own.
        return "/".join(parts[:-1])
    return parts[0]
totals = defaultdict(lambda: [0, 0, 0, 0])
for f in json.load(open(sys.argv[1]))["files"]:
    t = totals[folder_of(f["filename"])]
    t[0] += f["line_covered"]; t[1] += f["line_total"]
    t[2] += f["branch_covered"]; t[3] += f["branch_total"]
def pct(a, b):
    return f"{100.0 * a / b:5.1f} %" if b else "    -  "
width = max([10] + [len(k) for k in totals])
print(f"{'folder':{width}} {'lines':>16} {'':>8} {'branches':>16} {'':>8}")
for folder in sorted(totals):
    lc, lt, bc, bt = totals[folder]
    print(f"{folder:{width}} {lc:7} / {lt:6} {pct(lc, lt)} {bc:7} / {bt:6} {pct(bc, bt)}")
PY
echo "coverage.sh: report in $build/index.html" >&2
exit "$status"
