#!/usr/bin/env bash
# Creates a throw-away Wine prefix for running Tarnwell's Windows programs in
# tests: no Mono or Gecko, a Chinese font linked behind the dialog font so
# Chinese texts render, and windows that Wine frames itself (no window manager
# needed under Xvfb). Running it again on a finished prefix does nothing.
#   scripts/wine-prefix.sh PREFIX [win32|win64]      (default win32)
# Environment: WINE (the loader to use; default wine, or wine64 for win64).
set -euo pipefail

prefix=${1:?usage: wine-prefix.sh PREFIX [win32|win64]}
arch=${2:-win32}
case "$arch" in
  win32) wine=${WINE:-wine} ;;
  win64) wine=${WINE:-$(command -v wine64 || echo /usr/lib/wine/wine64)} ;;
  *) echo "wine-prefix.sh: unknown architecture '$arch'" >&2; exit 2 ;;
esac
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
done_mark="$prefix/.tarnwell-prefix-ready"

export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

exec 9>"$prefix.lock"
flock 9
[[ -f "$done_mark" ]] && exit 0

"$wine" wineboot -i >/dev/null 2>&1 || true
wineserver -w
[[ -f "$prefix/system.reg" ]] || { echo "wine-prefix.sh: wineboot did not create $prefix" >&2; exit 1; }

mkdir -p "$prefix/drive_c/windows/Fonts"
cp "$font" "$prefix/drive_c/windows/Fonts/"

key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in "Tahoma" "Tahoma Bold"; do
  "$wine" reg add "$key" /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1
done
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wineserver -w
grep -q 'WenQuanYi' "$prefix/system.reg" || { echo "wine-prefix.sh: font link not registered" >&2; exit 1; }
grep -q '"Managed"="N"' "$prefix/user.reg" || { echo "wine-prefix.sh: X11 setting not registered" >&2; exit 1; }
touch "$done_mark"
