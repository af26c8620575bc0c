#!/usr/bin/env bash
# Static analysis: clang-tidy with the checks of .clang-tidy over our own
# sources of the native build (the portable core, the POSIX platform layer,
# the codec, the CLI and the tools; not tests/, not third-party code), in
# parallel. Fails on any finding.
#   scripts/tidy.sh [BUILD_DIR]    default build/linux (preset `linux`, which
#                                  writes compile_commands.json)
# The build must have run first: some sources include generated headers.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
jobs=${TARNWELL_JOBS:-2}
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || { echo "tidy.sh: $tidy missing (scripts/install-deps.sh)" >&2; exit 2; }
database="$build/compile_commands.json"
[[ -f "$database" ]] || { echo "tidy.sh: no $database (configure with cmake --preset linux first)" >&2; exit 2; }

# Our folders' sources as the compile database lists them, each once.
mapfile -t files < <(python3 - "$database" "$PWD" <<'PY'
import json, os, sys
database, root = sys.argv[1], sys.argv[2]
ours = ("texts", "sync", "workers", "run", "package", "backup", "startup", "platform", "codec", "cli", "tools")
seen = set()
for entry in json.load(open(database)):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if relative.split(os.sep)[0] in ours and path not in seen:
        seen.add(path)
        print(path)
PY
)
[[ ${#files[@]} -gt 0 ]] || { echo "tidy.sh: no sources of ours in $database" >&2; exit 2; }
echo "tidy.sh: clang-tidy over ${#files[@]} sources, $jobs at a time" >&2
# xargs exits non-zero when any clang-tidy run reports a finding (every
# finding is an error, see WarningsAsErrors in .clang-tidy).
printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 1 "$tidy" -p "$build" --quiet
