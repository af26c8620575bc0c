#!/usr/bin/env bash
# Checks that the Windows programs build reproducibly: builds Tarnwell.exe,
# tarnwell-cli.exe and lwcodec.dll a second time, from a copy of the working
# tree at another path into another build folder (tests off, as a release
# builds them), and compares them byte for byte with those of an existing
# build; then packs both sets as the release archive does and compares the
# two archives.
#   tests/release/reproducible.sh BUILD_DIR
# BUILD_DIR is a configured and built Windows build (e.g. build/win32); its
# toolchain, build type and codec and link settings are used again.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
first=$(cd "${1:?usage: reproducible.sh BUILD_DIR}" && pwd)
jobs=${TARNWELL_JOBS:-2}
cd "$root"

work="$root/build/reproducible"
cache() { sed -n "s/^$1:[A-Z]*=//p" "$first/CMakeCache.txt"; }
toolchain=$(cache CMAKE_TOOLCHAIN_FILE)
# A toolchain file of the source tree is taken from the copy.
[[ "$toolchain" == "$root"/* ]] && toolchain="$work/src/${toolchain#"$root"/}"
settings=()
for name in CMAKE_BUILD_TYPE TARNWELL_CODEC_NAME TARNWELL_LINK_FORUM_URL TARNWELL_LINK_LOCALISATION_URL \
            TARNWELL_LINK_LATEST_URL; do
  settings+=("-D$name=$(cache "$name")")
done

# The copy: every file git knows or would add, at a path of its own.
rm -rf "$work"
mkdir -p "$work/src"
git ls-files -z -co --exclude-standard |
  while IFS= read -r -d '' f; do [[ -f "$f" ]] && printf '%s\0' "$f"; done |
  xargs -0 cp --parents -t "$work/src"

# The second build sits in the copy where the first sits in the tree
# (build/win32 in both), so that with ccache (base folder the tree, as
# scripts/test.sh sets it) both compile with the same relative paths and the
# second compiles from the cache. The compiler maps source and build paths
# away (CMakeLists.txt), so a cached object is the one it would write here;
# linking is done again and the programs are compared as built.
second="$work/src/build/$(basename "$first")"
echo "reproducible.sh: second build from $work/src" >&2
cmake -S "$work/src" -B "$second" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARNWELL_BUILD_TESTS=OFF "${settings[@]}" \
      >"$work/configure.log"
cmake --build "$second" -j "$jobs" --target Tarnwell tarnwell-cli lwcodec >"$work/build.log" ||
  { tail -30 "$work/build.log" >&2; exit 1; }

status=0
products=(app/Tarnwell.exe cli/tarnwell-cli.exe codec/lwcodec.dll)
for p in "${products[@]}"; do
  if cmp -s "$first/$p" "$second/$p"; then
    echo "reproducible.sh: $p: same bytes" >&2
  else
    echo "reproducible.sh: $p differs between $first and $second ($(cmp -l "$first/$p" "$second/$p" | wc -l) bytes; first ones below)" >&2
    cmp -l "$first/$p" "$second/$p" | head -5 >&2 || true
    status=1
  fi
done

# The two sets packed as the release packs them, at the commit's time.
epoch=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
for side in first second; do
  dir="$work/pack-$side"
  [[ $side == first ]] && from=$first || from=$second
  mkdir -p "$dir"
  for p in "${products[@]}"; do cp "$from/$p" "$dir/"; done
  python3 scripts/release_tools.py text docs/player_guide_zh.md "$dir/Tarnwell-使用说明.txt"
  files=("$dir/Tarnwell.exe" "$dir/tarnwell-cli.exe" "$dir/lwcodec.dll" "$dir/Tarnwell-使用说明.txt")
  python3 scripts/release_tools.py sums --crlf "$dir/SHA256SUMS" "${files[@]}"
  python3 scripts/release_tools.py zip "$work/$side.zip" "$epoch" "${files[@]}" "$dir/SHA256SUMS"
done
if cmp -s "$work/first.zip" "$work/second.zip"; then
  echo "reproducible.sh: archive: same bytes" >&2
else
  echo "reproducible.sh: the two archives differ" >&2
  status=1
fi
exit $status
