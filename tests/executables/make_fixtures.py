#!/usr/bin/env python3
"""Writes the small PE libraries the executable-icon tests read, with Debian's mingw-w64 binutils
(binutils-mingw-w64-x86-64 and binutils-mingw-w64-i686). Run it again only to change them:

    tests/executables/make_fixtures.py

Each library holds the same resources, as PE32+ (x86_64) and as PE32 (i686). The icon groups and
images are written byte by byte here, so that groups can say what no resource compiler would:

  group 1          16x16 and 32x32 16-colour images (icon resources 1 and 2), 296 and 744 bytes
  group "AppIcon"  a named group: images 2 and 1, in that order
  group 2          images stored under numbers above 32767 (40000 and 65535)
  group 3          a header that counts no images
  group 4          image 1, then an image resource that does not exist (99)
  group 5          image 1, then image 10, whose resource is one byte shorter than the entry says
  group 6          a header that counts 3 images, with only 2 entries
  group 7          in three languages: neutral (images 1 and 2), 1031 (image 1), 1033 (image 2)
  group 8          in two languages: 1031 (image 1) and 1033 (image 2)
  group 9          image 30, which exists in 1031 as 16x16 (296 bytes) and in 1033 as 32x32
"""
import os
import pathlib
import struct
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent

NEUTRAL = (0, 0)
GERMAN = (7, 1)    # 1031
ENGLISH = (9, 1)   # 1033


def row_bytes(bits):
    return (bits + 31) // 32 * 4


def icon_block(size, bits, seed):
    """A bitmap icon image: header, colour table, colour bits (a pattern) and a mask."""
    colours = 1 << bits if bits <= 8 else 0
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    table = b"".join(bytes(((i * 37 + seed) % 256, (i * 91) % 256, (i * 53 + seed) % 256, 0))
                     for i in range(colours))
    xor = bytearray()
    for y in range(size):
        row = bytearray(row_bytes(size * bits))
        for i in range(len(row)):
            row[i] = (y * 7 + i * 13 + seed) % 256
        xor += row
    mask = bytearray()
    for y in range(size):
        row = bytearray(row_bytes(size))
        for x in range(size):
            if (x + y + seed) % 5 == 0:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + table + bytes(xor) + bytes(mask)


def group(entries, count=None):
    """An icon group: header, then 14 bytes per (width, height, bits, size, id)."""
    out = struct.pack("<HHH", 0, 1, len(entries) if count is None else count)
    for width, height, bits, size, ident in entries:
        colours = 1 << bits if bits < 8 else 0
        out += struct.pack("<BBBBHHIH", width % 256, height % 256, colours, 0, 1, bits, size, ident)
    return out


def resources():
    """(language, type, name, bytes) for every resource, in the order written."""
    small = icon_block(16, 4, 1)
    large = icon_block(32, 4, 2)
    assert len(small) == 296 and len(large) == 744
    high_a = icon_block(16, 1, 3)
    high_b = icon_block(32, 1, 4)
    e_small = (16, 16, 4, len(small), 1)
    e_large = (32, 32, 4, len(large), 2)
    return [
        (NEUTRAL, 3, 1, small),
        (NEUTRAL, 3, 2, large),
        (NEUTRAL, 3, 40000, high_a),
        (NEUTRAL, 3, 65535, high_b),
        (NEUTRAL, 3, 10, small[:-1]),
        (GERMAN, 3, 30, icon_block(16, 4, 5)),
        (ENGLISH, 3, 30, icon_block(32, 4, 6)),
        (NEUTRAL, 14, 1, group([e_small, e_large])),
        (NEUTRAL, 14, "AppIcon", group([e_large, e_small])),
        (NEUTRAL, 14, 2, group([(16, 16, 1, len(high_a), 40000), (32, 32, 1, len(high_b), 65535)])),
        (NEUTRAL, 14, 3, group([], count=0)),
        (NEUTRAL, 14, 4, group([e_small, (32, 32, 4, 744, 99)])),
        (NEUTRAL, 14, 5, group([e_small, (16, 16, 4, 296, 10)])),
        (NEUTRAL, 14, 6, group([e_small, e_large], count=3)),
        (ENGLISH, 14, 7, group([e_large])),
        (NEUTRAL, 14, 7, group([e_small, e_large])),
        (GERMAN, 14, 7, group([e_small])),
        (ENGLISH, 14, 8, group([e_large])),
        (GERMAN, 14, 8, group([e_small])),
        (NEUTRAL, 14, 9, group([(16, 16, 4, 296, 30)])),
    ]


def script(folder):
    lines = []
    for n, (language, rtype, name, data) in enumerate(resources()):
        path = folder / f"r{n}.bin"
        path.write_bytes(data)
        lines.append(f"LANGUAGE {language[0]}, {language[1]}")
        lines.append(f'{name} {rtype} "{path.name}"')
    return "\n".join(lines) + "\n"


def build(prefix, output):
    with tempfile.TemporaryDirectory() as temp:
        folder = pathlib.Path(temp)
        (folder / "res.rc").write_text(script(folder))
        # The script needs no preprocessing (and no C compiler for it).
        subprocess.run([f"{prefix}-windres", "--preprocessor=cat", "-i", "res.rc", "-o", "res.o"],
                       cwd=folder, check=True)
        # No time stamp, so that running this again writes the same bytes.
        subprocess.run([f"{prefix}-ld", "--dll", "-e", "0", "-s", "--no-insert-timestamp",
                        "-o", str(output), "res.o"], cwd=folder, check=True)


if __name__ == "__main__":
    build("x86_64-w64-mingw32", HERE / "libraries" / "groups_x64.dll")
    build("i686-w64-mingw32", HERE / "libraries" / "groups_x86.dll")
    for name in ("groups_x64.dll", "groups_x86.dll"):
        print(name, os.path.getsize(HERE / "libraries" / name), "bytes")
