#!/usr/bin/python3
"""Judges a program that set-icon rewrote against the original, with pefile:

    judge_pe.py ORIGINAL REWRITTEN

pefile must read the rewritten program without a warning it had not for the original, its checksum must hold (or stay 0),
every section but the resources' must be as it was (place, size, flags, bytes), and so must the
main headers and every resource that is not an icon or icon group. Prints "ok", or what differs
and exits 1."""
import sys

import pefile

ICON, GROUP_ICON = 3, 14


def resources(pe):
    out = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return out
    for t in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        tkey = str(t.name) if t.name is not None else t.id
        for n in t.directory.entries:
            nkey = str(n.name) if n.name is not None else n.id
            for lang in n.directory.entries:
                d = lang.data.struct
                out[(tkey, nkey, lang.id)] = (pe.get_data(d.OffsetToData, d.Size), d.CodePage)
    return out


def main():
    original, rewritten = pefile.PE(sys.argv[1]), pefile.PE(sys.argv[2])
    # pefile also warns of a file that is mostly zero bytes, which small programs with padding
    # and masks of few colours are: a remark on contents, not on structure.
    problems = [w for w in rewritten.get_warnings()
                if w not in original.get_warnings() and not w.startswith("Byte 0x00 makes up")]
    old_sum, new_sum = original.OPTIONAL_HEADER.CheckSum, rewritten.OPTIONAL_HEADER.CheckSum
    if old_sum != 0 and not rewritten.verify_checksum():
        problems.append(f"checksum {new_sum:#x} does not hold ({rewritten.generate_checksum():#x})")
    if old_sum == 0 and new_sum != 0:
        problems.append("a checksum appeared")
    for field in ("AddressOfEntryPoint", "ImageBase", "Subsystem", "SectionAlignment",
                  "FileAlignment", "SizeOfHeaders", "SizeOfCode", "DllCharacteristics"):
        a, b = getattr(original.OPTIONAL_HEADER, field), getattr(rewritten.OPTIONAL_HEADER, field)
        if a != b:
            problems.append(f"{field} {a:#x} became {b:#x}")
    rsrc = original.OPTIONAL_HEADER.DATA_DIRECTORY[2].VirtualAddress
    by_address = {s.VirtualAddress: s for s in rewritten.sections}
    for s in original.sections:
        if rsrc and s.VirtualAddress == rsrc:
            continue
        t = by_address.get(s.VirtualAddress)
        if t is None:
            problems.append(f"section {s.Name!r} is gone")
            continue
        for field in ("Name", "Misc_VirtualSize", "Characteristics"):
            if getattr(s, field) != getattr(t, field):
                problems.append(f"section {s.Name!r}: {field} changed")
        if s.get_data() != t.get_data():
            problems.append(f"section {s.Name!r}: its bytes changed")
    old, new = resources(original), resources(rewritten)
    for key, value in old.items():
        if key[0] in (ICON, GROUP_ICON):
            continue
        if new.get(key) != value:
            problems.append(f"resource {key} changed or is gone")
    for key in new:
        if key[0] not in (ICON, GROUP_ICON) and key not in old:
            problems.append(f"resource {key} appeared")
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print("ok")


main()
