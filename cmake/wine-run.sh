#!/bin/sh
# Runs a cross-built Windows program under Wine, in a throw-away prefix that
# belongs to one build folder. Used as the cross-compiling emulator, so ctest
# and test discovery run the Windows tests as they are.
#   wine-run.sh PREFIX ARCH PROGRAM [ARGS...]     ARCH: win32 or win64
# The prefix is created on first use (wineboot, about 15 s); a lock keeps
# parallel tests from creating it twice.
set -e
prefix=$1
arch=$2
shift 2
case "$arch" in
  win64) wine=${TARNWELL_WINE64:-/usr/lib/wine/wine64} ;;
  *) wine=${TARNWELL_WINE:-wine} ;;
esac
export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  (
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
      "$wine" wineboot -i >/dev/null 2>&1 || true
      wineserver -w
    fi
  ) 9>"$prefix.lock"
fi
# Keep the server and Wine's system processes up for a few seconds after the
# last program ends, so a run of many short tests pays Wine's start once
# (about 0.5 s per test instead of 5 s). It ends by itself.
wineserver -p5 </dev/null >/dev/null 2>&1 || true
# The program's output goes through files, printed once it has ended: a
# process Wine starts beside the program (the console host of a program it
# starts, a worker a test leaves hanging) keeps the Unix output it was given,
# and on a pipe would keep the test running until Wine ends, which it does
# not while other tests use the prefix.
output=$(mktemp) errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
status=0
"$wine" "$@" >"$output" 2>"$errors" || status=$?
cat "$output"
cat "$errors" >&2
# Wine ends a program that overflows its stack with status 0. A test program
# run for its tests (--gtest_filter, not --gtest_list_tests) has passed only
# when it says so at its end; one that stopped before that crashed, whatever
# its status.
case " $* " in
  *" --gtest_list_tests"*) ;;
  *" --gtest_filter="*)
    if [ "$status" -eq 0 ] && ! grep -q '^\[  PASSED  \] ' "$output"; then
      echo "wine-run.sh: $1 ended before its tests had passed (a crash Wine reports as status 0)" >&2
      status=1
    fi
    ;;
esac
exit "$status"
