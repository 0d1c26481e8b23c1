#!/usr/bin/python3
"""An independent reader of animated cursors, written from the format's published layout:
RIFF form 'ACON'; 'anih' (36 bytes: cbSize, nFrames, nSteps, cx, cy, cBitCount, cPlanes,
JifRate, flags); optional 'rate' and 'seq ' (a DWORD a step); 'LIST' 'fram' of 'icon' chunks,
each a whole .cur or .ico file; chunks padded to even sizes.

Usage: judge_ani.py FILE.ani OUT_FOLDER
Checks the structure (exit 1 and the fault on stdout when broken), writes each frame's cursor
as OUT_FOLDER/frame_N.cur and prints one JSON object describing the file."""
import json
import struct
import sys


def fail(why):
    print("FAULT: " + why)
    sys.exit(1)


def chunks(data, start, end):
    at = start
    while at < end:
        if at + 8 > end:
            fail("stray bytes at %d" % at)
        cid, size = data[at:at + 4], struct.unpack_from("<I", data, at + 4)[0]
        if at + 8 + size > end:
            fail("chunk %r overruns its parent" % cid)
        yield cid, at + 8, size
        at += 8 + size + (size & 1)


def cursor(data):
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind not in (1, 2) or count < 1:
        fail("frame is not an icon or cursor file")
    images = []
    for k in range(count):
        w, h, colours, res, hx, hy, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * k)
        if offset + size > len(data):
            fail("frame image outside its file")
        images.append({"width": w or 256, "height": h or 256, "hotspot": [hx, hy]})
    return {"type": kind, "images": images}


def main():
    data = open(sys.argv[1], "rb").read()
    if data[0:4] != b"RIFF" or data[8:12] != b"ACON":
        fail("not RIFF ACON")
    riff = struct.unpack_from("<I", data, 4)[0]
    if riff + 8 != len(data):
        fail("RIFF size %d does not match the file (%d)" % (riff, len(data)))
    out = {"chunks": [], "frames": []}
    header = None
    for cid, body, size in chunks(data, 12, 8 + riff):
        out["chunks"].append(cid.decode("latin-1"))
        if cid == b"anih":
            if size != 36:
                fail("anih of %d bytes" % size)
            fields = struct.unpack_from("<9I", data, body)
            if fields[0] != 36:
                fail("anih cbSize %d" % fields[0])
            header = fields
            out["anih"] = {"frames": fields[1], "steps": fields[2], "rate": fields[7],
                           "flags": fields[8]}
        elif cid in (b"rate", b"seq "):
            out[cid.decode().strip()] = list(struct.unpack_from("<%dI" % (size // 4), data, body))
        elif cid == b"LIST" and data[body:body + 4] == b"fram":
            for fid, fbody, fsize in chunks(data, body + 4, body + size):
                if fid != b"icon":
                    fail("%r in the frame list" % fid)
                frame = data[fbody:fbody + fsize]
                with open("%s/frame_%d.cur" % (sys.argv[2], len(out["frames"]) + 1), "wb") as f:
                    f.write(frame)
                out["frames"].append(cursor(frame))
    if header is None:
        fail("no anih")
    if header[1] != len(out["frames"]):
        fail("anih counts %d frames, the list holds %d" % (header[1], len(out["frames"])))
    for name in ("rate", "seq"):
        if name in out and len(out[name]) != header[2]:
            fail("%s holds %d entries for %d steps" % (name, len(out[name]), header[2]))
    print(json.dumps(out, sort_keys=True))


main()
