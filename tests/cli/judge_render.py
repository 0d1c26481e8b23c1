#!/usr/bin/python3
"""Judges rendered icon images against Pillow's decoding of the same icon file.

usage: judge_render.py ICON FOLDER

FOLDER holds N_colour.png and N_mask.png for every image N of ICON (numbered from 1 in
directory order), as brennixico-cli render writes them. For each image the sizes must agree;
the colour PNG's alpha must be Pillow's alpha (a 32-bit or PNG image's own, else the mask's),
and its colour Pillow's wherever that alpha is not 0; for images whose transparency is a mask
(bitmaps below 32 bits, PNG images) our mask must be white exactly where Pillow's alpha is 0.
Prints one line per image; exit status 1 on any disagreement.
"""
import os
import struct
import sys

from PIL import Image, IcoImagePlugin


def main():
    icon_path, folder = sys.argv[1], sys.argv[2]
    data = open(icon_path, "rb").read()
    count = struct.unpack_from("<H", data, 4)[0]
    with open(icon_path, "rb") as f:
        ico = IcoImagePlugin.IcoFile(f)
        failed = False
        for n in range(1, count + 1):
            bits, _, offset = struct.unpack_from("<HII", data, 6 + 16 * (n - 1) + 6)
            frame_index = [i for i, e in enumerate(ico.entry) if e["offset"] == offset][0]
            peer = ico.frame(frame_index).convert("RGBA")
            is_png = data[offset:offset + 8] == b"\x89PNG\r\n\x1a\n"
            colour = Image.open(os.path.join(folder, "%d_colour.png" % n)).convert("RGBA")
            mask = Image.open(os.path.join(folder, "%d_mask.png" % n)).convert("RGB")
            if colour.size != peer.size or mask.size != peer.size:
                print("image %d: size %s / %s, Pillow %s" % (n, colour.size, mask.size, peer.size))
                failed = True
                continue
            colour_wrong = alpha_wrong = mask_wrong = opaque = partly = 0
            c, m, p = colour.load(), mask.load(), peer.load()
            for y in range(peer.size[1]):
                for x in range(peer.size[0]):
                    clear = m[x, y] == (255, 255, 255)
                    if m[x, y] not in ((255, 255, 255), (0, 0, 0)):
                        mask_wrong += 1
                    if (is_png or bits < 32) and clear != (p[x, y][3] == 0):
                        mask_wrong += 1
                    if c[x, y][3] != p[x, y][3]:
                        alpha_wrong += 1
                    if p[x, y][3] != 0:
                        opaque += 1
                        partly += p[x, y][3] != 255
                        if c[x, y][:3] != p[x, y][:3]:
                            colour_wrong += 1
            ok = colour_wrong == 0 and alpha_wrong == 0 and mask_wrong == 0 and opaque > 0
            failed = failed or not ok
            print("image %d: %dx%d %s, %d visible pixels (%d partly transparent), "
                  "%d colour, %d alpha and %d mask differences" %
                  (n, peer.size[0], peer.size[1], "png" if is_png else "%d-bit" % bits, opaque,
                   partly, colour_wrong, alpha_wrong, mask_wrong))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
