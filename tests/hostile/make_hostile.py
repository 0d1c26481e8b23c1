#!/usr/bin/env python3
"""Writes hostile and oversized pictures, cursors and animated cursors into a folder, for the
limits check.

Every file is small or generated on the spot: the big ones (a million records) are written at
check time, never committed. Each file's name says what it is; `--small` leaves out the ones
larger than 64 KB (for fuzz seeds and quick runs).

usage: make_hostile.py OUT_DIR [--small] [--metafiles] [--large] [--fixtures DIR]

The fixtures folder defaults to $BRX_FIXTURES, else the repository's tests/fixtures.
"""

import argparse
import os
import struct
import sys

# ---------------------------------------------------------------------------------------------
# WMF


def wmf_record(function, params=b""):
    assert len(params) % 2 == 0
    return struct.pack("<IH", 3 + len(params) // 2, function) + params


def words(*values):
    return b"".join(struct.pack("<h" if v < 0 else "<H", v) for v in values)


WMF_EOF = wmf_record(0x0000)
# The largest picture there may be: the largest phone camera sensors, 16320 x 12240 (200 MP).
LARGEST = (16320, 12240)


def wmf(records, placeable=(0, 0, 1000, 1000, 1440)):
    """A WMF of the records (bytes each), with a placeable header unless `placeable` is None."""
    body = b"".join(records) + WMF_EOF
    max_record = max(
        [struct.unpack_from("<I", r)[0] for r in records] + [3]) if records else 3
    size_words = (18 + len(body)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, size_words, 4, max_record, 0)
    if placeable is None:
        return header + body
    left, top, right, bottom, inch = placeable
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, left, top, right, bottom, inch, 0)
    checksum = 0
    for (w,) in struct.iter_unpack("<H", head):
        checksum ^= w
    return head + struct.pack("<H", checksum) + header + body


def wmf_window(width=1000, height=1000):
    return [
        wmf_record(0x0103, words(8)),  # SETMAPMODE anisotropic
        wmf_record(0x020B, words(0, 0)),  # SETWINDOWORG y, x
        wmf_record(0x020C, words(height, width)),  # SETWINDOWEXT y, x
    ]


def bitmap_info(width, height, bit_count=8, compression=0, colours=2, header_size=40,
                size_field=None):
    """A BITMAPINFOHEADER (or a core header of 12 bytes) and its colour table."""
    if header_size == 12:
        head = struct.pack("<IHHHH", 12 if size_field is None else size_field, width & 0xFFFF,
                           height & 0xFFFF, 1, bit_count)
        return head + b"\x00\x00\xff" * colours
    head = struct.pack("<IiiHHIIiiII", header_size if size_field is None else size_field, width,
                       height, 1, bit_count, compression, 0, 2835, 2835, colours, 0)
    head += b"\x00" * (header_size - 40)
    return head + b"\x00\x00\xff\x00" * colours


def dib_bitblt(dib, width=4, height=4):
    # RasterOperation, YSrc, XSrc, Height, Width, YDest, XDest, then the bitmap.
    return wmf_record(0x0940, struct.pack("<I", 0x00CC0020) + words(0, 0, height, width, 0, 0) + dib)


def stretch_dib(dib, width=4, height=4):
    # RasterOperation, ColorUsage, SrcHeight, SrcWidth, YSrc, XSrc, DestHeight, DestWidth, y, x.
    return wmf_record(0x0F43, struct.pack("<I", 0x00CC0020) +
                      words(0, height, width, 0, 0, 1000, 1000, 0, 0) + dib)


def dib_stretch_blt(dib, width=4, height=4):
    return wmf_record(0x0B41, struct.pack("<I", 0x00CC0020) +
                      words(height, width, 0, 0, 500, 500, 0, 0) + dib)


def pattern_brush(dib):
    # Style (BS_DIBPATTERNPT), ColorUsage (DIB_RGB_COLORS), then the bitmap.
    return wmf_record(0x0142, words(5, 0) + dib)


def wmf_rectangle(left, top, right, bottom):
    return wmf_record(0x041B, words(bottom, right, top, left))


def pad2(b):
    return b + b"\x00" * (len(b) % 2)


def rle8_end_only():
    return b"\x00\x01"  # end of picture at once: every pixel is left as it is


def wmf_cases(small):
    rect = wmf_rectangle(100, 100, 900, 900)
    bits4x4 = b"\x00" * 16
    cases = {}
    zero = bitmap_info(4, 4, size_field=0) + bits4x4
    cases["wmf_dibbitblt_header_size0.wmf"] = wmf(wmf_window() + [dib_bitblt(zero)])
    cases["wmf_stretchdib_header_size0.wmf"] = wmf(wmf_window() + [stretch_dib(zero)])
    cases["wmf_dibstretchblt_header_size0.wmf"] = wmf(wmf_window() + [dib_stretch_blt(zero)])
    cases["wmf_pattern_header_size0.wmf"] = wmf(wmf_window() + [pattern_brush(zero), rect])
    cases["wmf_dibbitblt_header_size_huge.wmf"] = wmf(
        wmf_window() + [dib_bitblt(bitmap_info(4, 4, size_field=0x7FFFFFF0) + bits4x4)])

    big_rle = bitmap_info(30000, 30000, bit_count=8, compression=1, colours=256) + rle8_end_only()
    cases["wmf_pattern_rle8_30000.wmf"] = wmf(wmf_window() + [pattern_brush(big_rle), rect])
    cases["wmf_stretchdib_rle8_30000.wmf"] = wmf(wmf_window() + [stretch_dib(big_rle)])
    cases["wmf_dibbitblt_rle8_30000.wmf"] = wmf(wmf_window() + [dib_bitblt(big_rle)])
    # Many bitmaps each under the limit that together are far over it.
    ten_k = bitmap_info(10000, 2000, bit_count=8, compression=1, colours=2) + rle8_end_only()
    cases["wmf_many_rle8_bitmaps.wmf"] = wmf(wmf_window() + [stretch_dib(ten_k)] * 12)

    neg = bitmap_info(-4, -4, bit_count=24, colours=0) + b"\x00" * 48
    cases["wmf_stretchdib_minus4.wmf"] = wmf(wmf_window() + [stretch_dib(neg)])
    cases["wmf_pattern_minus4.wmf"] = wmf(wmf_window() + [pattern_brush(neg), rect])
    cases["wmf_pattern_4_param_bytes.wmf"] = wmf(wmf_window() + [wmf_record(0x0142, words(5, 0)), rect])
    cases["wmf_pattern_0_param_bytes.wmf"] = wmf(wmf_window() + [wmf_record(0x0142), rect])
    cases["wmf_dibbitblt_no_room.wmf"] = wmf(wmf_window() + [wmf_record(0x0940, words(0x20))])
    cases["wmf_stretchdib_bits_cut.wmf"] = wmf(
        wmf_window() + [stretch_dib(bitmap_info(64, 64, bit_count=24, colours=0) + b"\x00" * 32)])
    cases["wmf_stretchdib_colours_cut.wmf"] = wmf(
        wmf_window() + [stretch_dib(bitmap_info(4, 4, bit_count=8, colours=0)[:40])])
    cases["wmf_stretchdib_bitcount_7.wmf"] = wmf(
        wmf_window() + [stretch_dib(bitmap_info(4, 4, bit_count=7, colours=0) + b"\x00" * 64)])
    cases["wmf_core_header_65535.wmf"] = wmf(
        wmf_window() + [stretch_dib(bitmap_info(65535, 65535, bit_count=1, header_size=12) + b"\x00" * 8)])
    # Records shorter than their fixed fields.
    for name, fn in (("rectangle", 0x041B), ("polygon", 0x0324), ("polypolygon", 0x0538),
                     ("textout", 0x0521), ("exttextout", 0x0A32), ("createfont", 0x02FB),
                     ("createpen", 0x02FA), ("createbrush", 0x02FC), ("createregion", 0x06FF),
                     ("escape", 0x0626), ("setwindowext", 0x020C), ("selectobject", 0x012D),
                     ("createpalette", 0x00F7), ("arc", 0x0817), ("stretchblt", 0x0B23),
                     ("bitblt", 0x0922), ("setdibtodev", 0x0D33)):
        cases[f"wmf_short_{name}.wmf"] = wmf(wmf_window() + [wmf_record(fn, words(1)), rect])
    cases["wmf_polygon_count_lies.wmf"] = wmf(
        wmf_window() + [wmf_record(0x0324, words(30000, 1, 1, 2, 2))])
    cases["wmf_polypolygon_count_lies.wmf"] = wmf(
        wmf_window() + [wmf_record(0x0538, words(2, 30000, 30000, 1, 1))])
    cases["wmf_textout_length_lies.wmf"] = wmf(
        wmf_window() + [wmf_record(0x0521, words(30000) + b"ab" + words(10, 10))])

    for n in (10_000, 40_000) + (() if small else (200_000,)):
        cases[f"wmf_savedc_{n}.wmf"] = wmf(wmf_window() + [wmf_record(0x001E)] * n + [rect])
    cases["wmf_savedc_restore_pairs.wmf"] = wmf(
        wmf_window() + [wmf_record(0x001E), wmf_record(0x0127, words(0xFFFF))] * 20000 + [rect])
    cases["wmf_no_window.wmf"] = wmf([rect], placeable=None)
    cases["wmf_zero_window.wmf"] = wmf(
        [wmf_record(0x020C, words(0, 0)), rect], placeable=None)
    if not small:
        many = [wmf_rectangle(i % 900, i % 700, i % 900 + 50, i % 700 + 50) for i in range(1_000_000)]
        cases["wmf_1000000_rectangles.wmf"] = wmf(wmf_window() + many)
        cases["wmf_1000000_savedc.wmf"] = wmf(wmf_window() + [wmf_record(0x001E)] * 1_000_000)
        # A 60 000-point polygon, repeated: few records, much drawing.
        pts = b"".join(words(i % 1000, (i * 7) % 1000) for i in range(30000))
        poly = wmf_record(0x0324, words(30000) + pts)
        cases["wmf_big_polygons.wmf"] = wmf(wmf_window() + [poly] * 200)
    return cases


# ---------------------------------------------------------------------------------------------
# EMF


def emf_record(kind, payload=b""):
    payload += b"\x00" * (-len(payload) % 4)
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def rectl(l, t, r, b):
    return struct.pack("<iiii", l, t, r, b)


def emf(records, bounds=(0, 0, 999, 999), frame=(0, 0, 26458, 26458)):
    eof = emf_record(14, struct.pack("<III", 0, 16, 20))
    body = b"".join(records) + eof
    header_size = 88
    total = header_size + len(body)
    header = struct.pack("<II", 1, header_size) + rectl(*bounds) + rectl(*frame)
    header += struct.pack("<IIIIHHIIIiiii", 0x464D4520, 0x10000, total, len(records) + 2, 4, 0,
                          0, 0, 0, 1000, 1000, 264, 264)
    assert len(header) == header_size
    return header + body


def emf_cases(small):
    cases = {}
    brush = emf_record(39, struct.pack("<IIII", 1, 0, 0x0000FF, 0))  # CREATEBRUSHINDIRECT
    select = emf_record(37, struct.pack("<I", 1))  # SELECTOBJECT
    for n in (300, 1000, 3000) + (() if small else (30000,)):
        recs = [brush, select]
        for i in range(n):
            recs.append(emf_record(30, rectl(i % 400, i % 400, 999 - i % 400, 999 - i % 400)))
            recs.append(emf_record(43, rectl(10 + i % 500, 10, 500 + i % 400, 900)))
        cases[f"emf_intersectclip_{n}.emf"] = emf(recs)
    recs = [brush, select]
    for i in range(3000):
        recs.append(emf_record(29, rectl(i % 900, i % 900, i % 900 + 5, i % 900 + 5)))
        recs.append(emf_record(43, rectl(0, 0, 999, 999)))
    cases["emf_excludeclip_3000.emf"] = emf(recs)
    recs = [brush, select]
    for i in range(3000):
        recs.append(emf_record(33))  # SAVEDC
        recs.append(emf_record(30, rectl(i % 400, i % 400, 999, 999)))
        recs.append(emf_record(43, rectl(0, 0, 999, 999)))
    cases["emf_savedc_clip_3000.emf"] = emf(recs)
    cases["emf_savedc_100000.emf"] = emf([emf_record(33)] * 100000 + [emf_record(43, rectl(0, 0, 9, 9))])

    # Bitmaps inside EMF records: STRETCHDIBITS (81) with its offsets and sizes.
    def stretchdibits(info, bits, width, height, bmi_off=None, bits_off=None):
        fixed = 8 + 72
        bmi_at = fixed if bmi_off is None else bmi_off
        bits_at = fixed + len(info) if bits_off is None else bits_off
        payload = rectl(0, 0, 999, 999) + struct.pack(
            "<iiiiiiIIIIIIii", 0, 0, 0, 0, width, height, bmi_at, len(info), bits_at, len(bits),
            0, 0x00CC0020, 500, 500)
        return emf_record(81, payload + info + bits)

    big = bitmap_info(30000, 30000, bit_count=8, compression=1, colours=256)
    cases["emf_stretchdibits_rle8_30000.emf"] = emf([stretchdibits(big, rle8_end_only(), 30000, 30000)])
    zero = bitmap_info(4, 4, size_field=0)
    cases["emf_stretchdibits_header_size0.emf"] = emf([stretchdibits(zero, b"\x00" * 16, 4, 4)])
    neg = bitmap_info(-4, -4, bit_count=24, colours=0)
    cases["emf_stretchdibits_minus4.emf"] = emf([stretchdibits(neg, b"\x00" * 48, 4, 4)])
    cases["emf_stretchdibits_offsets_out.emf"] = emf(
        [stretchdibits(bitmap_info(4, 4, bit_count=24, colours=0), b"\x00" * 48, 4, 4,
                       bmi_off=0x7FFFFFF0, bits_off=0x7FFFFFF0)])
    cases["emf_stretchdibits_bits_cut.emf"] = emf(
        [stretchdibits(bitmap_info(400, 400, bit_count=24, colours=0), b"\x00" * 48, 400, 400)])
    # Records shorter than their fixed fields.
    for name, kind in (("rectangle", 43), ("polygon16", 86), ("polypolygon16", 91),
                       ("exttextoutw", 84), ("extcreatefontindirectw", 82), ("createpen", 38),
                       ("extcreatepen", 95), ("stretchdibits", 81), ("bitblt", 76),
                       ("extselectcliprgn", 75), ("createdibpatternbrushpt", 94),
                       ("polybezierto16", 88), ("setworldtransform", 35), ("fillrgn", 71)):
        cases[f"emf_short_{name}.emf"] = emf([emf_record(kind, b"\x01\x00\x00\x00")])
    cases["emf_polygon16_count_lies.emf"] = emf(
        [emf_record(86, rectl(0, 0, 9, 9) + struct.pack("<I", 0x40000000) + b"\x00" * 8)])
    cases["emf_polypolygon16_count_lies.emf"] = emf(
        [emf_record(91, rectl(0, 0, 9, 9) + struct.pack("<III", 0x40000000, 0x40000000, 3) + b"\x00" * 8)])
    cases["emf_no_size.emf"] = emf([emf_record(43, rectl(0, 0, 9, 9))], bounds=(0, 0, 0, 0),
                                   frame=(0, 0, 0, 0))
    cases["emf_huge_frame.emf"] = emf([emf_record(43, rectl(0, 0, 9, 9))],
                                      bounds=(0, 0, 2_000_000_000, 2_000_000_000),
                                      frame=(0, 0, 2_000_000_000, 2_000_000_000))
    if not small:
        cases["emf_1000000_rectangles.emf"] = emf(
            [emf_record(43, rectl(i % 900, i % 700, i % 900 + 50, i % 700 + 50)) for i in range(1_000_000)])
        pts = b"".join(struct.pack("<hh", i % 1000, (i * 7) % 1000) for i in range(100000))
        poly = emf_record(86, rectl(0, 0, 999, 999) + struct.pack("<I", 100000) + pts)
        cases["emf_big_polygons.emf"] = emf([poly] * 70)
    return cases


def honest_metafile_cases():
    """Small drawings that use what the hostile ones abuse, each as a writer would: shapes, text,
    bitmaps, pattern brushes, saved states and clipping."""
    red_grid = bitmap_info(8, 8, bit_count=8, colours=2) + bytes((x + y) % 2 for y in range(8) for x in range(8))
    wmf_records = wmf_window() + [
        wmf_record(0x02FC, words(0, 0x00FF, 0x0000, 0)),  # CREATEBRUSHINDIRECT solid red
        wmf_record(0x012D, words(0)),  # SELECTOBJECT
        wmf_rectangle(50, 50, 450, 450),
        wmf_record(0x001E),  # SAVEDC
        wmf_record(0x0416, words(900, 900, 100, 100)),  # INTERSECTCLIPRECT bottom, right, top, left
        wmf_record(0x0418, words(950, 950, 500, 500)),  # ELLIPSE
        wmf_record(0x0127, words(0xFFFF)),  # RESTOREDC -1
        pattern_brush(red_grid),
        wmf_record(0x012D, words(1)),
        wmf_record(0x0324, words(3, 100, 900, 500, 600, 900, 900)),  # POLYGON
        stretch_dib(red_grid, 8, 8),
        wmf_record(0x02FB, words(-120, 0, 0, 0, 700, 0, 0, 0, 0) + b"Arial\x00"),  # CREATEFONTINDIRECT
        wmf_record(0x012D, words(2)),
        wmf_record(0x0521, words(5) + b"Hello\x00" + words(700, 100)),  # TEXTOUT
    ]
    emf_records = [
        emf_record(39, struct.pack("<IIII", 1, 0, 0x0000FF, 0)),  # CREATEBRUSHINDIRECT
        emf_record(37, struct.pack("<I", 1)),  # SELECTOBJECT
        emf_record(33),  # SAVEDC
        emf_record(30, rectl(100, 100, 600, 600)),  # INTERSECTCLIPRECT
        emf_record(29, rectl(200, 200, 300, 300)),  # EXCLUDECLIPRECT
        emf_record(42, rectl(0, 0, 999, 999)),  # ELLIPSE
        emf_record(34, struct.pack("<i", -1)),  # RESTOREDC
        emf_record(43, rectl(700, 700, 950, 950)),  # RECTANGLE
        emf_record(81, rectl(0, 0, 999, 999) + struct.pack(
            "<iiiiiiIIIIIIii", 600, 50, 0, 0, 8, 8, 80, 48, 128, 64, 0, 0x00CC0020, 300, 300) + red_grid),
    ]
    return {"honest_shapes.wmf": wmf(wmf_records), "honest_shapes.emf": emf(emf_records)}


# ---------------------------------------------------------------------------------------------
# Bitmaps and the other raster formats


def bmp(info, pixels=b"", offset=None):
    off = 14 + len(info) if offset is None else offset
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, off) + info + pixels


def png_chunk(kind, data):
    import zlib
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(width, height, idat=None):
    import zlib
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    if idat is None:
        idat = zlib.compress(b"\x00" + b"\x00" * 3 * min(width, 16))
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def jpeg_sof(width, height):
    """A baseline JPEG header declaring the size, with no usable scan."""
    soi = b"\xff\xd8"
    sof = b"\xff\xc0" + struct.pack(">HBHHB", 17, 8, height, width, 3) + b"\x01\x11\x00\x02\x11\x00\x03\x11\x00"
    return soi + sof + b"\xff\xd9"


def gif(screen_w, screen_h, image_w=1, image_h=1):
    head = b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, 0x80, 0, 0) + b"\x00\x00\x00\xff\xff\xff"
    desc = b"\x2c" + struct.pack("<HHHHB", 0, 0, image_w, image_h, 0)
    data = b"\x02\x02\x44\x01\x00"  # LZW: one pixel
    return head + desc + data + b"\x3b"


def raster_cases(fixtures):
    cases = {}
    cases["bmp_100000x100000.bmp"] = bmp(bitmap_info(100000, 100000, bit_count=24, colours=0), b"\x00" * 64)
    cases["bmp_100000x100000_top_down.bmp"] = bmp(bitmap_info(100000, -100000, bit_count=24, colours=0), b"\x00" * 64)
    cases["bmp_os2_65535x65535.bmp"] = bmp(bitmap_info(65535, 65535, bit_count=24, colours=0, header_size=12), b"\x00" * 64)
    cases["bmp_width_2147483647.bmp"] = bmp(bitmap_info(2147483647, 1, bit_count=24, colours=0), b"\x00" * 64)
    cases["bmp_height_minus_2147483648.bmp"] = bmp(bitmap_info(1, -2147483648, bit_count=24, colours=0), b"\x00" * 64)
    cases["bmp_rle8_30000x30000.bmp"] = bmp(bitmap_info(30000, 30000, bit_count=8, compression=1, colours=256), rle8_end_only())
    cases["bmp_v5_100000x100000.bmp"] = bmp(bitmap_info(100000, 100000, bit_count=32, compression=3, colours=0, header_size=124), b"\x00" * 64)
    cases["bmp_16bit_20000x20000.bmp"] = bmp(bitmap_info(20000, 20000, bit_count=16, colours=0), b"\x00" * 64)
    cases["bmp_header_size0.bmp"] = bmp(bitmap_info(4, 4, size_field=0) + b"\x00" * 16)
    cases["bmp_header_size_huge.bmp"] = bmp(bitmap_info(4, 4, size_field=0x7FFFFFF0) + b"\x00" * 16)
    cases["bmp_offset_huge.bmp"] = bmp(bitmap_info(4, 4, bit_count=24, colours=0), b"\x00" * 48, offset=0xFFFFFFF0)
    cases["bmp_minus4.bmp"] = bmp(bitmap_info(-4, -4, bit_count=24, colours=0), b"\x00" * 48)
    cases["bmp_colours_huge.bmp"] = bmp(struct.pack("<IiiHHIIiiII", 40, 4, 4, 1, 8, 0, 0, 0, 0, 0x7FFFFFFF, 0) + b"\x00" * 32)
    cases["dib_headerless_100000x100000.dib"] = bitmap_info(100000, 100000, bit_count=24, colours=0) + b"\x00" * 64
    cases["dib_headerless_os2_65535.dib"] = bitmap_info(65535, 65535, bit_count=24, colours=0, header_size=12) + b"\x00" * 64
    cases["gif_screen_65535x65535.gif"] = gif(65535, 65535)
    cases["gif_image_65535x65535.gif"] = gif(65535, 65535, 65535, 65535)
    cases["gif_screen_1x1_image_30000.gif"] = gif(1, 1, 30000, 30000)
    cases["gif_screen_12000x9000.gif"] = gif(12000, 9000)
    cases["png_100000x100000.png"] = png(100000, 100000)
    cases["png_20000x20000.png"] = png(20000, 20000)
    cases["png_2147483647x1.png"] = png(2147483647, 1)
    cases["jpeg_60000x60000.jpg"] = jpeg_sof(60000, 60000)
    cases["jpeg_12000x9000.jpg"] = jpeg_sof(12000, 9000)
    cases["jpeg_0x0.jpg"] = jpeg_sof(0, 0)
    if fixtures:
        pictures = os.path.join(fixtures, "pictures")
        with open(os.path.join(pictures, "photo_400x300.jpg"), "rb") as f:
            photo = f.read()
        cases["jpeg_truncated_half.jpg"] = photo[: len(photo) // 2]
        cases["jpeg_truncated_header.jpg"] = photo[:200]
        damaged = bytearray(photo)
        for i in range(len(damaged) // 3, len(damaged) // 3 + 64):
            damaged[i] ^= 0x5A
        cases["jpeg_damaged_middle.jpg"] = bytes(damaged)
        with open(os.path.join(pictures, "logo.png"), "rb") as f:
            logo = f.read()
        cases["png_truncated_half.png"] = logo[: len(logo) // 2]
        cases["png_truncated_header.png"] = logo[:40]
        damaged = bytearray(logo)
        damaged[len(damaged) // 2] ^= 0xFF
        cases["png_damaged_crc.png"] = bytes(damaged)
        with open(os.path.join(pictures, "circle_transparent.gif"), "rb") as f:
            circle = f.read()
        cases["gif_truncated_half.gif"] = circle[: len(circle) // 2]
        with open(os.path.join(pictures, "rose_8bit.bmp"), "rb") as f:
            rose = f.read()
        cases["bmp_truncated_half.bmp"] = rose[: len(rose) // 2]
    cases["png_idat_garbage.png"] = png(64, 64, idat=b"\x78\x9c" + b"\xff" * 40)
    # The 64 rows, then 8 GB of zeros in the same stream: 8 MB that a decoder reading the data to
    # its end would inflate for seconds. A megabyte of zeros, once compressed after others and
    # flushed to a whole byte, decodes the same wherever it is repeated; the end check is wrong.
    import zlib
    bomb = zlib.compressobj(9)
    rows = b"".join(b"\x00" + bytes(range(0, 192)) for _ in range(64))
    megabyte = b"\x00" * (1 << 20)
    head = bomb.compress(rows + megabyte) + bomb.flush(zlib.Z_SYNC_FLUSH)
    step = bomb.compress(megabyte) + bomb.flush(zlib.Z_SYNC_FLUSH)
    idat = head + step * 8192 + bomb.flush()
    cases["png_zeros_after_rows.png"] = png(64, 64, idat=idat)
    return cases


# ---------------------------------------------------------------------------------------------
# Cursors and animated cursors


def cursor_bmp_block(side, bits=32, declared=None):
    """A cursor image: BITMAPINFOHEADER (twice the height), colour rows, AND mask rows."""
    width, height = declared or (side, side)
    head = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, bits, 0, 0, 0, 0, 0, 0)
    colours = b"\x00\x00\x00\x00\xff\xff\xff\x00" if bits == 1 else b""
    row = ((side * bits + 31) // 32) * 4
    mask_row = ((side + 31) // 32) * 4
    return head + colours + b"\x80" * (row * side) + b"\x00" * (mask_row * side)


def cursor_png_block(width, height, idat=None):
    import zlib
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    if idat is None:
        idat = zlib.compress(b"".join(b"\x00" + b"\x20\x40\x60\xff" * width for _ in range(height)), 9)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) +
            png_chunk(b"IEND", b""))


def cur(blocks, sides=None, count=None, hotspot=(0, 0), shared=None, offsets=None, sizes=None):
    """A cursor file of `blocks` (one entry each), or of `shared` entries all pointing at the one
    block; `count` overrides the header's image count, `offsets` and `sizes` the entries'."""
    if shared is not None:
        entries_n, data = shared, [blocks[0]]
    else:
        entries_n, data = len(blocks), blocks
    start = 6 + 16 * entries_n
    at, where = start, []
    for block in data:
        where.append(at)
        at += len(block)
    out = struct.pack("<HHH", 0, 2, entries_n if count is None else count)
    for k in range(entries_n):
        block = data[0 if shared is not None else k]
        side = sides[k] if sides else 32
        offset = where[0 if shared is not None else k] if offsets is None else offsets[k]
        size = len(block) if sizes is None else sizes[k]
        out += struct.pack("<BBBBHHII", side & 0xFF, side & 0xFF, 0, 0, hotspot[0], hotspot[1],
                           size, offset)
    return out + b"".join(data)


def riff_chunk(fourcc, body):
    return fourcc + struct.pack("<I", len(body)) + body + (b"\x00" if len(body) % 2 else b"")


def ani(frames, steps=None, seq=None, rates=None, n_frames=None, extra=b"", flags=1,
        riff_size=None):
    """An animated cursor of `frames` (whole cursor files); the header counts can lie."""
    n = len(frames) if n_frames is None else n_frames
    steps = n if steps is None else steps
    header = struct.pack("<9I", 36, n, steps, 0, 0, 0, 0, 10, flags | (2 if seq is not None else 0))
    body = b"ACON" + riff_chunk(b"anih", header)
    if rates is not None:
        body += riff_chunk(b"rate", b"".join(struct.pack("<I", r) for r in rates))
    if seq is not None:
        body += riff_chunk(b"seq ", b"".join(struct.pack("<I", f) for f in seq))
    body += extra
    body += riff_chunk(b"LIST", b"fram" + b"".join(riff_chunk(b"icon", f) for f in frames))
    size = len(body) if riff_size is None else riff_size
    return b"RIFF" + struct.pack("<I", size) + body


def cursor_cases(small):
    cases = {}
    mono16 = cur([cursor_bmp_block(16, 1)], sides=[16])
    png256 = cursor_png_block(256, 256)
    cases["cur_count_65535_one_entry.cur"] = cur([cursor_bmp_block(32)], count=65535)
    cases["cur_10001_entries_one_block.cur"] = cur([cursor_bmp_block(16, 1)], sides=[16] * 10001,
                                                   shared=10001)
    # Ten thousand 256-pixel images that share one small PNG: little to read, much to decode.
    cases["cur_10000_png256_one_block.cur"] = cur([png256], sides=[0] * 10000, shared=10000)
    # At the most a cursor may declare (32 megapixels): drawn whole within the limits.
    cases["cur_512_png256_one_block.cur"] = cur([png256], sides=[0] * 512, shared=512)
    cases["cur_bmp_declares_65535.cur"] = cur([cursor_bmp_block(32, declared=(65535, 65535))])
    cases["cur_bmp_declares_minus_2147483648.cur"] = cur(
        [cursor_bmp_block(32, declared=(-2147483648, -1073741824))])
    cases["cur_png_declares_100000.cur"] = cur([cursor_png_block(100000, 100000, idat=b"\x78\x9c\x03\x00\x00\x00\x00\x01")],
                                               sides=[0])
    cases["cur_png_declares_300.cur"] = cur([cursor_png_block(300, 300)], sides=[0])
    cases["cur_offset_past_end.cur"] = cur([cursor_bmp_block(32)], offsets=[0xFFFFFFF0])
    cases["cur_size_4gb.cur"] = cur([cursor_bmp_block(32)], sizes=[0xFFFFFFFF])
    cases["cur_hotspot_65535.cur"] = cur([cursor_bmp_block(32)], hotspot=(65535, 65535))
    if not small:
        import zlib
        bomb = zlib.compressobj(9)
        rows = b"".join(b"\x00" + b"\x20\x40\x60\xff" * 64 for _ in range(64))
        megabyte = b"\x00" * (1 << 20)
        head = bomb.compress(rows + megabyte) + bomb.flush(zlib.Z_SYNC_FLUSH)
        step = bomb.compress(megabyte) + bomb.flush(zlib.Z_SYNC_FLUSH)
        cases["cur_png_zeros_after_rows.cur"] = cur(
            [cursor_png_block(64, 64, idat=head + step * 2048 + bomb.flush())], sides=[64])

    cases["ani_10000_frames_16.ani"] = ani([mono16] * 10000)
    cases["ani_10001_frames.ani"] = ani([mono16] * 10001)
    cases["ani_10000_frames_png256.ani"] = ani([cur([png256], sides=[0])] * 10000)
    cases["ani_512_frames_png256.ani"] = ani([cur([png256], sides=[0])] * 512)
    # Each frame ten 256-pixel images sharing one PNG.
    cases["ani_1000_frames_10_png256.ani"] = ani([cur([png256], sides=[0] * 10, shared=10)] * 1000)
    cases["ani_10000_steps_2_frames.ani"] = ani([mono16] * 2, steps=10000,
                                                seq=[k % 2 for k in range(10000)],
                                                rates=[1] * 10000)
    cases["ani_seq_past_frames.ani"] = ani([mono16] * 2, steps=3, seq=[0, 1, 5])
    cases["ani_seq_0xffffffff.ani"] = ani([mono16] * 2, steps=2, seq=[0, 0xFFFFFFFF])
    cases["ani_header_counts_4294967295.ani"] = ani([mono16] * 2, n_frames=0xFFFFFFFF,
                                                    steps=0xFFFFFFFF)
    cases["ani_riff_size_4294967295.ani"] = ani([mono16], riff_size=0xFFFFFFFF)
    cases["ani_chunk_size_4294967295.ani"] = ani(
        [mono16], extra=b"junk" + struct.pack("<I", 0xFFFFFFFF))
    cases["ani_100000_empty_chunks.ani"] = ani([mono16], extra=b"junk\x00\x00\x00\x00" * 100000)
    nested = riff_chunk(b"LIST", b"fram")
    for _ in range(20000):
        nested = riff_chunk(b"LIST", b"fram" + nested)
    cases["ani_20000_nested_lists.ani"] = ani([mono16], extra=nested)
    inner = ani([mono16])
    cases["ani_frame_is_ani.ani"] = ani([inner])
    deep = inner
    for _ in range(200):
        deep = ani([deep])
    cases["ani_frame_is_ani_200_deep.ani"] = deep
    cases["ani_frames_of_two_sizes.ani"] = ani([mono16, cur([cursor_bmp_block(32)])])
    return cases


def rle8_rows(width, height, colours):
    """Run-length rows of stripes in `colours` colours, as an encoder writes them."""
    out = bytearray()
    for y in range(height):
        left, colour = width, y % colours
        while left > 0:
            n = min(255, left)
            out += bytes([n, colour])
            colour = (colour + 1) % colours
            left -= n
        out += b"\x00\x00"
    return bytes(out + b"\x00\x01")


def honest_large_cases():
    """Big pictures that are not hostile: at the limits a picture may reach, which must load
    within the time and memory a picture may take. The JPEG, PNG and GIF need Pillow."""
    cases = {}
    w, h = LARGEST
    cases["large_rle8_200mp.bmp"] = bmp(bitmap_info(w, h, bit_count=8, compression=1, colours=7),
                                        rle8_rows(w, h, 7))
    mono_row = bytes((x * 37) & 0xFF for x in range(w // 8))
    cases["large_mono_200mp.bmp"] = bmp(bitmap_info(w, h, bit_count=1, colours=2),
                                        mono_row * h)
    rle = bitmap_info(10000, 10000, bit_count=8, compression=1, colours=7) + rle8_rows(10000, 10000, 7)
    mono_row = bytes((x * 37) & 0xFF for x in range(1250))
    cases["large_wmf_rle8_100mp.wmf"] = wmf(wmf_window() + [stretch_dib(rle, 10000, 10000)])
    mono = bitmap_info(8000, 8000, bit_count=1, colours=2) + mono_row[:1000] * 8000
    cases["large_wmf_mono_64mp.wmf"] = wmf(wmf_window() + [stretch_dib(mono, 8000, 8000)])
    cases["large_wmf_95000_rectangles.wmf"] = wmf(wmf_window() + [
        wmf_rectangle(i % 900, i % 700, i % 900 + 50, i % 700 + 50) for i in range(95000)])
    cases["large_emf_95000_rectangles.emf"] = emf([
        emf_record(43, rectl(i % 900, i % 700, i % 900 + 50, i % 700 + 50)) for i in range(95000)])
    points = b"".join(words(i % 1000, (i * 7) % 1000) for i in range(30000))
    cases["large_wmf_990000_points.wmf"] = wmf(wmf_window() + [wmf_record(0x0324, words(30000) + points)] * 33)
    points = b"".join(struct.pack("<hh", i % 1000, (i * 7) % 1000) for i in range(30000))
    cases["large_emf_990000_points.emf"] = emf(
        [emf_record(86, rectl(0, 0, 999, 999) + struct.pack("<I", 30000) + points)] * 33)
    clips = []
    for i in range(8000):
        clips.append(emf_record(30, rectl(i % 400, i % 400, 999 - i % 400, 999 - i % 400)))
        clips.append(emf_record(43, rectl(10 + i % 500, 10, 500 + i % 400, 900)))
    cases["large_emf_8000_clips.emf"] = emf(clips)
    try:
        from PIL import Image, ImageDraw
    except ImportError:
        return cases
    import io
    photo = Image.linear_gradient("L").resize(LARGEST).convert("RGB")
    draw = ImageDraw.Draw(photo)
    for i in range(0, min(LARGEST), 500):
        draw.ellipse((i, i, i + 2000, i + 1500), fill=(200, 30, (i // 40) % 255))
    # A 24-bit BMP is written as its header and rows, without a second copy of the picture.
    rows = photo.transpose(Image.FLIP_TOP_BOTTOM).convert("RGB").tobytes("raw", "BGR")
    row_bytes = (w * 3 + 3) & ~3
    assert row_bytes == w * 3
    cases["large_200mp.bmp"] = bmp(bitmap_info(w, h, bit_count=24, colours=0), rows)
    del rows
    for name, image, fmt, options in (
            ("large_200mp.jpg", photo, "JPEG", {"quality": 85}),
            ("large_200mp.png", photo, "PNG", {"compress_level": 1}),
            ("large_200mp.gif", photo.convert("P", palette=Image.WEB), "GIF", {})):
        buffer = io.BytesIO()
        image.save(buffer, fmt, **options)
        cases[name] = buffer.getvalue()
    return cases


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--small", action="store_true", help="leave out files over 64 KB")
    parser.add_argument("--metafiles", action="store_true", help="only the WMF and EMF files")
    parser.add_argument("--large", action="store_true",
                        help="also big honest pictures at the limits (some need Pillow)")
    parser.add_argument("--fixtures",
                        default=os.environ.get("BRX_FIXTURES") or os.path.join(
                            os.path.dirname(os.path.abspath(__file__)), "..", "fixtures"),
                        help="the fixtures folder, for damaged copies (default: $BRX_FIXTURES, "
                             "else tests/fixtures)")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    cases = {}
    cases.update(honest_metafile_cases())
    cases.update(wmf_cases(args.small))
    cases.update(emf_cases(args.small))
    cases.update(raster_cases(args.fixtures))
    cases.update(cursor_cases(args.small))
    if args.large:
        cases.update(honest_large_cases())
    for name, data in sorted(cases.items()):
        if args.small and len(data) > 64 * 1024:
            continue
        if args.metafiles and not name.endswith((".wmf", ".emf")):
            continue
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
