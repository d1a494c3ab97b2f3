#!/usr/bin/env python3
"""Checks the developer scripts' command lines, with the build tools replaced
by stubs that record every call:

- each script/* answers --help (and -h) with its usage, exit 0, and runs
  nothing else; an unknown option exits 2 naming the script;
- script/setup --dry-run on a machine that has nothing installed: the native
  demo needs no Wine, mingw, i386 architecture or Xvfb; win32 adds Wine with
  the i386 architecture; all is everything the others need and more.
"""

import os
import stat
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = sorted(n for n in os.listdir(os.path.join(ROOT, "script"))
                 if os.access(os.path.join(ROOT, "script", n), os.X_OK))
# Whatever does work; a --help that calls one of them did more than print.
TOOLS = ["cmake", "ctest", "cpack", "ninja", "clang-format", "git", "apt-get", "dpkg",
         "dpkg-query", "wine", "wineserver"]
# What only the Win32 side and the windowed tests need.
WIN32_ONLY = {"wine", "wine32:i386", "g++-mingw-w64-i686", "mingw-w64-tools", "xvfb"}

failures = []


def fail(text):
    failures.append(text)


def make_stubs(folder, log):
    """Stubs of TOOLS that append "name args" to log. dpkg-query finds no
    package installed and dpkg no foreign architecture: a new machine."""
    for tool in TOOLS:
        path = os.path.join(folder, tool)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' % (tool, log))
        os.chmod(path, stat.S_IRWXU)


def run(args, stubs, cwd):
    env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"])
    env.pop("QX_JOBS", None)
    return subprocess.run(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)


def calls(log):
    if not os.path.exists(log):
        return []
    with open(log) as f:
        lines = f.read().splitlines()
    os.remove(log)
    return lines


def check_help(stubs, log, cwd):
    for name in SCRIPTS:
        script = os.path.join(ROOT, "script", name)
        for option in ("--help", "-h"):
            result = run([script, option], stubs, cwd)
            if result.returncode != 0 or len(result.stdout.strip().splitlines()) < 2:
                fail("script/%s %s: exit %d, usage:\n%s%s" % (name, option, result.returncode,
                                                            result.stdout, result.stderr))
            if "set -e" in result.stdout or "#!" in result.stdout:
                fail("script/%s %s prints its code:\n%s" % (name, option, result.stdout))
            ran = calls(log)
            if ran:
                fail("script/%s %s ran %s" % (name, option, ran))
        result = run([script, "--bogus"], stubs, cwd)
        if result.returncode != 2 or name not in result.stderr or "--bogus" not in result.stderr:
            fail("script/%s --bogus: exit %d, %r" % (name, result.returncode, result.stderr))
        ran = calls(log)
        if ran:
            fail("script/%s --bogus ran %s" % (name, ran))
    if os.listdir(cwd):
        fail("the scripts left %s in their working directory" % os.listdir(cwd))


def dry_run(what, stubs, cwd):
    """(needed, missing, commands) of script/setup --dry-run WHAT."""
    result = run([os.path.join(ROOT, "script", "setup"), "--dry-run", what], stubs, cwd)
    if result.returncode != 0:
        fail("script/setup --dry-run %s: exit %d %s" % (what, result.returncode, result.stderr))
        return set(), set(), []
    lines = result.stdout.splitlines()
    needs = set(lines[0].split(": ", 1)[1].split())
    missing = set(lines[1].split(": ", 1)[1].split())
    commands = [line.split(": ", 1)[1] for line in lines[2:] if line.startswith("would run: ")]
    return needs, missing, commands


def check_setup(stubs, log, cwd):
    levels = {}
    for what in ("native", "win32", "release", "all"):
        needs, missing, commands = dry_run(what, stubs, cwd)
        levels[what] = needs
        if missing != needs:
            fail("setup %s on a new machine: needs %s, missing %s" % (what, sorted(needs), sorted(missing)))
        adds_i386 = "dpkg --add-architecture i386" in commands
        if adds_i386 != (what != "native"):
            fail("setup %s: commands %s" % (what, commands))
        if not commands or "apt-get install" not in commands[-1]:
            fail("setup %s installs nothing: %s" % (what, commands))
        ran = [c for c in calls(log) if not c.startswith(("dpkg-query ", "dpkg --print"))]
        if ran:
            fail("setup --dry-run %s ran %s" % (what, ran))
    if levels["native"] & WIN32_ONLY:
        fail("the native demo would install %s" % sorted(levels["native"] & WIN32_ONLY))
    for smaller, larger in (("native", "win32"), ("win32", "release"), ("release", "all")):
        if not levels[smaller] < levels[larger]:
            fail("setup %s lacks %s of %s" % (larger, sorted(levels[smaller] - levels[larger]), smaller))
    if not {"wine32:i386", "g++-mingw-w64-i686"} <= levels["win32"]:
        fail("setup win32 needs %s" % sorted(levels["win32"]))
    if not {"xvfb", "clang-format"} <= levels["all"]:
        fail("setup all needs %s" % sorted(levels["all"]))
    # two commands at once: what both need, each package once
    result = run([os.path.join(ROOT, "script", "setup"), "--dry-run", "native", "win32"], stubs, cwd)
    named = result.stdout.splitlines()[0].split(": ", 1)[1].split()
    if set(named) != levels["win32"] or len(named) != len(set(named)):
        fail("setup native win32 needs %s" % named)
    calls(log)


def main():
    with tempfile.TemporaryDirectory(prefix="qx-scripts-") as folder:
        stubs = os.path.join(folder, "stubs")
        cwd = os.path.join(folder, "cwd")
        os.makedirs(stubs)
        os.makedirs(cwd)
        log = os.path.join(folder, "calls.log")
        make_stubs(stubs, log)
        check_help(stubs, log, cwd)
        check_setup(stubs, log, cwd)
    for text in failures:
        print("check_scripts: " + text, file=sys.stderr)
    print("check_scripts: %d scripts (%s), %d failures" % (len(SCRIPTS), ", ".join(SCRIPTS), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
