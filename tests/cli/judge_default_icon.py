#!/usr/bin/python3
"""Judges an icon of several sizes against the picture it was made from, through Pillow.

usage: judge_default_icon.py PICTURE ICON

Every image of ICON, as Pillow decodes it, must be the square picture scaled to the image's size
by an area average in premultiplied alpha: each target pixel the mean of the source area it
covers, colours weighted by their alpha. Alpha and premultiplied colours may differ by 2 (the
rounding of an 8-bit store). Prints one line per image; exit status 1 on any disagreement.
"""
import sys

from PIL import Image, IcoImagePlugin


def weights(source, target):
    """For each target index, the (source index, weight) pairs of the area it covers."""
    scale = source / target
    out = []
    for t in range(target):
        start, end = t * scale, (t + 1) * scale
        pairs = []
        s = int(start)
        while s < end and s < source:
            overlap = min(end, s + 1) - max(start, s)
            if overlap > 1e-12:
                pairs.append((s, overlap / scale))
            s += 1
        out.append(pairs)
    return out


def area_average(picture, size):
    width, height = picture.size
    pixels = picture.load()
    # Premultiplied rows.
    rows = [[(pixels[x, y][0] * pixels[x, y][3] / 255.0, pixels[x, y][1] * pixels[x, y][3] / 255.0,
              pixels[x, y][2] * pixels[x, y][3] / 255.0, float(pixels[x, y][3]))
             for x in range(width)] for y in range(height)]
    across, down = weights(width, size), weights(height, size)
    narrowed = [[tuple(sum(row[s][c] * w for s, w in across[t]) for c in range(4))
                 for t in range(size)] for row in rows]
    return [[tuple(sum(narrowed[s][x][c] * w for s, w in down[t]) for c in range(4))
             for x in range(size)] for t in range(size)]


def main():
    picture = Image.open(sys.argv[1]).convert("RGBA")
    failed = False
    with open(sys.argv[2], "rb") as f:
        ico = IcoImagePlugin.IcoFile(f)
        for index in range(len(ico.entry)):
            image = ico.frame(index).convert("RGBA")
            size = image.size[0]
            expected = area_average(picture, size)
            got = image.load()
            worst = 0.0
            for y in range(size):
                for x in range(size):
                    r, g, b, a = got[x, y]
                    er, eg, eb, ea = expected[y][x]
                    worst = max(worst, abs(a - ea), abs(r * a / 255.0 - er), abs(g * a / 255.0 - eg),
                                abs(b * a / 255.0 - eb))
            ok = worst <= 2.0
            failed = failed or not ok
            print("%dx%d: largest difference %.2f %s" % (size, size, worst, "ok" if ok else "WRONG"))
    sys.exit(1 if failed else 0)


main()
