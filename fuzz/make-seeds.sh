#!/usr/bin/env bash
# Writes the seed inputs of every fuzz target into OUTDIR/<target>/, all made
# by Tarnwell's own tools:
#   fuzz/make-seeds.sh BUILD_DIR OUTDIR
# BUILD_DIR is a `fuzz` preset build with the targets fuzz_all built.
set -euo pipefail
build=${1:?usage: make-seeds.sh BUILD_DIR OUTDIR}
out=${2:?usage: make-seeds.sh BUILD_DIR OUTDIR}
here="$(cd "$(dirname "$0")" && pwd)"

rm -rf "$out"
mkdir -p "$out"

# Hand-built streams, the demo data maker's small streams, coded headers,
# record texts and packages.
"$build/fuzz/tarnwell-fuzz-seeds" "$out"

# The demo data maker's files: every save and scenario file is a seed of the
# block marker search.
demo="$out/.demo"
"$build/tools/demo/tarnwell-demo" "$demo" --small >/dev/null
for f in "$demo"/game/SCENARIO/*.n14 "$demo"/saves/*.n14 "$demo"/saves/*.N14; do
  [[ -f "$f" ]] && cp "$f" "$out/block_marker/demo-file-$(basename "$f")"
done

# The record text and the package the build makes, and one more package
# built by the package tool.
cp "$build/res/dlluse.txt" "$out/config_records/build-dlluse.txt"
cp "$build/res/package.bin" "$out/package_archive/build-package.bin"
printf 'a small second entry\n' >"$demo/notes.txt"
"$build/tools/package_tool/tarnwell-package" build "$out/package_archive/tool-two-entries.sogp" \
  "$build/res/dlluse.txt" "$demo/notes.txt" >/dev/null
rm -rf "$demo"

# The committed seeds (inputs worth keeping, such as fixed crashes).
if [[ -d "$here/seeds" ]]; then
  for dir in "$here"/seeds/*/; do
    target=$(basename "$dir")
    mkdir -p "$out/$target"
    cp "$dir"* "$out/$target/" 2>/dev/null || true
  done
fi
