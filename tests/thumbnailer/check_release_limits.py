#!/usr/bin/env python3
"""The release thumbnailer's own limits, where the sanitizer builds cannot show them (AddressSanitizer
reserves terabytes of address space, so those builds go without the memory limit).

A macOS icon of many 1024 x 1024 PNG entries whose checksums fail only after a full decode keeps
the thumbnailer busy; while it works, its limits are read from /proc: 1 GiB of address space. Then
the 5-second alarm must stop it with status 1, one line of ours and no thumbnail.

usage: check_release_limits.py THUMBNAILER SCRATCH_FOLDER
"""
import os
import struct
import subprocess
import sys
import time
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def slow_icns(entries=9000):
    rows = b"".join(b"\0" + bytes(1024 * 4) for _ in range(1024))
    idat = chunk(b"IDAT", zlib.compress(rows, 9))
    idat = idat[:-1] + bytes([idat[-1] ^ 1])  # the checksum fails only once the rows are read
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1024, 1024, 8, 6, 0, 0, 0))
           + idat + chunk(b"IEND", b""))
    entry = b"ic10" + struct.pack(">I", len(png) + 8) + png
    body = entry * entries
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def address_space_limit(pid):
    with open(f"/proc/{pid}/limits") as limits:
        for line in limits:
            if line.startswith("Max address space"):
                return line.split()[3:5]
    return None


def main():
    thumbnailer, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    source, thumb = os.path.join(scratch, "slow.icns"), os.path.join(scratch, "thumb.png")
    with open(source, "wb") as out:
        out.write(slow_icns())
    started = time.monotonic()
    run = subprocess.Popen([thumbnailer, "-s", "256", source, thumb], stderr=subprocess.PIPE)
    time.sleep(1.0)
    limit = address_space_limit(run.pid)
    _, error = run.communicate(timeout=30)
    seconds = time.monotonic() - started
    faults = []
    if limit != ["1073741824", "1073741824"]:
        faults.append(f"address space limit while working: {limit}, not 1 GiB")
    if run.returncode != 1 or error != b"brennixico-thumbnailer: refused: the input took too long\n":
        faults.append(f"status {run.returncode}, standard error {error!r}")
    if not 4.5 <= seconds < 10 or os.path.exists(thumb):
        faults.append(f"stopped after {seconds:.1f} s, thumbnail written: {os.path.exists(thumb)}")
    for fault in faults:
        print("check_release_limits:", fault, file=sys.stderr)
    if not faults:
        print(f"thumbnailer limits: 1 GiB address space while working, stopped after {seconds:.1f} s")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
