#!/usr/bin/env python3
"""Reads the headers of built programs and libraries and fails when one of
the mitigations the build asks the toolchain for is missing.

    hardening_check.py [--fortify] [--no-cet] FILE...

Windows programs (PE, read with the mingw-w64 objdump of their machine):
ASLR (DYNAMIC_BASE) with the base relocations it needs (a .reloc section,
relocations not stripped), DEP (NX_COMPAT), high-entropy addresses
(HIGH_ENTROPY_VA) on 64-bit, a program (not a library) large-address-aware
(a 32-bit one would have 2 GiB instead of 4 under a 64-bit Windows), and
the stack protector (the static libssp's
failure handler is linked in; the programs are stripped, so it is found by
its message). Fortified calls leave no mark a stripped PE shows. Every
library a PE file imports must be one of the few system libraries listed in
KNOWN_DLLS, which the system always takes from its own folder: any other
name is loaded before the program's first instruction, from the program's
own folder first, where a download folder may hold a planted copy. A PE
program (not a library) must carry an application manifest asking to run
as the invoker, long paths and Windows 10 and 11 among its systems.

Linux programs and libraries (ELF, read with readelf): position-independent
(type DYN), full RELRO (GNU_RELRO and BIND_NOW), a stack that is not
executable, the stack protector (__stack_chk_fail), and on x86-64 the CET
marks (IBT and SHSTK in .note.gnu.property) unless --no-cet. With --fortify,
the fortified calls (some __*_chk) of the ELF files given: a file holding no
call the C library can check has none (the codec library), so they are asked
of the files together.

Exit status: 0 when every file has every mitigation, 1 otherwise (each
missing one is named), 2 when a file cannot be read."""

import argparse
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import pe_resources  # noqa: E402

SSP_MESSAGE = b"*** stack smashing detected ***"


def run(tool, *args):
    return subprocess.run([tool, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, check=True).stdout


def pe_objdump(data):
    # The machine field of the COFF header, after the PE signature.
    at = int.from_bytes(data[0x3C:0x40], "little")
    machine = int.from_bytes(data[at + 4:at + 6], "little")
    prefix = {0x14C: "i686-w64-mingw32", 0x8664: "x86_64-w64-mingw32"}.get(machine)
    tool = prefix and shutil.which(prefix + "-objdump")
    if not tool:
        raise RuntimeError(f"no objdump for PE machine {machine:#x}")
    return tool


# The libraries a shipped PE file may import, lower case: known libraries
# (KnownDLLs on Windows 7 and later) that load nothing a planted file could
# stand in for, under Windows and under Wine alike. Other known libraries
# are not enough: Wine's shell32 imports shcore, which a file beside the
# program shadows, so shell32 and ole32 are loaded at run time, from the
# system folder, once the library search is limited.
KNOWN_DLLS = {"advapi32.dll", "gdi32.dll", "kernel32.dll", "msvcrt.dll", "user32.dll"}


# What a program's application manifest must say: run with the invoker's
# rights (no elevation asked, no installer detection), paths longer than
# MAX_PATH, and Windows 10 and 11 among the systems it was written for (so
# that they give it their own behaviour, not an older system's).
MANIFEST_NEEDLES = [('level="asInvoker"', "asInvoker"),
                    (">true</longPathAware>", "longPathAware"),
                    ('<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>', "supportedOS")]


def missing_manifest(data):
    """What the application manifest of a PE program lacks (nothing for a
    library, which has none of its own)."""
    pe = pe_resources.PeFile(data)
    at = int.from_bytes(data[0x3C:0x40], "little")
    if int.from_bytes(data[at + 22:at + 24], "little") & 0x2000:  # IMAGE_FILE_DLL
        return []
    manifest = pe.resource(pe.RT_MANIFEST, 1)
    if manifest is None:
        return ["an application manifest (resource 24, number 1)"]
    text = manifest.decode("utf-8", "replace")
    return [f"{what} in the application manifest" for needle, what in MANIFEST_NEEDLES
            if needle not in text]


def check_pe(path, data):
    """The names of the mitigations the PE file at `path` lacks."""
    tool = pe_objdump(data)
    headers = run(tool, "-p", path)
    missing = []
    magic = re.search(r"^Magic\s+([0-9a-fA-F]+)", headers, re.M)
    wide = magic is not None and int(magic.group(1), 16) == 0x20B
    flags = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, re.M)
    value = int(flags.group(1), 16) if flags else 0
    wanted = [("DYNAMIC_BASE", 0x40), ("NX_COMPAT", 0x100)]
    if wide:
        wanted.append(("HIGH_ENTROPY_VA", 0x20))
    missing += [name for name, bit in wanted if not value & bit]
    characteristics = re.search(r"^Characteristics\s+0x([0-9a-fA-F]+)", headers, re.M)
    if not characteristics or int(characteristics.group(1), 16) & 0x1:
        missing.append("base relocations (relocations stripped)")
    # IMAGE_FILE_LARGE_ADDRESS_AWARE, asked of programs; IMAGE_FILE_DLL marks a library.
    if characteristics and not int(characteristics.group(1), 16) & 0x2000 and \
            not int(characteristics.group(1), 16) & 0x20:
        missing.append("large address aware")
    if not re.search(r"Base Relocation Directory \[\.reloc\]", headers) or \
            not re.search(r"^\s*\d+\s+\.reloc\s", run(tool, "-h", path), re.M):
        missing.append("base relocations (.reloc section)")
    if SSP_MESSAGE not in data:
        missing.append("stack protector (libssp's __stack_chk_fail)")
    missing += missing_manifest(data)
    imports = {name.lower() for name in re.findall(r"^\s*DLL Name:\s*(\S+)", headers, re.M)}
    missing += [f"an import the system always takes from its own folder ({name} is no known library)"
                for name in sorted(imports - KNOWN_DLLS)]
    return missing


def check_elf(path, data, cet):
    """The names of the mitigations the ELF file at `path` lacks, and whether
    it calls fortified functions."""
    missing = []
    header = run("readelf", "-W", "-h", path)
    if not re.search(r"^\s*Type:\s+DYN\b", header, re.M):
        missing.append("position-independent (type DYN)")
    segments = run("readelf", "-W", "-l", path)
    if "GNU_RELRO" not in segments:
        missing.append("RELRO (GNU_RELRO)")
    stack = re.search(r"^\s*GNU_STACK\s.*\s([RWE ]{3})\s+0x", segments, re.M)
    if not stack or "E" in stack.group(1):
        missing.append("non-executable stack (GNU_STACK)")
    dynamic = run("readelf", "-W", "-d", path)
    if not re.search(r"\(BIND_NOW\)|\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b", dynamic):
        missing.append("immediate binding (BIND_NOW / FLAGS_1 NOW)")
    symbols = run("readelf", "-W", "--dyn-syms", path)
    # "Num: Value Size Type Bind Vis Ndx Name[@version] [(n)]"
    names = {fields[7].split("@")[0] for fields in (line.split() for line in symbols.splitlines())
             if len(fields) >= 8 and fields[0].endswith(":") and fields[0][:-1].isdigit()}
    if "__stack_chk_fail" not in names:
        missing.append("stack protector (__stack_chk_fail)")
    fortified = any(re.fullmatch(r"__\w+_chk", n) for n in names)
    machine = re.search(r"^\s*Machine:\s+(.*)$", header, re.M)
    if cet and machine and "X86-64" in machine.group(1):
        notes = run("readelf", "-W", "-n", path)
        feature = re.search(r"x86 feature:\s*(.*)$", notes, re.M)
        marks = feature.group(1) if feature else ""
        for mark in ("IBT", "SHSTK"):
            if mark not in marks:
                missing.append(f"CET mark {mark} (.note.gnu.property)")
    return missing, fortified


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--fortify", action="store_true",
                        help="the build fortifies calls: the ELF files together must import some __*_chk")
    parser.add_argument("--no-cet", action="store_true",
                        help="do not ask for the CET marks (a build whose runtime lacks them)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failed = False
    elf_files = []
    fortified = False
    for path in args.files:
        try:
            with open(path, "rb") as f:
                data = f.read()
            if data[:2] == b"MZ":
                missing = check_pe(path, data)
            elif data[:4] == b"\x7fELF":
                missing, calls_checked = check_elf(path, data, not args.no_cet)
                elf_files.append(path)
                fortified = fortified or calls_checked
            else:
                raise RuntimeError("neither a PE nor an ELF file")
        except (OSError, RuntimeError, subprocess.CalledProcessError, pe_resources.FormatError) as e:
            print(f"hardening_check: {path}: {e}", file=sys.stderr)
            return 2
        if missing:
            failed = True
            for name in missing:
                print(f"hardening_check: {path}: missing {name}", file=sys.stderr)
        else:
            print(f"hardening_check: {path}: every mitigation present")
    if args.fortify and elf_files and not fortified:
        failed = True
        print(f"hardening_check: {' '.join(elf_files)}: missing fortified calls (__*_chk) in every file",
              file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
