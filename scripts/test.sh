#!/usr/bin/env bash
# Installs what is missing, builds every product and runs every test: the
# native build with ASan and UBSan, the Windows build (tests under Wine), a
# second Windows build compared byte for byte with the first, a look at the
# test release archive as a player unpacks and runs it, and a
# short smoke run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz

jobs=${TARNWELL_JOBS:-2}

echo "== native build and tests (ASan + UBSan)" >&2
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

echo "== the codec workers' concurrent tests under ThreadSanitizer" >&2
cmake --preset linux-tsan >/dev/null
cmake --build --preset linux-tsan -j "$jobs" --target worker_pool_test
build/linux-tsan/tests/run/worker_pool_test

echo "== Windows build (i686-w64-mingw32)" >&2
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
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

echo "== reproducible Windows programs: a second build from a copy of the sources" >&2
tests/release/reproducible.sh build/win32

# The Windows tests run under Wine in a throw-away prefix (build/win32/wine-prefix,
# made on first use by cmake/wine-run.sh). 32-bit Wine needs a kernel that runs
# 32-bit programs; where it cannot, the same tests run from a 64-bit check build
# under 64-bit Wine, and the 32-bit programs are only built.
wine_build=""
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  echo "== Windows tests under Wine (32-bit)" >&2
  ctest --preset win32 -j "$jobs"
  wine_build=build/win32
elif [[ -x /usr/lib/wine/wine64 ]] && command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  echo "== this kernel runs no 32-bit programs: Windows tests from a 64-bit check build under 64-bit Wine" >&2
  cmake -S . -B build/win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build/win64 -j "$jobs"
  ctest --test-dir build/win64 -j "$jobs" --output-on-failure
  wine_build=build/win64
else
  echo "== Windows tests skipped: no Wine that can run them on this machine" >&2
fi

# The release archive as a player meets it: a test archive of the commit (our
# reference codec) unpacked into a demo game folder, a run of Tarnwell.exe
# from there and the guide in Notepad, under Wine. Where Wine runs no 32-bit
# programs, the archive of the 64-bit check build stands in for it.
if [[ -n "$wine_build" ]] && git rev-parse --verify -q HEAD >/dev/null; then
  echo "== the test archive as a player unpacks and runs it (Wine)" >&2
  release_args=(--test-release --out build/release-test)
  [[ $wine_build == build/win64 ]] && release_args+=(--win64)
  scripts/release.sh "${release_args[@]}" >/dev/null
  look=0
  python3 tests/release/player_look.py --zip "build/release-test/$(awk '{print $2}' build/release-test/SHA256SUMS)" \
          --demo build/linux/tools/demo/tarnwell-demo --inspector "$wine_build/tests/wine/window_lister.exe" \
          --work build/release-look || look=$?
  case $look in
    0) ;;
    77) echo "== the player's look was skipped: Wine cannot run the archive's programs here" >&2 ;;
    *) exit "$look" ;;
  esac
fi

echo "== fuzz smoke (libFuzzer, clang-14, ASan + UBSan)" >&2
scripts/fuzz.sh "${TARNWELL_FUZZ_SECONDS:-20}"
