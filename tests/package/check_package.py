#!/usr/bin/env python3
"""Checks the release packages that script/release wrote.

- the archives are named after the binaries' version text
  (qxpanellink-<text>-win32.zip, qxpanellink-<text>-linux-x86_64.tar.gz) and
  SHA256SUMS lists both with their hashes;
- each holds one folder of its name with exactly the expected files (any
  tools/*.exe, bin/* besides);
- text files: CR LF line ends in the ZIP, LF in the tarball;
- the DLL at the ZIP's top is the Microsoft-ABI module: it imports the host's
  classes from Viroror.exe under Microsoft-decorated names only;
- the version resources of the DLL, Viroror.exe and every tool, read back
  from the PE files: FileDescription, FileVersion, ProductVersion,
  ProductName, an empty CompanyName;
- every program is stripped (no symbol table, no debug sections);
- the key reference names every key of the sample profile;
- the installation guide names every packaged tool, and every tools\X.exe
  it names is in the package;
- optionally (--compare DIR) the archives of a second build of the same
  commit are the same byte for byte; where not, which files differ and how;
- optionally (--wine-run) the packaged stand-in host loads the packaged
  product DLL and runs it for a second, every packaged tool prints its
  version, and the packaged qxcheck.exe passes a working directory set up
  from the packaged samples as the guide says.
"""

import argparse
import hashlib
import os
import re
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pe_version  # noqa: E402

WIN32_FILES = {
    "QXPANELLINK.DLL", "LICENSE", "CHANGELOG.md",
    "samples/QXPANELLINK.INI.sample", "samples/QXPANELLINK.BAT", "samples/qxarun.cmd",
    "standin/Viroror.exe", "standin/README.txt",
    "docs/INSTALL.md", "docs/UPGRADING.md", "docs/HOST-CONTRACT.md", "docs/PROFILE-KEYS.md",
}
# The tools the guide leads the integrator through; tools/ may hold more.
WIN32_TOOLS = {"tools/qxcheck.exe", "tools/qxpanel.exe", "tools/qxlog.exe", "tools/qxpipe.exe"}
LINUX_FILES = {
    "QXPANELLINK.so", "LICENSE", "CHANGELOG.md", "bin/qxhost", "bin/qxcheck", "bin/qxpanel", "bin/qxlog",
    "bin/qxpipe",
    "samples/QXPANELLINK.INI.sample", "samples/QXPANELLINK.BAT", "samples/qxarun.cmd",
    "docs/INSTALL.md", "docs/UPGRADING.md", "docs/HOST-CONTRACT.md", "docs/PROFILE-KEYS.md",
}
BINARY = re.compile(r"(\.(exe|dll|so)$)|(^bin/)", re.I)
DESCRIPTIONS = {
    "QXPANELLINK.DLL": "QX Panel Link plug-in, Microsoft C++ ABI, for the host",
    "standin/Viroror.exe": "QX Panel Link stand-in host, for trying the plug-in without the host",
}

failures = []


def fail(text):
    failures.append(text)


def check_sums(folder, archives):
    path = os.path.join(folder, "SHA256SUMS")
    if not os.path.exists(path):
        return fail("SHA256SUMS is missing")
    listed = {}
    with open(path) as f:
        for line in f:
            digest, name = line.split()
            listed[name.lstrip("*")] = digest
    for name in archives:
        with open(os.path.join(folder, name), "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if listed.get(name) != digest:
            fail("SHA256SUMS: %s is %s there, %s in fact" % (name, listed.get(name), digest))
    if set(listed) != set(archives):
        fail("SHA256SUMS lists %s, the folder holds %s" % (sorted(listed), sorted(archives)))


def check_line_ends(name, data, crlf):
    if b"\n" not in data:
        return fail("%s: no line at all" % name)
    bare_lf = len(re.findall(rb"(?<!\r)\n", data))
    bare_cr = len(re.findall(rb"\r(?!\n)", data))
    if crlf and (bare_lf or bare_cr):
        fail("%s: %d line ends without CR, %d stray CR (expected CR LF)" % (name, bare_lf, bare_cr))
    if not crlf and b"\r" in data:
        fail("%s: carries CR (expected LF line ends)" % name)


def viroror_imports(readobj, path):
    out = subprocess.run([readobj, "--coff-imports", path], stdout=subprocess.PIPE, check=True,
                         universal_newlines=True).stdout
    names, current = [], None
    for line in out.splitlines():
        m = re.match(r"^\s*Name: (.*)$", line)
        if m:
            current = m.group(1).strip().lower()
        m = re.match(r"^\s*Symbol: (.*?)(?: \(\d+\))?$", line)
        if m and current == "viroror.exe":
            names.append(m.group(1))
    return names


def check_abi(readobj, top):
    ms = viroror_imports(readobj, top)
    if not ms:
        fail("QXPANELLINK.DLL imports nothing from Viroror.exe")
    odd = [n for n in ms if not n.startswith("?")]
    if odd:
        fail("QXPANELLINK.DLL imports names that are not Microsoft-decorated: %s" % odd[:5])


def check_stripped(name, data):
    """A program or module without its symbol table and debug sections."""
    if data.startswith(b"\x7fELF"):
        sections = elf_section_names(data)
        kept = [n for n in sections if n == ".symtab" or n.startswith(".debug")]
    else:
        facts = pe_version.header_facts(data)
        kept = [n for n in facts["sections"] if n.startswith(".debug")]
        if facts["symbols"]:
            kept.append("%d symbols" % facts["symbols"])
    if kept:
        fail("%s is not stripped: %s" % (name, ", ".join(kept[:6])))


def elf_section_names(data):
    """The section names of a 64-bit little-endian ELF file."""
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    def header(i):
        return struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize)
    names_at = header(shstrndx)[4]
    out = []
    for i in range(shnum):
        start = names_at + header(i)[0]
        out.append(data[start:data.index(b"\0", start)].decode("latin-1"))
    return out


def check_version(name, path, version, version_text, description):
    try:
        numbers, strings = pe_version.version_info(path)
    except Exception as e:  # a broken resource is a finding, not a crash
        return fail("%s: no readable version resource (%s)" % (name, e))
    expected = {"FileVersion": version, "ProductVersion": version_text, "ProductName": "QX Panel Link",
                "CompanyName": ""}
    if description:
        expected["FileDescription"] = description
    for key, value in expected.items():
        if strings.get(key) != value:
            fail("%s: %s is %r, expected %r" % (name, key, strings.get(key), value))
    if not strings.get("FileDescription"):
        fail("%s: no FileDescription" % name)
    if numbers != version + ".0":
        fail("%s: FILEVERSION %s, expected %s.0" % (name, numbers, version))


def check_key_reference(reference, sample):
    """Every key of the sample profile has a row, with the sample's value as its default."""
    defaults = dict(re.findall(r"^\| (\w+) \| ([^|]*?) \|", reference, re.M))
    values = dict(re.findall(r"^(\w+)=(.*?)\r?$", sample, re.M))
    missing = sorted(set(values) - set(defaults))
    if missing:
        fail("docs/PROFILE-KEYS.md lacks keys of the sample profile: %s" % missing)
    differ = ["%s: %s in the sample, %s in the reference" % (k, v, defaults[k])
              for k, v in sorted(values.items()) if k in defaults and defaults[k] != v]
    if differ:
        fail("defaults differ: %s" % "; ".join(differ))
    if len(values) < 47:
        fail("the sample profile names only %d keys" % len(values))


def check_guide_names_tools(guide, tools):
    """INSTALL.md names each packaged tool, and each tools\\X.exe it names is packaged."""
    packaged = {os.path.basename(t).lower() for t in tools}
    named = {n.lower() for n in re.findall(r"tools\\(\w+\.exe)", guide, re.I)}
    unnamed = sorted(n for n in packaged if n not in guide.lower())
    if unnamed:
        fail("docs/INSTALL.md does not name the packaged tools %s" % unnamed)
    missing = sorted(named - packaged)
    if missing:
        fail("docs/INSTALL.md names tools the package lacks: %s" % missing)


def run_wine(wine_run, args, cwd):
    """(exit code, output) of a packaged program under Wine, or None when it hung."""
    try:
        result = subprocess.run([wine_run] + args, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        return None
    return result.returncode, result.stdout.decode("latin-1").replace("\r\n", "\n")


def run_tools(wine_run, folder, tools, version_text):
    """Each packaged tool's --version; the packaged qxcheck.exe on a working
    directory made from the packaged samples as INSTALL.md says (LOG, the
    profile, both batch files), the port left alone."""
    for name in sorted(tools):
        program = os.path.splitext(os.path.basename(name))[0]
        got = run_wine(wine_run, [os.path.join(folder, name), "--version"], folder)
        if got is None or got[0] != 0 or got[1].strip() != "%s %s" % (program, version_text):
            fail("%s --version: %s" % (name, got))
    work = os.path.join(folder, "install")
    os.makedirs(os.path.join(work, "LOG"))
    samples = os.path.join(folder, "samples")
    for source, target in (("QXPANELLINK.INI.sample", "QXPANELLINK.INI"), ("QXPANELLINK.BAT", "QXPANELLINK.BAT"),
                           ("qxarun.cmd", "qxarun.cmd")):
        with open(os.path.join(samples, source), "rb") as f, open(os.path.join(work, target), "wb") as out:
            out.write(f.read())
    got = run_wine(wine_run, [os.path.join(folder, "tools", "qxcheck.exe"), "--no-port"], work)
    if got is None or got[0] != 0 or "0 errors, 0 warnings: the plug-in can work with this installation" not in got[1]:
        fail("tools/qxcheck.exe on the sample installation: %s" % (got,))


def run_standin(wine_run, folder):
    """The packaged Viroror.exe with the packaged GNU-ABI module, for a second."""
    work = os.path.join(folder, "work")
    os.makedirs(os.path.join(work, "LOG"))
    with open(os.path.join(work, "QXPANELLINK.INI"), "w") as f:
        f.write("[Config]\nPort=QXNOPORT\n")
    print("check_package: running the packaged stand-in host under Wine (a new prefix takes about 15 s, once)",
          flush=True)
    host = os.path.join(folder, "standin", "Viroror.exe")
    # The product DLL at the package's top, as the integrator tries it.
    dll = os.path.join("..", "QXPANELLINK.DLL")
    try:
        result = subprocess.run([wine_run, host, "--seconds", "1", "--pipe", "QXPKG_%d" % os.getpid(), dll],
                                cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        return fail("standin/Viroror.exe did not end within 120 s")
    out = result.stdout.decode("latin-1")
    if result.returncode != 0 or "Cannot open QXNOPORT." not in out:
        fail("standin/Viroror.exe with QXPANELLINK.DLL: exit %d, output:\n%s" % (result.returncode, out))


def read_archive(path):
    """{name: bytes} and {name: mode} of the files in a ZIP or a tarball, in
    the order the archive holds them."""
    if path.endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            infos = [i for i in z.infolist() if not i.is_dir()]
            return {i.filename: z.read(i) for i in infos}, {i.filename: i.external_attr >> 16 for i in infos}
    with tarfile.open(path) as t:
        members = [m for m in t.getmembers() if m.isfile()]
        return {m.name: t.extractfile(m).read() for m in members}, {m.name: m.mode for m in members}


def in_top_folder(label, files, top):
    """The files relative to the archive's one folder `top`; the others are findings."""
    outside = sorted(n for n in files if not n.startswith(top + "/"))
    if outside:
        fail("%s: outside the folder %s/: %s" % (label, top, outside[:5]))
    return {n[len(top) + 1:]: d for n, d in files.items() if n.startswith(top + "/")}


def compare_builds(names, folder, other):
    """The archives of the second build are the same byte for byte; where not,
    which members differ, with the PE time stamps where those differ."""
    for name in names:
        second = os.path.join(other, name)
        if not os.path.exists(second):
            fail("the second build has no %s in %s" % (name, other))
            continue
        with open(os.path.join(folder, name), "rb") as a, open(second, "rb") as b:
            if a.read() == b.read():
                continue
        first_files, first_modes = read_archive(os.path.join(folder, name))
        second_files, second_modes = read_archive(second)
        differ = []
        for member in sorted(set(first_files) | set(second_files)):
            one, two = first_files.get(member), second_files.get(member)
            if one == two:
                if first_modes.get(member) != second_modes.get(member):
                    differ.append("%s (mode)" % member)
                continue
            note = ""
            if one and two and one[:2] == b"MZ" == two[:2]:
                stamps = (pe_version.header_facts(one)["time_stamp"], pe_version.header_facts(two)["time_stamp"])
                if stamps[0] != stamps[1]:
                    note = " (PE time stamp %d, %d)" % stamps
            differ.append(member + ("" if one and two else " (in one build only)") + note)
        if list(first_files) != list(second_files) and set(first_files) == set(second_files):
            differ.append("the order of the files")
        fail("%s differs between two builds of one commit: %s" %
             (name, "; ".join(differ) or "the archive's own bytes (times, attributes)"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="the folder with the archives and SHA256SUMS")
    parser.add_argument("--version", required=True, help="QX_VERSION, e.g. 1.0.0")
    parser.add_argument("--version-text", required=True, help="QX_VERSION_TEXT of the build")
    parser.add_argument("--readobj", default="llvm-readobj-14")
    parser.add_argument("--compare", metavar="DIR", help="the archives of a second build of the same commit")
    parser.add_argument("--wine-run", help="cmake/wine-run.sh: also run the packaged stand-in host")
    args = parser.parse_args()

    zip_top = "qxpanellink-%s-win32" % args.version_text
    tar_top = "qxpanellink-%s-linux-x86_64" % args.version_text
    zip_name, tar_name = zip_top + ".zip", tar_top + ".tar.gz"
    for name in (zip_name, tar_name):
        if not os.path.exists(os.path.join(args.dir, name)):
            sys.exit("check_package: %s is missing in %s (the archives carry the binaries' version text)" %
                     (name, args.dir))
    check_sums(args.dir, [zip_name, tar_name])
    if args.compare:
        compare_builds([zip_name, tar_name], args.dir, args.compare)

    win = in_top_folder("ZIP", read_archive(os.path.join(args.dir, zip_name))[0], zip_top)
    tools = {n for n in win if n.startswith("tools/")}
    if not tools or any(not n.lower().endswith(".exe") or n.count("/") != 1 for n in tools):
        fail("tools/ should hold Windows programs only: %s" % sorted(tools))
    if WIN32_TOOLS - tools:
        fail("ZIP: tools/ lacks %s" % sorted(WIN32_TOOLS - tools))
    if "docs/INSTALL.md" in win:
        check_guide_names_tools(win["docs/INSTALL.md"].decode("latin-1"), tools)
    if set(win) - tools != WIN32_FILES:
        fail("ZIP: missing %s, unexpected %s" % (sorted(WIN32_FILES - set(win)), sorted(set(win) - tools - WIN32_FILES)))

    linux, modes = read_archive(os.path.join(args.dir, tar_name))
    linux_rel = in_top_folder("tarball", linux, tar_top)
    # bin/ may hold further tools, each an executable ELF program.
    extra_tools = {n for n in set(linux_rel) - LINUX_FILES if n.startswith("bin/") and n.count("/") == 1}
    unexpected = sorted(set(linux_rel) - LINUX_FILES - extra_tools)
    if unexpected or LINUX_FILES - set(linux_rel):
        fail("tarball: missing %s, unexpected %s" % (sorted(LINUX_FILES - set(linux_rel)), unexpected))
    for name in sorted(extra_tools | {"bin/qxhost", "samples/QXPANELLINK.BAT", "samples/qxarun.cmd"}):
        if name in linux_rel and not modes[tar_top + "/" + name] & 0o111:
            fail("tarball: %s is not executable" % name)
    for name in sorted(n for n in linux_rel if n.startswith("bin/") or n.endswith(".so")):
        if not linux_rel[name].startswith(b"\x7fELF"):
            fail("tarball: %s is no ELF file" % name)
        else:
            check_stripped("tarball " + name, linux_rel[name])

    for name, data in win.items():
        if not BINARY.search(name):
            check_line_ends("ZIP " + name, data, crlf=True)
        elif data[:2] == b"MZ":
            check_stripped("ZIP " + name, data)
    for name, data in linux_rel.items():
        if not BINARY.search(name):
            check_line_ends("tarball " + name, data, crlf=False)

    with tempfile.TemporaryDirectory(prefix="qx-package-") as folder:
        for name, data in win.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        if "QXPANELLINK.DLL" in win:
            check_abi(args.readobj, os.path.join(folder, "QXPANELLINK.DLL"))
        for name in sorted(n for n in win if re.search(r"\.(exe|dll)$", n, re.I)):
            check_version(name, os.path.join(folder, name), args.version, args.version_text,
                          DESCRIPTIONS.get(name))
        if "docs/PROFILE-KEYS.md" in win and "samples/QXPANELLINK.INI.sample" in win:
            check_key_reference(win["docs/PROFILE-KEYS.md"].decode("latin-1"),
                                win["samples/QXPANELLINK.INI.sample"].decode("latin-1"))
        if args.wine_run and not failures:
            run_standin(args.wine_run, folder)
            run_tools(args.wine_run, folder, tools, args.version_text)

    for text in failures:
        print("check_package: " + text, file=sys.stderr)
    if failures:
        return 1
    print("check_package: %s (%d files, tools: %s) and %s (%d files) are as expected%s, version %s" %
          (zip_name, len(win), ", ".join(sorted(os.path.basename(t) for t in tools)), tar_name,
           len(linux_rel), ", and the same byte for byte in a second build" if args.compare else "",
           args.version_text))
    return 0


if __name__ == "__main__":
    sys.exit(main())
