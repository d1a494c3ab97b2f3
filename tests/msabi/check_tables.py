#!/usr/bin/env python3
"""Checks the export and import tables of the plug-in modules.

The expected names are computed afresh by cmake/msabi_names.py (clang, from
host/ and process/CProcess.h), then compared with what llvm-readobj reads
from the binaries:

- the Microsoft-ABI module exports exactly CProcess's members under their
  Microsoft names and DllInit, DllLoop, DllConfig, DllMain under plain names;
- it imports from system DLLs and Viroror.exe only, and from Viroror.exe only
  Microsoft names of the host classes;
- each module (Microsoft ABI and, with --gnu-dll, the mingw one) imports from
  Viroror.exe exactly the host members of HOST_IMPORTS below: a real host
  need not export any other member, and Windows refuses to load a module one
  of whose imports does not bind;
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

# The host members the module may import, as cmake/msabi_names.py prints them,
# with the module code that needs each. Keep the import tables of
# docs/HOST-CONTRACT.md in step with this list.
HOST_IMPORTS = [
    # The profile, for one batch of accesses at a time.
    "CUserProfile::CUserProfile void (const char *, int)",
    "CUserProfile::~CUserProfile void () noexcept",
    "CUserProfile::OpenProfile int ()",
    "CUserProfile::ReadProfileInt int (const char *, const char *, long, long *)",
    "CUserProfile::WriteProfileInt int (const char *, const char *, long)",
    "CUserProfile::ReadProfileString int (const char *, const char *, const char *, unsigned long, char *)",
    "CUserProfile::WriteProfileStringA int (const char *, const char *, char *)",
    "CUserProfile::CloseProfile int ()",
    # The serial port, constructed once and never destroyed.
    "CCommPort::CCommPort void (const char *, char *)",
    "CCommPort::Open int (int)",
    "CCommPort::SetTimeOut int (int)",
    "CCommPort::Read int (char *, int, int)",
    "CCommPort::Write int (char *, int, int)",
    # The module-level file object.
    "CDosFile::CDosFile void (const char *)",
    "CDosFile::~CDosFile void () noexcept",
    # DllLoop's pipe client.
    "CPipeService::Pipe CNamedPipe *()",
    "CPipeService::WaitForConn int ()",
    "CPipeService::WaitForDisconn int (int)",
    "CNamedPipe::IsConnected int ()",
    "CNamedPipe::ReadString int (char *, int)",
    "CNamedPipe::WriteString int (char *)",
    "CNamedPipe::Disconnect int ()",
    # The settings dialog's window operations and each class's Create.
    "CWindow::SetText int (const char *)",
    "CWindow::GetText int (char *, unsigned int)",
    "CWindow::SetVisible int ()",
    "CWindow::SetInvisible int ()",
    "CWindow::SetFocus int ()",
    "CDialogWin::Create int (const char *, int, int, int, int)",
    "CBlackText::Create int (const char *, int, int, int, int)",
    "CSizedEF::Create int (const char *, int, int, int, int, int)",
    "CPushButton::Create int (const char *, int, int, int, int)",
    # The window objects' constructors: the dialog, the labels and the
    # fields are built through their bases' (the three classes' own are
    # inline in host/CWindow.h), the two buttons' constructors call
    # CPushButton's.
    "CWindow::CWindow void (CWindow *)",
    "CText::CText void (CWindow *)",
    "CEntryField::CEntryField void (CWindow *)",
    "CPushButton::CPushButton void (CWindow *)",
    # The window objects are destroyed at unload; their implicit destructors
    # end in CWindow's.
    "CWindow::~CWindow void () noexcept",
] + [
    # The vtables the module builds for its window objects (the dialog,
    # labels and fields, the two button subclasses) hold the host's
    # implementations of every virtual operation they do not override.
    "CWindow::" + name
    for name in ("AppendSeparator", "AppendItem", "LoadResource", "SearchItem", "GetNrOfItems", "SelectItem",
                 "GetSelectedItem", "GetItemText", "DeleteItem", "InsertItem", "OnActivate", "OnDeactivate",
                 "OnChange", "OnCommand", "OnRightButton", "OnLeftDoubleClick", "OnRightDoubleClick", "OnCreate",
                 "OnFocusSet", "OnFocusLost", "OnEscape", "OnClose", "OnHelp", "OnContextMenu", "OnSelect",
                 "OnChar")
]

# g++ binds these in their base-object variant (C2/D2 instead of C1/D1): each
# constructor above builds the base of a module class, and the implicit
# destructors destroy a CWindow base.
GNU_BASE_VARIANT = {"CWindow::CWindow void (CWindow *)", "CText::CText void (CWindow *)",
                    "CEntryField::CEntryField void (CWindow *)", "CPushButton::CPushButton void (CWindow *)",
                    "CWindow::~CWindow void () noexcept"}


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
    with tempfile.TemporaryDirectory(prefix="qx-msabi-names-") as out:
        cmd = [sys.executable, os.path.join(args.source_dir, "cmake", "msabi_names.py"), "--clang", args.clang,
               "--source-dir", args.source_dir, "--out-dir", out]
        subprocess.run(cmd, check=True)

        def rows(name):
            with open(os.path.join(out, name)) as f:
                return [line.rstrip("\n").split("\t") for line in f if line.strip()]

        return rows("host_msabi_names.txt"), {row[0] for row in rows("plugin_msabi_names.txt")}


def contract_names(host_rows):
    """The names HOST_IMPORTS allows: (Microsoft names, g++ names); exits on an entry matching no member."""
    ms, gnu = set(), set()
    for member in HOST_IMPORTS:
        # An entry without its type names a virtual operation (none of them overloaded).
        matches = [row for row in host_rows if row[2] == member or row[2].startswith(member + " ")]
        if len(matches) != 1:
            sys.exit("check_tables: %r names %d host members, not one" % (member, len(matches)))
        ms_name, gnu_name, _ = matches[0]
        if member in GNU_BASE_VARIANT:
            gnu_name = re.sub(r"([CD])1E", r"\g<1>2E", gnu_name, count=1)
        ms.add(ms_name)
        gnu.add(gnu_name)
    return ms, gnu


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dll", required=True, help="the Microsoft-ABI QXPANELLINK.DLL")
    parser.add_argument("--gnu-dll", help="the mingw QXPANELLINK.DLL, for its import list")
    parser.add_argument("--host", required=True, help="the stand-in Viroror.exe")
    parser.add_argument("--clang", required=True)
    parser.add_argument("--readobj", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()

    host_rows, plugin_names = expected_names(args)
    host_names = {row[0] for row in host_rows}
    contract_ms, contract_gnu = contract_names(host_rows)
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

    check(not (from_host - contract_ms), "the module imports no host member beyond the host contract",
          from_host - contract_ms)
    check(not (contract_ms - from_host), "the module imports every host member of the contract list",
          contract_ms - from_host)

    if args.gnu_dll:
        gnu_from_host = imports(args.readobj, args.gnu_dll).get(HOST, set())
        check(not (gnu_from_host - contract_gnu), "the mingw module imports no host member beyond the host contract",
              gnu_from_host - contract_gnu)
        check(not (contract_gnu - gnu_from_host), "the mingw module imports every host member of the contract list",
              contract_gnu - gnu_from_host)

    host_exports = exports(args.readobj, args.host)
    check(not (host_names - host_exports), "Viroror.exe exports every host class member under its Microsoft name",
          host_names - host_exports)
    check(not (from_host - host_exports), "every import of the module binds in Viroror.exe", from_host - host_exports)

    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
