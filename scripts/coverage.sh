#!/usr/bin/env bash
# Line and branch coverage of the native tests (no threshold: the report is
# read to find error paths no test reaches). Builds with gcc --coverage and no
# sanitizers in its own folder (preset `coverage`, build/coverage), runs every
# native test and writes there:
#   index.html    the report, each source line by line
#   folders.txt   lines and branches per folder of ours
#   summary.json  the same per file (gcovr's JSON summary)
#   scripts/coverage.sh [CTEST_ARGS...]    e.g. -R backup to run some tests only
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --coverage

jobs=${TARNWELL_JOBS:-2}
build=build/coverage
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi

cmake --preset coverage >/dev/null
cmake --build --preset coverage -j "$jobs"
# Counts of earlier runs would add up with this one.
find "$build" -name '*.gcda' -delete
status=0
ctest --preset coverage -j "$jobs" "$@" || status=$?

# Our folders only: not tests/, fuzz/, bench/ or generated sources.
filter='(app|backup|cli|codec|package|platform|run|startup|sync|texts|tools|workers)/'
gcovr --root . --object-directory "$build" --filter "$filter" --exclude-directories "$build/CMakeFiles" \
      --exclude-unreachable-branches --exclude-throw-branches \
      --html-details "$build/index.html" --json-summary-pretty --json-summary "$build/summary.json" \
      --print-summary >/dev/null
python3 - "$build/summary.json" <<'PY' | tee "$build/folders.txt"
import json, sys
from collections import defaultdict
totals = defaultdict(lambda: [0, 0, 0, 0])
for f in json.load(open(sys.argv[1]))["files"]:
    folder = f["filename"].split("/")[0]
    t = totals[folder]
    t[0] += f["line_covered"]; t[1] += f["line_total"]
    t[2] += f["branch_covered"]; t[3] += f["branch_total"]
def pct(a, b):
    return f"{100.0 * a / b:5.1f} %" if b else "    -  "
print(f"{'folder':10} {'lines':>16} {'':>8} {'branches':>16} {'':>8}")
for folder in sorted(totals):
    lc, lt, bc, bt = totals[folder]
    print(f"{folder:10} {lc:7} / {lt:6} {pct(lc, lt)} {bc:7} / {bt:6} {pct(bc, bt)}")
PY
echo "coverage.sh: report in $build/index.html" >&2
exit "$status"
