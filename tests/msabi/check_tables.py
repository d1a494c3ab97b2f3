#!/usr/bin/env python3
"""Checks the export and import tables of the Microsoft-ABI plug-in module.

The expected names are computed afresh by cmake/msabi_names.py (clang, from
host/ and process/CProcess.h), then compared with what llvm-readobj reads
from the binaries:

- the module exports exactly CProcess's members under their Microsoft names
  and DllInit, DllLoop, DllConfig, DllMain under plain names;
- it imports from system DLLs and Viroror.exe only, and from Viroror.exe only
  Microsoft names of the host classes;
- the stand-in Viroror.exe exports every host class member under its
  Microsoft name, so each of the module's imports binds.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

PLAIN_EXPORTS = {"DllInit", "DllLoop", "DllConfig", "DllMain"}
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "ntdll.dll", "advapi32.dll",
               "comctl32.dll", "comdlg32.dll", "shell32.dll", "ole32.dll", "ws2_32.dll"}
HOST = "viroror.exe"


def readobj(readobj_tool, option, path):
    result = subprocess.run([readobj_tool, option, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            universal_newlines=True)
    if result.returncode != 0:
        sys.exit("check_tables: %s %s failed:\n%s" % (readobj_tool, path, result.stderr))
    return result.stdout


def exports(tool, path):
    names = re.findall(r"^\s*Name: (.*)$", readobj(tool, "--coff-exports", path), re.M)
    return {n.strip() for n in names if n.strip()}


def imports(tool, path):
    """{dll name (lower case): set of imported names}"""
    table, current = {}, None
    for line in readobj(tool, "--coff-imports", path).splitlines():
        m = re.match(r"^\s*Name: (.*)$", line)
        if m:
            current = table.setdefault(m.group(1).strip().lower(), set())
            continue
        m = re.match(r"^\s*Symbol: (.*?)(?: \(\d+\))?$", line)
        if m and current is not None:
            current.add(m.group(1))
    return table


def expected_names(args):
    out = tempfile.mkdtemp(prefix="qx-msabi-names-")
    cmd = [sys.executable, os.path.join(args.source_dir, "cmake", "msabi_names.py"), "--clang", args.clang,
           "--source-dir", args.source_dir, "--out-dir", out]
    subprocess.run(cmd, check=True)

    def first_column(name):
        with open(os.path.join(out, name)) as f:
            return {line.split("\t")[0] for line in f if line.strip()}

    return first_column("host_msabi_names.txt"), first_column("plugin_msabi_names.txt")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dll", required=True, help="the Microsoft-ABI QXPANELLINK.DLL")
    parser.add_argument("--host", required=True, help="the stand-in Viroror.exe")
    parser.add_argument("--clang", required=True)
    parser.add_argument("--readobj", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()

    host_names, plugin_names = expected_names(args)
    failures = []

    def check(ok, what, names=()):
        print("%s: %s" % ("ok" if ok else "FAILED", what))
        for n in sorted(names):
            print("    " + n)
        if not ok:
            failures.append(what)

    dll_exports = exports(args.readobj, args.dll)
    want = plugin_names | PLAIN_EXPORTS
    check(not (want - dll_exports), "the module exports each CProcess member and entry point", want - dll_exports)
    check(not (dll_exports - want), "the module exports nothing else", dll_exports - want)

    dll_imports = imports(args.readobj, args.dll)
    foreign = {d for d in dll_imports if d != HOST and d not in SYSTEM_DLLS}
    check(not foreign, "the module imports from system DLLs and Viroror.exe only", foreign)
    from_host = dll_imports.get(HOST, set())
    check(bool(from_host), "the module binds the host's classes from Viroror.exe")
    check(not (from_host - host_names), "each name imported from Viroror.exe is a host class member's Microsoft name",
          from_host - host_names)

    host_exports = exports(args.readobj, args.host)
    check(not (host_names - host_exports), "Viroror.exe exports every host class member under its Microsoft name",
          host_names - host_exports)
    check(not (from_host - host_exports), "every import of the module binds in Viroror.exe", from_host - host_exports)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
