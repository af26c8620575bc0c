#!/usr/bin/env bash
# Builds the archive players download: the Windows programs of the checked-out
# commit, built from a clean copy of its sources, with the codec library the
# distributor names, the player's guide and checksums.
#
#   scripts/release.sh --codec-dll PATH --forum-url URL --localisation-url URL
#                      --latest-url URL [--out DIR]
#       dist/Tarnwell-<version>-win32.zip and dist/SHA256SUMS. PATH is the
#       game's own codec library (a 32-bit DLL exporting _LW_MemoryDecode@24,
#       _LW_MemoryEncode@24 and _LW_Free@4); it goes into the archive under its
#       own file name, and the programs' record text names that file. The URLs
#       are the main window's three links: the forum, the localisation and
#       this tool's latest version (printable ASCII, no spaces, quotes or
#       backslashes; percent-encode the rest).
#   scripts/release.sh --test-release [--win64] [--out DIR] [--forum-url URL ...]
#       dist/test-only/Tarnwell-<version>-win32-test-only.zip and its
#       SHA256SUMS: the same archive with our reference lwcodec.dll, which
#       cannot decode real saves, for tests only. --win64 builds the 64-bit
#       check build instead (…-win64-test-only.zip), for machines whose Wine
#       runs no 32-bit programs.
#
# Signing: Windows warns before it runs an unsigned program from the
# internet. A distributor with a code-signing certificate gives it in the
# environment (never on the command line, where every user of the machine
# can read it, and never in a log):
#   TARNWELL_SIGN_PFX            the certificate with its key (PKCS#12 file)
#   TARNWELL_SIGN_PASSWORD       the file's password
#   TARNWELL_SIGN_TIMESTAMP_URL  a timestamp server (RFC 3161), optional
# Tarnwell.exe and tarnwell-cli.exe in the archive are then signed with
# osslsigncode, and UNSIGNED-SHA256SUMS beside the archive lists the
# programs as built. Without a certificate the programs go unsigned, and the
# script says so.
#
# Two runs on the same commit, in any two clones, write the same bytes: the
# programs are reproducible (see CMakeLists.txt) and every archive entry
# carries the commit's time. A signed archive differs only by its signatures:
# the programs as built are those UNSIGNED-SHA256SUMS names.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tools="$root/scripts/release_tools.py"

die() { echo "release.sh: $1" >&2; exit "${2:-1}"; }
# True for a link address the dialog's link settings cannot carry as it is.
bad_link() {
  local LC_ALL=C
  [[ -z "$1" || "$1" == *[^[:graph:]]* || "$1" == *[\"\\]* ]]
}
usage() {
  sed -n '6,32p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
# One version everywhere: project() in CMakeLists.txt gives it to the version
# block (fixed part and strings), the About box and the caption (major.minor)
# and the record text; each must say it. The helper's lines are taken whole
# first: a helper that fails, or names fewer places, stops the release
# instead of leaving them unchecked.
check_versions() {
  local exe=$1 version=$2 lines where found want
  lines=$(python3 "$tools" versions "$exe") ||
    die "cannot read the versions of $exe (release_tools.py versions)"
  for where in FILEVERSION PRODUCTVERSION FileVersion ProductVersion About Caption; do
    found=$(awk -v key="$where" '$1 == key {print $2; exit}' <<<"$lines")
    [[ -n "$found" ]] || die "Tarnwell.exe carries no $where version"
    case $where in
      About|Caption) want=${version%.*.*} ;;
      *) want=$version ;;
    esac
    [[ "$found" == "$want" ]] ||
      die "Tarnwell.exe's $where says '$found' but the build's version is $version (project() in CMakeLists.txt)"
  done
}

# The signing settings, taken from the environment once; the password leaves
# the environment, so that no process the release starts inherits it.
sign_pfx="" sign_password="" sign_timestamp="" sign_passfile=""
signing_from_environment() {
  sign_pfx=${TARNWELL_SIGN_PFX:-}
  sign_password=${TARNWELL_SIGN_PASSWORD:-}
  sign_timestamp=${TARNWELL_SIGN_TIMESTAMP_URL:-}
  unset TARNWELL_SIGN_PASSWORD
  if [[ -n "$sign_pfx" ]]; then
    [[ -f "$sign_pfx" && -r "$sign_pfx" ]] ||
      die "TARNWELL_SIGN_PFX names no readable certificate file: $sign_pfx"
    command -v osslsigncode >/dev/null ||
      die "signing needs osslsigncode (scripts/install-deps.sh installs it)"
  fi
  return 0
}
# Signs each program in place with the distributor's certificate; without
# one, leaves them as they are and says they are unsigned. The password goes
# to osslsigncode through a file only this user can read, removed at once.
sign_programs() {
  local file status=0 timestamp=()
  if [[ -z "$sign_pfx" ]]; then
    echo "release.sh: note: no code-signing certificate given (TARNWELL_SIGN_PFX), so $(basename -a -- "$@" | paste -sd ' ') are UNSIGNED; Windows warns players before it runs an unsigned program" >&2
    return 0
  fi
  [[ -n "$sign_timestamp" ]] && timestamp=(-ts "$sign_timestamp")
  sign_passfile=$(umask 077 && mktemp "${TMPDIR:-/tmp}/tarnwell-sign.XXXXXX")
  trap 'rm -f -- "$sign_passfile"' EXIT
  printf '%s' "$sign_password" >"$sign_passfile"
  for file in "$@"; do
    if osslsigncode sign -pkcs12 "$sign_pfx" -readpass "$sign_passfile" -h sha256 -n Tarnwell \
         "${timestamp[@]}" -in "$file" -out "$file.signed" >"$file.sign.log" 2>&1; then
      mv -f -- "$file.signed" "$file"
      rm -f -- "$file.sign.log"
      echo "release.sh: signed $(basename -- "$file")${sign_timestamp:+ (timestamped by $sign_timestamp)}" >&2
    else
      cat -- "$file.sign.log" >&2
      rm -f -- "$file.signed" "$file.sign.log"
      status=1
      break
    fi
  done
  rm -f -- "$sign_passfile"
  trap - EXIT
  [[ $status -eq 0 ]] || die "osslsigncode could not sign $(basename -- "$file") with $sign_pfx"
}

# Sourced (by the release tests), this script only defines its checks.
(return 0 2>/dev/null) && return 0

codec="" test_release=0 arch=win32 out=""
declare -A links=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --codec-dll) [[ $# -ge 2 ]] || usage; codec=$2; shift 2 ;;
    --codec-dll=*) codec=${1#*=}; shift ;;
    --test-release) test_release=1; shift ;;
    --win64) arch=win64; shift ;;
    --out) [[ $# -ge 2 ]] || usage; out=$2; shift 2 ;;
    --out=*) out=${1#*=}; shift ;;
    --forum-url|--localisation-url|--latest-url)
      [[ $# -ge 2 ]] || usage; links[${1#--}]=$2; shift 2 ;;
    --forum-url=*|--localisation-url=*|--latest-url=*)
      name=${1%%=*}; links[${name#--}]=${1#*=}; shift ;;
    -h|--help) usage ;;
    *) echo "release.sh: unknown argument '$1'" >&2; usage ;;
  esac
done

if [[ -n "$out" && "$out" != /* ]]; then out="$PWD/$out"; fi
signing_from_environment

# The codec is the distributor's choice: no player's release without it.
if [[ -z "$codec" && $test_release -eq 0 ]]; then
  die "refusing to make a player's release without the game's codec library.
  Give it with --codec-dll PATH (the game's own 32-bit codec DLL, shipped in the
  archive beside Tarnwell.exe), or use --test-release for a test-only archive
  with our reference lwcodec.dll, which cannot decode real saves." 2
fi
if [[ -n "$codec" && $test_release -eq 1 ]]; then
  die "--codec-dll and --test-release exclude each other" 2
fi
if [[ $arch == win64 && $test_release -eq 0 ]]; then
  die "--win64 makes a 64-bit check build, for tests only; use it with --test-release" 2
fi
# The three links of the main window. A player's release names them all; a
# test archive may keep the build's example.org defaults.
link_settings=()
for link in forum-url localisation-url latest-url; do
  if [[ -z "${links[$link]+set}" ]]; then
    [[ $test_release -eq 1 ]] ||
      die "a player's release needs the addresses of the main window's three links: give --$link URL (and the other two of --forum-url, --localisation-url, --latest-url)" 2
    continue
  fi
  url=${links[$link]}
  ! bad_link "$url" ||
    die "--$link '$url' must be printable ASCII without spaces, quotes or backslashes (percent-encode the rest)" 2
  case $link in
    forum-url) link_settings+=(-DTARNWELL_LINK_FORUM_URL="$url") ;;
    localisation-url) link_settings+=(-DTARNWELL_LINK_LOCALISATION_URL="$url") ;;
    latest-url) link_settings+=(-DTARNWELL_LINK_LATEST_URL="$url") ;;
  esac
done

if [[ -n "$codec" ]]; then
  codec_name=$(basename -- "$codec")
  if [[ ! "$codec_name" =~ ^[A-Za-z0-9._+-]+\.[Dd][Ll][Ll]$ ]]; then
    die "the codec library's file name '$codec_name' must end in .dll and hold only letters, digits and . _ + -"
  fi
  if [[ "${codec_name,,}" == tarnwell.exe || "${codec_name,,}" == tarnwell-cli.exe ]]; then
    die "the codec library cannot be named $codec_name"
  fi
  python3 "$tools" check-codec "$codec" --machine i386 || die "refusing to make a release with $codec"
  codec=$(cd "$(dirname -- "$codec")" && pwd)/$codec_name
else
  codec_name=lwcodec.dll
fi

# The archive is built from the commit, never from uncommitted changes.
cd "$root"
git rev-parse --verify -q HEAD >/dev/null || die "$root is not a git checkout with a commit"
if ! git diff --quiet HEAD --; then
  if [[ $test_release -eq 0 ]]; then
    die "the checkout has uncommitted changes; commit or stash them first (the archive is built from the commit)"
  fi
  echo "release.sh: note: uncommitted changes are not part of the test archive (it is built from HEAD)" >&2
fi
commit=$(git rev-parse HEAD)
epoch=$(git log -1 --format=%ct HEAD)
jobs=${TARNWELL_JOBS:-2}

# A clean copy of the commit's sources and a fresh build folder, both inside
# this clone's build folder.
work="$root/build/release-$arch"
rm -rf "$work"
mkdir -p "$work/src" "$work/stage"
git archive --format=tar "$commit" | tar -x -C "$work/src"

if [[ $arch == win64 ]]; then
  toolchain=cmake/mingw-x86_64.cmake machine=x86-64
else
  toolchain=cmake/mingw-i686.cmake machine=i386
fi
echo "== release build of $commit ($arch, codec library $codec_name)" >&2
# Only the commit decides the flags: compiler flags from the maintainer's
# environment would give other bytes.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS RCFLAGS
# The build sits in the copy where the check builds sit in the tree
# (build/win32, build/win64): with ccache the same relative paths let it
# compile from the cache of those builds.
build="$work/src/build/$arch"
cmake -S "$work/src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/src/$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DTARNWELL_BUILD_TESTS=OFF \
      -DTARNWELL_CODEC_NAME="$codec_name" "${link_settings[@]}" >"$work/configure.log" ||
  { cat "$work/configure.log" >&2; die "configure failed"; }
targets=(Tarnwell tarnwell-cli)
[[ $test_release -eq 1 ]] && targets+=(lwcodec)
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

version=$(cat "$build/tarnwell-version.txt")
exe="$build/app/Tarnwell.exe"
check_versions "$exe" "$version"
record_version=$(iconv -f UTF-16 -t UTF-8 "$build/res/dlluse.txt" | tr -d '\r' | awk 'seen {print; exit} /^❁㊟$/ {seen = 1}')
[[ "$record_version" == "$version" ]] ||
  die "the record text's version is '$record_version' but the build's version is $version"

# The links carry the addresses given.
for setting in "${link_settings[@]}"; do
  grep -qF "<MFCLink_Url>${setting#*=}</MFCLink_Url>" "$build/res/dialog_init.rc" ||
    die "the built link settings do not hold ${setting#*=}"
done

# The record text embedded in both programs names the archive's codec library.
iconv -f UTF-16 -t UTF-8 "$build/res/dlluse.txt" | tr -d '\r' | grep -xF "$codec_name" >/dev/null ||
  die "the built record text does not name $codec_name"

if [[ $test_release -eq 1 ]]; then
  codec="$build/codec/lwcodec.dll"
  python3 "$tools" check-codec "$codec" --machine "$machine"
  suffix=$arch-test-only
  out=${out:-dist/test-only}
else
  suffix=$arch
  out=${out:-dist}
fi

# The archive's contents, in the order they are stored.
stage="$work/stage"
guide="$stage/Tarnwell-使用说明.txt"
cp "$exe" "$build/cli/tarnwell-cli.exe" "$stage/"
unsigned_sums=""
if [[ -n "$sign_pfx" ]]; then
  # The programs as built, for anyone who builds the commit again.
  unsigned_sums=$(cd "$stage" && sha256sum Tarnwell.exe tarnwell-cli.exe)
fi
sign_programs "$stage/Tarnwell.exe" "$stage/tarnwell-cli.exe"
cp "$codec" "$stage/$codec_name"
python3 "$tools" text "$work/src/docs/player_guide_zh.md" "$guide"
files=("$stage/Tarnwell.exe" "$stage/tarnwell-cli.exe" "$stage/$codec_name" "$guide")
if [[ $test_release -eq 1 ]]; then
  python3 "$tools" text /dev/stdin "$stage/TEST-ONLY.txt" <<'EOF'
仅供测试 / FOR TESTING ONLY

本压缩包附带的 lwcodec.dll 是 Tarnwell 开发组自己的参考解码库，不能解码游戏的真实存档。
请不要把它发给玩家，也不要放进游戏文件夹。

The lwcodec.dll in this archive is Tarnwell's reference codec library. It
cannot decode the game's real saves. Do not give this archive to players.
EOF
  files+=("$stage/TEST-ONLY.txt")
fi
python3 "$tools" sums --crlf "$stage/SHA256SUMS" "${files[@]}"
files+=("$stage/SHA256SUMS")

mkdir -p "$out"
zip_name="Tarnwell-$version-$suffix.zip"
python3 "$tools" zip "$out/$zip_name" "$epoch" "${files[@]}"
python3 "$tools" sums "$out/SHA256SUMS" "$out/$zip_name"
if [[ -n "$unsigned_sums" ]]; then
  printf '%s\n' "$unsigned_sums" >"$out/UNSIGNED-SHA256SUMS"
else
  rm -f "$out/UNSIGNED-SHA256SUMS"
fi
echo "== wrote $out/$zip_name and $out/SHA256SUMS" >&2
cat "$out/SHA256SUMS"
