#!/usr/bin/env bash
# Builds tarnwell-cli, the demo data maker and the reference codec, writes a
# fresh demo game folder and save folder into ./demo and synchronises it.
# The demo holds one save without a block marker, so the run reports one
# skipped save (exit 1); that still counts as a good demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=${TARNWELL_JOBS:-2}
build=build/linux-release

echo "== build (linux-release)" >&2
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$jobs" --target tarnwell-cli tarnwell-demo lwcodec

echo "== demo data" >&2
rm -rf demo
"$build/tools/demo/tarnwell-demo" demo

echo "== tarnwell-cli sync" >&2
status=0
"$build/cli/tarnwell-cli" sync --yes --game demo/game --saves demo/saves \
  --codec "$build/codec/liblwcodec.so" || status=$?
case $status in
  0) echo "== every save synchronised or already up to date (exit 0)" >&2 ;;
  1) echo "== run completed; some saves were skipped or failed, as the demo intends (exit 1)" >&2 ;;
  *) echo "== tarnwell-cli failed (exit $status)" >&2; exit "$status" ;;
esac
