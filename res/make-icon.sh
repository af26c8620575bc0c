#!/usr/bin/env bash
# Draws the application icon (48x48, 24-bit colour) and writes Tarnwell.ico:
# a scroll in vermilion and gold with the character 同 ("in step"). Run by hand
# when the artwork changes; the .ico is committed.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc

convert -size 48x48 xc:'#f4ecd8' \
  -fill '#8b1a1a' -draw 'roundrectangle 2,2 45,45 7,7' \
  -fill '#f4ecd8' -draw 'roundrectangle 6,6 41,41 4,4' \
  -fill '#c8a040' -draw 'rectangle 6,9 41,11' -draw 'rectangle 6,36 41,38' \
  -font "$font" -pointsize 26 -fill '#8b1a1a' -gravity center -annotate +0+1 '同' \
  -alpha off -type TrueColor BMP3:"$work/icon.bmp"

python3 - "$work/icon.bmp" Tarnwell.ico <<'PY'
import struct, sys
bmp = open(sys.argv[1], 'rb').read()
pixels_at = struct.unpack_from('<I', bmp, 10)[0]
header = bytearray(bmp[14:14 + 40])
width, height = struct.unpack_from('<ii', header, 4)
bits = struct.unpack_from('<H', header, 14)[0]
assert (width, height, bits) == (48, 48, 24), (width, height, bits)
xor = bmp[pixels_at:pixels_at + 48 * 48 * 3]          # rows of 144 bytes, no padding
struct.pack_into('<i', header, 8, 96)                  # colour image + mask
struct.pack_into('<I', header, 16, 0)                  # BI_RGB
struct.pack_into('<I', header, 20, len(xor))
mask = bytes(48 * 8)                                   # rows of 6 bytes padded to 8; all opaque
image = bytes(header) + xor + mask
ico = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 48, 48, 0, 0, 1, 24, len(image), 22) + image
open(sys.argv[2], 'wb').write(ico)
PY
