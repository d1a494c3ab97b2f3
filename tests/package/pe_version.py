#!/usr/bin/env python3
"""Reads the VERSIONINFO resource of a PE file (EXE or DLL).

    pe_version.py FILE      prints FileVersion (numeric) and every string

As a module: version_info(path) -> (file_version "a.b.c.d", {key: value});
header_facts(data) -> the COFF header's time stamp, symbol count, section names.
"""

import struct
import sys

RT_VERSION = 16


class PEError(Exception):
    pass


def _sections(data):
    if data[:2] != b"MZ":
        raise PEError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PEError("no PE signature")
    count, = struct.unpack_from("<H", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    directories = optional + (96 if magic == 0x10B else 112)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    table = optional + optional_size
    sections = []
    for i in range(count):
        name, vsize, rva, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        sections.append((rva, max(vsize, raw_size), raw))
    return rsrc_rva, rsrc_size, sections


def header_facts(data):
    """What the COFF header says of a PE file: its time stamp, whether it
    keeps a symbol table, and the names of its sections."""
    if data[:2] != b"MZ":
        raise PEError("no MZ header")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise PEError("no PE signature")
    count, stamp, symbols_at, symbols = struct.unpack_from("<HIII", data, pe + 6)
    optional_size, = struct.unpack_from("<H", data, pe + 20)
    table = pe + 24 + optional_size
    strings = symbols_at + 18 * symbols  # long section names ("/4") point into it
    names = []
    for i in range(count):
        name = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1")
        if name.startswith("/") and symbols_at and name[1:].isdigit():
            start = strings + int(name[1:])
            name = data[start:data.index(b"\0", start)].decode("latin-1")
        names.append(name)
    return {"time_stamp": stamp, "symbols": symbols if symbols_at else 0, "sections": names}


def _offset(sections, rva):
    for start, size, raw in sections:
        if start <= rva < start + size:
            return raw + rva - start
    raise PEError("RVA 0x%x outside every section" % rva)


def _version_resource(data):
    rsrc_rva, rsrc_size, sections = _sections(data)
    if not rsrc_size:
        raise PEError("no resources")
    base = _offset(sections, rsrc_rva)

    def entries(at):
        named, ids = struct.unpack_from("<HH", data, base + at + 12)
        for i in range(named + ids):
            ident, target = struct.unpack_from("<II", data, base + at + 16 + 8 * i)
            yield ident, target

    for ident, target in entries(0):
        if ident != RT_VERSION or not target & 0x80000000:
            continue
        for _, name in entries(target & 0x7FFFFFFF):
            for _, lang in entries(name & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + lang)
                at = _offset(sections, rva)
                return data[at:at + size]
    raise PEError("no VERSIONINFO resource")


def _block(blob, at):
    """One version block: (key, value bytes, value type, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = blob[value_at:value_at + value_bytes]
    children = []
    child = (value_at + value_bytes + 3) & ~3
    while child < end:
        block = _block(blob, child)
        children.append(block)
        child = (block[4] + 3) & ~3
    return key, value, kind, children, end


def version_info(path):
    with open(path, "rb") as f:
        data = f.read()
    key, fixed, _, children, _ = _block(_version_resource(data), 0)
    if key != "VS_VERSION_INFO" or len(fixed) < 52:
        raise PEError("not a VS_VERSION_INFO block")
    signature, _, ms, ls = struct.unpack_from("<IIII", fixed, 0)
    if signature != 0xFEEF04BD:
        raise PEError("bad VS_FIXEDFILEINFO signature")
    numbers = "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    strings = {}
    for child_key, _, _, tables, _ in children:
        if child_key != "StringFileInfo":
            continue
        for _, _, _, values, _ in tables:
            for name, value, _, _, _ in values:
                strings[name] = value.decode("utf-16-le").rstrip("\0")
    return numbers, strings


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    try:
        numbers, strings = version_info(sys.argv[1])
    except (OSError, PEError, struct.error) as e:
        sys.exit("%s: %s" % (sys.argv[1], e))
    print("FILEVERSION %s" % numbers)
    for name in sorted(strings):
        print("%s: %s" % (name, strings[name]))


if __name__ == "__main__":
    main()
