#!/usr/bin/env bash
# Remakes the committed seed corpora (corpus/convert, corpus/mjpeg); needs
# ffmpeg and python3, which the fuzz runs themselves do not.
#
# convert: the YUV fixtures of tests/convert/data and RGB frames made from
#   their RGB source, each behind the target's header (format, width, height,
#   stride, length), plus frames at the guard's edges: odd sizes at exactly
#   the length the guard asks for, bottom-up and padded strides.
# mjpeg: small frames encoded by ffmpeg at 4:2:0, 4:2:2, 4:4:4, grey and
#   with optimised Huffman tables, each as encoded (with DHT) and without its DHT
#   segments (as many webcams send them), and one cut short; and the frames
#   of tests/convert/data/mjpeg-variants (stray bytes, padding, no end
#   marker, cut, bad codes, restart markers out of order), as variant-*.
set -euo pipefail
cd "$(dirname "$0")"
data=../tests/convert/data
out_convert=corpus/convert
out_mjpeg=corpus/mjpeg
rm -f "$out_convert"/* "$out_mjpeg"/*
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

ff=(ffmpeg -hide_banner -loglevel error -y)
pattern() { echo "testsrc2=size=$1:rate=1"; }
for frame in 420:32x24 422:32x24 444:32x24 420:70x46 422:70x46; do
  sampling=${frame%%:*}
  size=${frame#*:}
  "${ff[@]}" -f lavfi -i "$(pattern "$size")" -frames:v 1 -pix_fmt "yuvj${sampling}p" -huffman default \
    -q:v 3 -f mjpeg "$tmp/frame-$sampling-$size.jpg"
done
"${ff[@]}" -f lavfi -i "$(pattern 32x24)" -frames:v 1 -pix_fmt gray -q:v 3 -f mjpeg "$tmp/frame-gray-32x24.jpg"
# Tables of its own: without them the standard ones decode it wrongly.
"${ff[@]}" -f lavfi -i "$(pattern 48x32)" -frames:v 1 -pix_fmt yuvj420p -huffman optimal -q:v 3 \
  -f mjpeg "$tmp/frame-420-48x32-optimal.jpg"

python3 - "$data" "$tmp" "$out_convert" "$out_mjpeg" <<'PY'
import glob, os, struct, sys
data, tmp, out_convert, out_mjpeg = sys.argv[1:]

def seed(name, fmt, width, height, stride, frame):
    header = struct.pack('<BiiiI', fmt, width, height, stride, len(frame))
    open(os.path.join(out_convert, name), 'wb').write(header + frame)

RGB32, RGB24, NV12, YUY2, UYVY = range(5)
for fmt, name in ((YUY2, 'yuy2'), (UYVY, 'uyvy')):
    seed(f'{name}-64x48', fmt, 64, 48, 128, open(f'{data}/{name}-64x48.yuv', 'rb').read())
seed('nv12-64x48', NV12, 64, 48, 64, open(f'{data}/nv12-64x48.yuv', 'rb').read())
rgb = open(f'{data}/source-70x46.rgb', 'rb').read()
bgr = b''.join(rgb[i:i + 3][::-1] for i in range(0, len(rgb), 3))
seed('rgb24-70x46', RGB24, 70, 46, 210, bgr)
bgrx = b''.join(bgr[i:i + 3] + b'\xff' for i in range(0, len(bgr), 3))
seed('rgb32-70x46-bottom-up', RGB32, 70, 46, -280, bgrx)
# Padded rows: 8 spare bytes after each.
padded = b''.join(bgr[r * 210:(r + 1) * 210] + bytes(8) for r in range(46))
seed('rgb24-70x46-padded', RGB24, 70, 46, 218, padded)
# Odd sizes cut at exactly the length the guard asks for.
seed('nv12-7x5-exact', NV12, 7, 5, 7, bytes(range(7 * 5 + 7 * 2)))
seed('yuy2-7x3-exact', YUY2, 7, 3, 14, bytes(range(7 * 3 * 2)))
seed('uyvy-1x1', UYVY, 1, 1, 2, b'\x80\x10')

def strip_dht(jpeg):
    out, pos = bytearray(jpeg[:2]), 2
    while pos + 4 <= len(jpeg) and jpeg[pos] == 0xFF:
        marker, length = jpeg[pos + 1], struct.unpack('>H', jpeg[pos + 2:pos + 4])[0]
        if marker == 0xDA:
            break
        if marker != 0xC4:
            out += jpeg[pos:pos + 2 + length]
        pos += 2 + length
    return bytes(out + jpeg[pos:])

for path in sorted(glob.glob(f'{tmp}/*.jpg')):
    name = os.path.basename(path)[:-4]
    jpeg = open(path, 'rb').read()
    open(os.path.join(out_mjpeg, name + '-dht'), 'wb').write(jpeg)
    open(os.path.join(out_mjpeg, name + '-no-dht'), 'wb').write(strip_dht(jpeg))
jpeg = open(f'{tmp}/frame-420-32x24.jpg', 'rb').read()
open(os.path.join(out_mjpeg, 'frame-420-32x24-truncated'), 'wb').write(jpeg[:len(jpeg) * 2 // 3])
PY
for f in "$data"/mjpeg-variants/*.jpg; do
  cp "$f" "$out_mjpeg/variant-$(basename "$f" .jpg)"
done
echo "seeds: $(ls "$out_convert" | wc -l) convert, $(ls "$out_mjpeg" | wc -l) mjpeg"
