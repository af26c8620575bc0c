#!/usr/bin/env bash
# Installs what is missing, builds every product and runs every test:
# the native build with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --fuzz

jobs=${TARNWELL_JOBS:-2}

echo "== native build and tests (ASan + UBSan)" >&2
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$jobs"
ctest --preset linux -j "$jobs"

echo "== fuzz smoke (libFuzzer, clang-14, ASan + UBSan)" >&2
scripts/fuzz.sh "${TARNWELL_FUZZ_SECONDS:-20}"
