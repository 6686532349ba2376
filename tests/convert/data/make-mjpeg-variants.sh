#!/usr/bin/env bash
# Makes the motion-JPEG variants of tests/convert/MjpegVariantTest.cpp (and
# of the Windows decoder's test): frames as webcams send them, whole or
# damaged, each made from a frame encoded by cjpeg (apt-get install
# libjpeg-turbo-progs). The tests read the files and need no encoder.
#
# Bases, 64x48 (12 macroblocks of 16x16 at 4:2:0): "rst" at 4:2:0 with a
# restart marker after every macroblock (RST0..RST7 and round again), "plain"
# at 4:2:0 without restart markers, and "gray" (one component) with a restart
# marker after every 8-pixel row of blocks. All use the standard Huffman
# tables, as cameras do. source-64x48.ppm is the picture they are made from.
#
# Prints djpeg's warnings for each file, for reference.
set -euo pipefail
cd "$(dirname "$0")"
out=mjpeg-variants
mkdir -p "$out"
rm -f "$out"/*.jpg
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

python3 - "$out/source-64x48.ppm" <<'PY'
import sys
# Smooth gradients, hard colour edges and a diagonal: every block differs.
w, h = 64, 48
rows = []
for y in range(h):
    for x in range(w):
        r = (x * 4) & 0xFF
        g = (y * 5 + x) & 0xFF
        b = 200 if (x // 12 + y // 12) % 2 else 40
        if abs(x - y - 8) < 2:
            r, g, b = 250, 250, 250
        rows.append(bytes((r, g, b)))
open(sys.argv[1], 'wb').write(b'P6\n%d %d\n255\n' % (w, h) + b''.join(rows))
PY
cjpeg -quality 85 -sample 2x2 -restart 1B "$out/source-64x48.ppm" > "$tmp/rst.jpg"
cjpeg -quality 85 -sample 2x2 "$out/source-64x48.ppm" > "$tmp/plain.jpg"
cjpeg -quality 85 -grayscale -restart 1 "$out/source-64x48.ppm" > "$tmp/gray.jpg"

python3 - "$tmp" "$out" <<'PY'
import os, struct, sys
tmp, out = sys.argv[1:]

def segments_end(jpeg):
    """Offset of the first scan's entropy-coded data."""
    pos = 2
    while True:
        marker, length = jpeg[pos + 1], struct.unpack('>H', jpeg[pos + 2:pos + 4])[0]
        pos += 2 + length
        if marker == 0xDA:
            return pos

def markers(jpeg):
    """Offsets of the 0xFF of each restart marker and of the end marker."""
    found, pos = [], segments_end(jpeg)
    while pos + 1 < len(jpeg):
        if jpeg[pos] == 0xFF and jpeg[pos + 1] != 0x00:
            found.append(pos)
            if jpeg[pos + 1] == 0xD9:
                break
            pos += 2
        else:
            pos += 1
    return found

def stray(jpeg, filler):
    """filler(i) bytes in front of the i-th restart marker, filler(9) in front
    of the end marker."""
    out, last = bytearray(), 0
    found = markers(jpeg)
    for i, pos in enumerate(found):
        out += jpeg[last:pos] + filler(9 if pos == found[-1] else i)
        last = pos
    return bytes(out + jpeg[last:])

def avi1_without_dht(jpeg):
    """The JFIF APP0 becomes a capture driver's AVI1 APP0; DHT segments go."""
    head, pos = bytearray(jpeg[:2]), 2
    avi1 = b'\xff\xe0' + struct.pack('>H', 16) + b'AVI1' + bytes(10)
    while True:
        marker, length = jpeg[pos + 1], struct.unpack('>H', jpeg[pos + 2:pos + 4])[0]
        if marker == 0xDA:
            break
        if marker == 0xE0:
            head += avi1
        elif marker != 0xC4:
            head += jpeg[pos:pos + 2 + length]
        pos += 2 + length
    return bytes(head + jpeg[pos:])

def middle_of_scan(jpeg):
    start = segments_end(jpeg)
    pos = start + (len(jpeg) - start) // 2
    while jpeg[pos] == 0xFF or jpeg[pos - 1] == 0xFF:
        pos += 1
    return pos

# Sixteen 1 bits (two stuffed 0xFF bytes): longer than any code of the
# standard luminance DC table, so the block that starts here has a bad code.
BAD_CODE = b'\xff\x00\xff\x00'

frames = {name: open(f'{tmp}/{name}.jpg', 'rb').read() for name in ('rst', 'plain', 'gray')}
variants = {}
for name in ('rst', 'plain', 'gray'):
    jpeg = frames[name]
    variants[f'{name}-clean'] = jpeg
    # 1 to 10 zero bytes, or other bytes that are not 0xFF, before each marker.
    variants[f'{name}-stray-zeros'] = stray(jpeg, lambda i: bytes(i % 10 + 1))
    variants[f'{name}-stray-bytes'] = stray(jpeg, lambda i: bytes((0x11 * (k + 1) + i) % 0xFF for k in range(i % 10 + 1)))
    variants[f'{name}-padded'] = jpeg + bytes(200)
    variants[f'{name}-avi1-no-dht'] = avi1_without_dht(jpeg)
    variants[f'{name}-no-eoi'] = jpeg[:-2]
    cut = middle_of_scan(jpeg)
    variants[f'{name}-cut'] = jpeg[:cut]
    # A frame cut short that still ends in an end marker.
    variants[f'{name}-cut-eoi'] = jpeg[:cut] + b'\xff\xd9'
    variants[f'{name}-early-eoi'] = jpeg[:cut] + b'\xff\xd9' + jpeg[cut:]

for name in ('rst', 'gray'):
    jpeg = frames[name]
    rst = markers(jpeg)[:-1]
    # The interval after RST2 starts with a bad code (intervals start on a byte).
    variants[f'{name}-bad-code'] = jpeg[:rst[2] + 2] + BAD_CODE + jpeg[rst[2] + 4:]
    # RST3 where RST2 belongs: the decoder has to resynchronise.
    variants[f'{name}-out-of-order'] = jpeg[:rst[2] + 1] + bytes((0xD3,)) + jpeg[rst[2] + 2:]
    # The fourth interval loses the second half of its data: its scan data
    # runs into the next restart marker early.
    start, end = rst[2] + 2, rst[3]
    variants[f'{name}-short-interval'] = jpeg[:start + (end - start) // 2] + jpeg[end:]
plain = frames['plain']
start = segments_end(plain)
variants['plain-bad-code'] = plain[:start] + BAD_CODE + plain[start + 2:]
# A restart marker in a scan that has none.
cut = middle_of_scan(plain)
variants['plain-stray-rst'] = plain[:cut] + b'\xff\xd0' + plain[cut:]
# The scan names Cb twice and Cr not at all: its blocks are read as before,
# but the frame's Cr has no data.
sos = plain.rindex(b'\xff\xda', 0, start)
assert plain[sos + 4:sos + 10] == bytes((3, 1, 0x00, 2, 0x11, 3))
variants['plain-cb-twice'] = plain[:sos + 9] + bytes((2,)) + plain[sos + 10:]
for name, jpeg in variants.items():
    open(f'{out}/{name}.jpg', 'wb').write(jpeg)
PY

# One bit flipped in the scan: the first, from the middle of the scan on,
# that makes djpeg report a bad Huffman code or a scan that runs into its end
# marker. Most flips decode into a wrong picture without any sign of damage,
# which no decoder can notice (in this frame about 70 % decode without a
# warning, a quarter leave bytes over before the end marker).
python3 - "$out" <<'PY'
import subprocess, sys
out = sys.argv[1]
jpeg = open(f'{out}/plain-clean.jpg', 'rb').read()
for pos in range(len(jpeg) // 2, len(jpeg) - 2):
    for bit in range(8):
        flipped = bytearray(jpeg)
        flipped[pos] ^= 1 << bit
        if 0xFF in flipped[pos - 1:pos + 2]:
            continue
        warnings = subprocess.run(['djpeg', '-outfile', '/dev/null'], input=bytes(flipped),
                                  capture_output=True).stderr.decode()
        if 'bad Huffman code' in warnings or 'premature end of data segment' in warnings:
            open(f'{out}/plain-bit-flip.jpg', 'wb').write(flipped)
            sys.exit(0)
sys.exit('no flip that a decoder notices')
PY

for f in "$out"/*.jpg; do
  printf '%-28s %5d bytes  %s\n' "$(basename "$f")" "$(stat -c %s "$f")" \
    "$(djpeg -outfile /dev/null "$f" 2>&1 | tr '\n' ';')"
done
