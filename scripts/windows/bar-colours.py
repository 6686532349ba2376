#!/usr/bin/env python3
"""Counts the colour bars of the demo cameras' picture in a binary PPM (P6)
screenshot; exits 0 when at least five of the six coloured bars are visible,
so that the waiting screen (grey grid, green text) never passes.
With --window X,Y,W,H (the program's window in the screenshot) and --frame
WxH (the camera's frame size) it also checks that the picture is the
letterbox of that frame in the window, row for row, and that it is sharp: a
bar meets the next within --edge pixels (2: one pixel between the two
colours), which a picture made smaller and stretched smoothly to the window
exceeds, and not every row or column comes in equal pairs, as in a picture
made at half the pixels and doubled.
Usage: bar-colours.py shot.ppm [--window X,Y,W,H --frame WxH [--edge N]]"""
import argparse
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


def count_bars(width, height, pixels):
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
    return [names[code] for code, count in counts.items() if count >= 5000]


def letterbox(frame, area):
    """The program's letterbox: the largest rectangle of the frame's aspect
    ratio in the area, centred, size truncated (x, y, w, h in the area)."""
    scale = min(area[0] / frame[0], area[1] / frame[1])
    w, h = int(frame[0] * scale), int(frame[1] * scale)
    return (area[0] - w) // 2, (area[1] - h) // 2, w, h


class Shot:
    def __init__(self, path):
        self.width, self.height, self.pixels = read_ppm(path)

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def median_colour(colours):
    return tuple(sorted(c[k] for c in colours)[len(colours) // 2] for k in range(3))


def distance(a, b):
    return max(abs(p - q) for p, q in zip(a, b))


def edge_width(shot, x, y, reach):
    """How far the last pixel of the bar left of x lies from the first pixel
    of the bar right of it along row y (1: the colours meet), and where the
    right bar starts; None when the row shows no step there."""
    left = median_colour([shot.at(i, y) for i in range(x - 2 * reach, x - reach)])
    right = median_colour([shot.at(i, y) for i in range(x + reach, x + 2 * reach)])
    step = distance(left, right)
    if step < 100:
        return None
    near = step * 0.15
    row = [shot.at(i, y) for i in range(x - reach, x + reach)]
    first_right = next((i for i, c in enumerate(row) if distance(c, right) <= near), None)
    if first_right is None:
        return None
    last_left = max((i for i, c in enumerate(row[:first_right]) if distance(c, left) <= near), default=-1)
    return first_right - last_left, x - reach + first_right


def doubled(shot, x, y, w, h):
    """Whether every row of the rectangle comes in equal pairs, or every
    column does."""
    stride = shot.width * 3
    rows = [shot.pixels[(y + i) * stride + x * 3:(y + i) * stride + (x + w) * 3] for i in range(h - h % 2)]
    if all(rows[i] == rows[i + 1] for i in range(0, len(rows), 2)):
        return True
    even = w - w % 2
    return all(row[k:even * 3:6] == row[k + 3:even * 3:6] for row in rows for k in range(3))


def check_picture(shot, window, frame, max_edge):
    """Problems with the picture's rows and bar edges, and what was seen."""
    wx, wy, ww, wh = window
    px, py, pw, ph = letterbox(frame, (ww, wh))
    px, py = px + wx, py + wy
    problems = []
    # Rows: down a column of the magenta bar, which nothing is drawn over.
    column = px + pw * 9 // 16
    lit = [y for y in range(wy, wy + wh) if max(shot.at(column, y)) > 60]
    rows = (lit[0], lit[-1]) if lit else None
    if rows is None or abs(rows[0] - py) > 1 or abs(rows[1] - (py + ph - 1)) > 1:
        problems.append("picture on rows %s, not %d..%d" % ("%d..%d" % rows if rows else "none", py, py + ph - 1))
    # Edges: between the eight bars, on rows clear of the counter and the block.
    reach = max(3, min(12, pw // 32))
    widest = 0
    for fraction in (0.40, 0.45, 0.50, 0.55, 0.60):
        y = py + int(ph * fraction)
        for bar in range(1, 8):
            x = px + bar * pw // 8
            seen = edge_width(shot, x, y, reach)
            if seen is None:
                problems.append("no edge between bars %d and %d at (%d, %d)" % (bar, bar + 1, x, y))
                continue
            width, start = seen
            widest = max(widest, width)
            if abs(start - x) > 2:
                problems.append("bar %d starts at x %d, not %d (row %d)" % (bar + 1, start, x, y))
    if widest > max_edge:
        problems.append("bar edges up to %d px wide, more than %d (blurred)" % (widest, max_edge))
    if doubled(shot, px, py, pw, ph):
        problems.append("every row or every column comes twice (doubled from half the pixels)")
    seen = "picture rows %s, bar edges at most %d px wide" % ("%d..%d" % rows if rows else "none", widest)
    return problems, seen


def numbers(text, separator, count):
    values = [int(v) for v in text.split(separator)]
    if len(values) != count:
        raise argparse.ArgumentTypeError("%r: expected %d numbers" % (text, count))
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("shot")
    parser.add_argument("--window", type=lambda t: numbers(t, ",", 4))
    parser.add_argument("--frame", type=lambda t: numbers(t, "x", 2))
    parser.add_argument("--edge", type=int, default=2)
    args = parser.parse_args()
    if (args.window is None) != (args.frame is None):
        parser.error("--window and --frame go together")
    shot = Shot(args.shot)
    seen = count_bars(shot.width, shot.height, shot.pixels)
    print("bars seen: %s" % (", ".join(sorted(seen)) or "none"))
    if len(seen) < 5:
        sys.exit(1)
    if args.window:
        problems, seen = check_picture(shot, args.window, args.frame, args.edge)
        print(seen)
        for problem in problems:
            print("picture: %s" % problem)
        sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
