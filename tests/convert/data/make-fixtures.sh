#!/usr/bin/env bash
# Makes the fixtures of the conversion tests with ffmpeg (apt-get install
# ffmpeg); the tests read the files and do not need ffmpeg themselves.
#
# YUV frames: one frame of ffmpeg's testsrc2 pattern in each layout, and the
# same frame converted to rgb24 by ffmpeg as BT.601 studio range, with
# nearest-neighbour chroma (no interpolation, as the program does).
# JPEG frames: the pattern encoded at 4:2:2 and 4:2:0 with the standard
# Huffman tables, and the rgb24 source they were encoded from. 70 x 46 is not
# a whole number of blocks, so the decoder's edge handling is used too.
set -euo pipefail
cd "$(dirname "$0")"

ff=(ffmpeg -hide_banner -loglevel error -y)
pattern() { echo "testsrc2=size=$1:rate=1"; }

yuv_size=64x48
for layout in yuy2:yuyv422 uyvy:uyvy422 nv12:nv12; do
  name=${layout%%:*}
  pix_fmt=${layout#*:}
  "${ff[@]}" -f lavfi -i "$(pattern $yuv_size)" -frames:v 1 -pix_fmt "$pix_fmt" \
    -f rawvideo "$name-$yuv_size.yuv"
  "${ff[@]}" -f rawvideo -pix_fmt "$pix_fmt" -s $yuv_size -i "$name-$yuv_size.yuv" \
    -sws_flags neighbor -vf "scale=in_range=limited:in_color_matrix=bt601,format=rgb24" \
    -f rawvideo "$name-$yuv_size.rgb"
done

jpeg_size=70x46
"${ff[@]}" -f lavfi -i "$(pattern $jpeg_size)" -frames:v 1 -pix_fmt rgb24 \
  -f rawvideo "source-$jpeg_size.rgb"
for sampling in 422 420; do
  "${ff[@]}" -f rawvideo -pix_fmt rgb24 -s $jpeg_size -i "source-$jpeg_size.rgb" \
    -frames:v 1 -pix_fmt "yuvj${sampling}p" -huffman default -q:v 2 \
    -f mjpeg "frame-$sampling-$jpeg_size.jpg"
done
