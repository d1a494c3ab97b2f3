#!/usr/bin/env python3
"""The build's vtable-slot check passes the headers as they are and stops a
header change that shifts a slot, in both C++ ABIs.

  vtable_check_test.py --clang CLANG --source-dir DIR
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

TARGETS = ("i686-pc-windows-msvc", "i686-w64-mingw32")

# (what, header, text, replacement, a slot the check must name)
SHIFTS = [
    ("two window members swapped", "CWindow.h", "  virtual int OnActivate();\n  virtual int OnDeactivate();\n",
     "  virtual int OnDeactivate();\n  virtual int OnActivate();\n", "CWindow slot 10"),
    ("a virtual member inserted before Show", "StatusSink.h", "  virtual int Show(const char* text);",
     "  virtual int Flush();\n  virtual int Show(const char* text);", "StatusSink slot 0"),
    ("a virtual member added to a window class", "CWindow.h",
     "  int Create(const char* text, int x, int y, int width, int height, int size);",
     "  int Create(const char* text, int x, int y, int width, int height, int size);\n  virtual int Limit();",
     "CSizedEF slot 26"),
]


def run_check(args, source_dir, target):
    cmd = [sys.executable, os.path.join(args.source_dir, "cmake", "host_vtable_check.py"), "--clang", args.clang,
           "--target", target, "--source-dir", source_dir,
           "--table", os.path.join(args.source_dir, "host", "host_vtable_slots.txt")]
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--clang", required=True)
    parser.add_argument("--source-dir", required=True)
    args = parser.parse_args()
    failures = []
    for target in TARGETS:
        result = run_check(args, args.source_dir, target)
        if result.returncode != 0:
            failures.append("%s: the unchanged headers fail:\n%s" % (target, result.stdout))
    for what, header, text, replacement, named in SHIFTS:
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copytree(os.path.join(args.source_dir, "host"), os.path.join(tmp, "host"))
            path = os.path.join(tmp, "host", header)
            with open(path) as f:
                content = f.read()
            if text not in content:
                failures.append("%s: %s no longer holds %r (update this test)" % (what, header, text))
                continue
            with open(path, "w") as f:
                f.write(content.replace(text, replacement, 1))
            for target in TARGETS:
                result = run_check(args, tmp, target)
                if result.returncode != 1 or named not in result.stdout:
                    failures.append("%s, %s: expected exit 1 naming %r, got %d:\n%s" %
                                    (what, target, named, result.returncode, result.stdout))
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
