#!/usr/bin/env python3
"""Counts the colour bars of the demo cameras' picture in a binary PPM (P6)
screenshot; exits 0 when at least five of the six coloured bars are visible,
so that the waiting screen (grey grid, green text) never passes.
Usage: bar-colours.py shot.ppm"""
import sys


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    pos = 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos) + 1
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b"P6" or int(fields[3]) != 255:
        sys.exit("not an 8-bit P6 picture")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def main():
    width, height, pixels = read_ppm(sys.argv[1])
    names = {0b110: "yellow", 0b011: "cyan", 0b010: "green", 0b101: "magenta", 0b100: "red", 0b001: "blue"}
    counts = dict.fromkeys(names, 0)
    for i in range(0, width * height * 3, 3):
        r, g, b = pixels[i], pixels[i + 1], pixels[i + 2]
        code = 0
        for value in (r, g, b):
            if 150 <= value:
                code = code << 1 | 1
            elif value <= 60:
                code = code << 1
            else:
                code = -1
                break
        if code in counts:
            counts[code] += 1
    # A bar of an 800 x 600 picture covers tens of thousands of pixels.
    seen = [names[code] for code, count in counts.items() if count >= 5000]
    print("bars seen: %s" % (", ".join(sorted(seen)) or "none"))
    sys.exit(0 if len(seen) >= 5 else 1)


if __name__ == "__main__":
    main()
