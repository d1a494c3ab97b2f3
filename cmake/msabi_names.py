#!/usr/bin/env python3
"""Pairs the Microsoft and the Itanium (g++) names of exported classes' members.

Both names come from clang's AST dump of the same header, once for each
target, so no decorated name is ever written by hand. From the host classes
(host/host.h) it writes:

  Viroror_msabi_exports.def  extra exports of the g++-built stand-in host:
                             "?MsName = ItaniumName", and for a constructor
                             "??0... = <thunk>" (a Microsoft constructor
                             returns `this`, a g++ one does not)
  Viroror_msabi_thunks.cpp   those constructor thunks (thiscall, return this)
  Viroror_msabi_import.def   the import list of the Microsoft-ABI plug-in
                             module: the same Microsoft names from Viroror.exe
  host_msabi_names.txt       MS name, Itanium name, member, one a line

and from the plug-in's exported class (process/CProcess.h):

  plugin_msabi_names.txt     the same table for the module's own exports
  plugin_msabi_names.h       those names as C++ constants, for callers
                             that bind the module's members by name

Members defined inside their class (inline) are left out of every list: a
host need not export them, so the module's import library does not offer
them and the stand-in does not export them.

It also refuses class shapes in which the two ABIs would disagree beyond the
names: virtual destructors (one vtable slot against two), overloaded virtual
functions (grouped differently in the vtable), more than one base class, and
members returning a class by value (hidden result pointer placed differently).
"""

import argparse
import json
import os
import re
import subprocess
import sys

MS_TARGET = "i686-pc-windows-msvc"
GNU_TARGET = "i686-w64-mingw32"
MINGW_GCC_INCLUDE = "/usr/lib/gcc/i686-w64-mingw32/12-win32/include"
MEMBER_KINDS = ("CXXConstructorDecl", "CXXDestructorDecl", "CXXMethodDecl")


class Member:
    def __init__(self, cls, node):
        self.cls = cls
        self.kind = node["kind"]
        self.name = node["name"]
        self.type = node["type"]["qualType"].replace(" __attribute__((thiscall))", "")
        self.mangled = node.get("mangledName", "")
        self.virtual = bool(node.get("virtual"))
        self.params = [p["type"]["qualType"] for p in node.get("inner", []) if p.get("kind") == "ParmVarDecl"]

    def key(self):
        return (self.cls, self.kind, self.name, self.type)

    def signature(self):
        return "%s::%s %s" % (self.cls, self.name, self.type)


def dump(clang, target, header, flags):
    source = '#include "%s"\n' % header
    cmd = [clang, "--target=" + target, "-std=c++17", "-x", "c++", "-fsyntax-only", "-fno-exceptions",
           "-fno-rtti", "-DQX_BUILDING_HOST", "-Xclang", "-ast-dump=json", "-"] + flags
    result = subprocess.run(cmd, input=source.encode(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if result.returncode != 0:
        sys.exit("msabi_names: clang failed on %s for %s:\n%s" % (header, target, result.stderr.decode()))
    return json.loads(result.stdout)


def exported_classes(tree):
    """Top-level class definitions carrying a dllexport attribute, in order."""
    for node in tree.get("inner", []):
        if node.get("kind") != "CXXRecordDecl" or not node.get("completeDefinition"):
            continue
        inner = node.get("inner", [])
        if any(c.get("kind") == "DLLExportAttr" for c in inner):
            yield node


def defined_inline(node):
    return any(c.get("kind") == "CompoundStmt" for c in node.get("inner", []))


def members(tree):
    """User-declared, not deleted, out-of-line members of the exported classes, and the classes' shape problems."""
    result, problems = [], []
    records = {n.get("name") for n in tree.get("inner", []) if n.get("kind") == "CXXRecordDecl"}
    for cls in exported_classes(tree):
        name = cls["name"]
        if len(cls.get("bases", [])) > 1:
            problems.append("%s has more than one base class" % name)
        virtuals = {}
        for node in cls.get("inner", []):
            if node.get("kind") not in MEMBER_KINDS or node.get("isImplicit") or node.get("explicitlyDeleted"):
                continue
            m = Member(name, node)
            if m.virtual and m.kind == "CXXDestructorDecl":
                problems.append("%s has a virtual destructor" % name)
            if m.virtual:
                virtuals[m.name] = virtuals.get(m.name, 0) + 1
            returned = m.type.split("(")[0].strip()
            if m.kind == "CXXMethodDecl" and (returned.startswith(("class ", "struct ")) or
                                              returned in records):
                problems.append("%s returns a class by value" % m.signature())
            if not defined_inline(node):
                result.append(m)
        problems += ["%s::%s is an overloaded virtual function" % (name, v) for v, n in virtuals.items() if n > 1]
    return result, problems


def ms_name(m):
    # The dump names a destructor by its "vbase destructor" variant
    # (??_D...XXZ); what a class exports and callers call is ??1...@XZ.
    if m.kind == "CXXDestructorDecl" and m.mangled.startswith("??_D") and m.mangled.endswith("XXZ"):
        return "??1" + m.mangled[4:-3] + "@XZ"
    return m.mangled


def gnu_name(m):
    # i686 object symbols carry a leading underscore that .def files omit.
    return m.mangled[1:] if m.mangled.startswith("_") else m.mangled


def pair(clang, header, flags):
    ms, ms_problems = members(dump(clang, MS_TARGET, header, flags))
    gnu, _ = members(dump(clang, GNU_TARGET, header, flags))
    if ms_problems:
        sys.exit("msabi_names: %s: the two ABIs would disagree:\n  %s" % (header, "\n  ".join(ms_problems)))
    gnu_by_key = {m.key(): m for m in gnu}
    if len(gnu_by_key) != len(ms) or any(m.key() not in gnu_by_key for m in ms):
        sys.exit("msabi_names: %s: the two targets see different members" % header)
    if not ms:
        sys.exit("msabi_names: %s declares no exported class" % header)
    return [(m, ms_name(m), gnu_name(gnu_by_key[m.key()])) for m in ms]


def write(path, lines):
    text = "".join(line + "\n" for line in lines)
    try:
        with open(path) as f:
            if f.read() == text:
                return  # unchanged: keep the time stamp, nothing rebuilds
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def table(pairs):
    return ["%s\t%s\t%s" % (ms, gnu, m.signature()) for m, ms, gnu in pairs]


def host_outputs(pairs, out):
    exports, thunks = [], []
    thunks += [
        "// Generated by cmake/msabi_names.py from host/host.h. Do not edit.",
        "// A constructor called by Microsoft-ABI code must return `this` in EAX;",
        "// each thunk constructs the object in place and returns it.",
        '#include <new>',
        "",
        '#include "host/host.h"',
        "",
        "namespace {",
        "template <typename T>",
        "using Param = T;",
        "}  // namespace",
        "",
        'extern "C" {',
    ]
    count = {}
    for m, ms, gnu in pairs:
        if m.kind == "CXXConstructorDecl":
            n = count[m.cls] = count.get(m.cls, -1) + 1
            thunk = "qx_msabi_new_%s_%d" % (m.cls, n)
            params = "".join(", Param<%s> a%d" % (t, i) for i, t in enumerate(m.params))
            args = ", ".join("a%d" % i for i in range(len(m.params)))
            thunks.append("// %s" % ms)
            thunks.append("__attribute__((thiscall)) void* %s(void* self%s) {" % (thunk, params))
            thunks.append("  return ::new (self) %s(%s);" % (m.cls, args))
            thunks.append("}")
            exports.append("%s = %s" % (ms, thunk))
        else:
            exports.append("%s = %s" % (ms, gnu))
    thunks.append('}  // extern "C"')
    write(os.path.join(out, "Viroror_msabi_thunks.cpp"), thunks)
    write(os.path.join(out, "Viroror_msabi_exports.def"), ["EXPORTS"] + exports)
    write(os.path.join(out, "Viroror_msabi_import.def"),
          ["LIBRARY Viroror.exe", "EXPORTS"] + [ms for _, ms, _ in pairs])
    write(os.path.join(out, "host_msabi_names.txt"), table(pairs))


def base_identifier(m):
    if m.kind == "CXXConstructorDecl":
        base = "New"
    elif m.kind == "CXXDestructorDecl":
        base = "Delete"
    elif m.name == "operator=":
        base = "Assign"
    else:
        base = m.name
    return "k%s_%s" % (m.cls, base)


def identifier(m, overloaded):
    """kClass_Member; overloads carry their parameter types: kCProcess_New_char_p."""
    base = base_identifier(m)
    if base not in overloaded:
        return base
    params = "_".join(m.params) or "void"
    params = params.replace("*", " p ").replace("&", " r ")
    return base + "_" + "_".join(re.findall(r"[A-Za-z0-9]+", params))


def names_header(pairs, path, source):
    bases = [base_identifier(m) for m, _, _ in pairs]
    overloaded = {b for b in bases if bases.count(b) > 1}
    lines = ["// Generated by cmake/msabi_names.py from %s. Do not edit." % source,
             "// The Microsoft names of the module's exported members.", "#pragma once", "",
             "namespace qx_msabi {", ""]
    ids = []
    for m, ms, _ in pairs:
        ident = identifier(m, overloaded)
        ids.append(ident)
        lines.append("// %s" % m.signature())
        lines.append('constexpr const char %s[] = "%s";' % (ident, ms))
    lines += ["", "constexpr const char* kAll[] = {%s};" % ", ".join(ids), "", "}  // namespace qx_msabi"]
    write(path, lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--clang", required=True)
    parser.add_argument("--source-dir", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--host-header", default="host/host.h")
    parser.add_argument("--plugin-header", default="process/CProcess.h")
    parser.add_argument("--isystem", action="append", default=[],
                        help="system include directory (default: the mingw-w64 C++ and C headers)")
    args = parser.parse_args()
    if not args.isystem:
        args.isystem = [MINGW_GCC_INCLUDE + "/c++", MINGW_GCC_INCLUDE + "/c++/i686-w64-mingw32",
                        "/usr/share/mingw-w64/include"]

    flags = ["-I", args.source_dir]
    for d in args.isystem:
        flags += ["-isystem", d]
    os.makedirs(args.out_dir, exist_ok=True)
    host_outputs(pair(args.clang, args.host_header, flags), args.out_dir)
    plugin = pair(args.clang, args.plugin_header, flags)
    write(os.path.join(args.out_dir, "plugin_msabi_names.txt"), table(plugin))
    names_header(plugin, os.path.join(args.out_dir, "plugin_msabi_names.h"), args.plugin_header)


if __name__ == "__main__":
    main()
