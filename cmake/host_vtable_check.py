#!/usr/bin/env python3
"""Checks the vtable slots of the host classes against host/host_vtable_slots.txt.

clang lays out the vtable of a small subclass of each polymorphic host class
(-fdump-vtable-layouts) for the given target; every virtual member must sit
in the slot the table gives it, and a class must have no virtual member the
table does not list. Exit 1 with the differences otherwise, so the build
stops before a module or host with shifted slots is made. With --stamp the
file is touched on success (the build's output of this step).
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

HEADER_RE = re.compile(r"^(?:Vtable|VFTable) for (.*) \((\d+) entr(?:y|ies)\)\.$")
ENTRY_RE = re.compile(r"^\s*(\d+) \| (.*)$")
METHOD_RE = re.compile(r"\b(\w+)::(\w+)\(")
PROBE = "QxSlotProbe_"


def read_table(path):
    slots = {}  # class -> {slot: member}
    same = {}  # class -> class whose vtable it shares
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) != 3:
                sys.exit("%s:%d: expected: CLASS SLOT MEMBER or CLASS = BASE" % (path, number))
            cls, slot, member = line
            if slot == "=":
                same[cls] = member
            else:
                slots.setdefault(cls, {})[int(slot)] = member
    return slots, same


def probe_source(classes):
    lines = ['#include "host/host.h"']
    for cls in classes:
        # Window classes take their parent; the others have a default constructor.
        arg = "nullptr" if cls.startswith("C") and cls not in ("CPipeService",) else ""
        lines.append("struct %s%s : %s { %s%s(); };" % (PROBE, cls, cls, PROBE, cls))
        lines.append("%s%s::%s%s() : %s(%s) {}" % (PROBE, cls, PROBE, cls, cls, arg))
    return "\n".join(lines) + "\n"


def dump_layouts(clang, target, source_dir, source):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "probe.cpp")
        with open(path, "w") as f:
            f.write(source)
        cmd = [clang, "--target=" + target, "-std=c++17", "-fno-rtti", "-fno-exceptions", "-I", source_dir,
               "-Xclang", "-fdump-vtable-layouts", "-S", "-emit-llvm", "-o", os.devnull, path]
        result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        sys.exit("host_vtable_check: clang failed:\n" + result.stdout)
    return result.stdout


def parse_layouts(text):
    """probe class -> {slot: (declaring class, member)}: the complete vtable of each probe."""
    layouts = {}
    current = None
    first_method = None
    for line in text.splitlines():
        header = HEADER_RE.match(line)
        if header:
            names = re.findall(r"'([^']*)'", header.group(1))
            owner = names[-1] if names else ""
            current = owner if owner.startswith(PROBE) and owner not in layouts else None
            if current:
                layouts[current] = {}
            first_method = None
            continue
        if current is None:
            continue
        entry = ENTRY_RE.match(line)
        if not entry:
            if not line.strip() or not line.startswith(" "):
                current = None
            continue
        index, text_ = int(entry.group(1)), entry.group(2)
        method = METHOD_RE.search(text_)
        if not method or "RTTI" in text_ or "offset_to_top" in text_:
            continue
        if first_method is None:
            # Itanium puts the offset to top and the type info before the
            # address point; Microsoft's table starts at the first member.
            first_method = index
        layouts[current][index - first_method] = (method.group(1), method.group(2))
    return layouts


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang", required=True)
    parser.add_argument("--target", required=True, help="e.g. i686-pc-windows-msvc or i686-w64-mingw32")
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--stamp")
    args = parser.parse_args()

    slots, same = read_table(args.table)
    expected = dict(slots)
    for cls, base in same.items():
        if base not in slots:
            sys.exit("%s: %s shares the vtable of %s, which it does not list" % (args.table, cls, base))
        expected[cls] = slots[base]
    classes = sorted(expected)
    layouts = parse_layouts(dump_layouts(args.clang, args.target, args.source_dir, probe_source(classes)))

    errors = []
    for cls in classes:
        got = layouts.get(PROBE + cls)
        if got is None:
            errors.append("%s: no vtable laid out (is it still polymorphic?)" % cls)
            continue
        want = expected[cls]
        for slot in sorted(set(want) | set(got)):
            w = want.get(slot)
            g = got[slot][1] if slot in got else None
            if w != g:
                errors.append("%s slot %d: the table says %s, the compiler lays out %s" %
                              (cls, slot, w or "nothing", ("%s::%s" % got[slot]) if g else "nothing"))
    if errors:
        print("host vtable layout (%s) differs from %s:" % (args.target, args.table), file=sys.stderr)
        for e in errors:
            print("  " + e, file=sys.stderr)
        return 1
    if args.stamp:
        with open(args.stamp, "w") as f:
            f.write("%d classes, %d slots checked for %s\n" %
                    (len(classes), sum(len(v) for v in expected.values()), args.target))
    return 0


if __name__ == "__main__":
    sys.exit(main())
