#!/usr/bin/env bash
# Our C and C++ sources in the layout of .clang-format (clang-format-14).
#   scripts/format.sh           rewrites every tracked source that differs
#   scripts/format.sh --check   changes nothing; lists what differs, exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z $format ]]; then
  echo "format.sh: clang-format-14 is not installed (scripts/install-deps.sh)" >&2; exit 2
fi
mapfile -t sources < <(git ls-files -- '*.c' '*.cpp' '*.h')
case ${1:-} in
  --check)
    differ=()
    for f in "${sources[@]}"; do
      "$format" --dry-run --Werror "$f" >/dev/null 2>&1 || differ+=("$f")
    done
    if [[ ${#differ[@]} -gt 0 ]]; then
      printf '%s\n' "${differ[@]}" >&2
      echo "format.sh: ${#differ[@]} files differ from .clang-format; scripts/format.sh rewrites them" >&2
      exit 1
    fi ;;
  "") "$format" -i "${sources[@]}" ;;
  *) echo "format.sh: unknown option $1" >&2; exit 2 ;;
esac
