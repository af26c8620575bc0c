#!/usr/bin/env bash
# Installs the Debian packages Tarnwell needs to build and test, and nothing
# that is already there. Safe to run again. Needs root (or sudo) only when
# something is missing.
#   scripts/install-deps.sh            native build, tests, Windows cross build, Wine
#   scripts/install-deps.sh --fuzz     also clang-14 and libFuzzer
#   scripts/install-deps.sh --coverage also gcovr (scripts/coverage.sh)
set -euo pipefail

native=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev libssl-dev python3 time
        libcli11-dev nlohmann-json3-dev locales
        # the compile cache the builds share, and the static analysis (scripts/tidy.sh)
        ccache clang-tidy-14 clang-format-14)
windows=(g++-mingw-w64-i686 libz-mingw-w64-dev wine wine32:i386 fonts-wine fonts-wqy-microhei
         xvfb xdotool imagemagick x11-utils
         # the release archive: unpacked as players do, in the player's look
         unzip
         # the release programs signed with the distributor's certificate (and
         # a throwaway one made by the release tests)
         osslsigncode openssl
         # for kernels without 32-bit support: a 64-bit check build of the Windows tests
         g++-mingw-w64-x86-64-posix wine64)
fuzz=(clang-14 libclang-rt-14-dev llvm-14)
coverage=(gcovr)

want=("${native[@]}" "${windows[@]}")
if [[ "${TARNWELL_FUZZ:-0}" == 1 ]]; then want+=("${fuzz[@]}"); fi
for option in "$@"; do
  case $option in
    --fuzz) want+=("${fuzz[@]}") ;;
    --coverage) want+=("${coverage[@]}") ;;
    *) echo "install-deps.sh: unknown option $option" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi

if [[ ${#missing[@]} -gt 0 ]]; then
  echo "installing: ${missing[*]}" >&2
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The Windows tests run the programs as on a Chinese Windows (code page 936):
# Wine takes that from the zh_CN.UTF-8 locale, which must exist.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  echo "generating the zh_CN.UTF-8 locale" >&2
  if [[ -f /etc/locale.gen ]] && command -v locale-gen >/dev/null; then
    grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen ||
      echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen >/dev/null
  else
    $SUDO localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
  fi
fi
