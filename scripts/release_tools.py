#!/usr/bin/env python3
"""The parts of scripts/release.sh that are easier to get exactly right in
Python: checking a codec library, turning the player's guide into a text file
Notepad reads, checksums, and a zip archive whose bytes depend only on its
contents and one given time.

    release_tools.py check-codec DLL [--machine i386|x86-64]
    release_tools.py file-version EXE
    release_tools.py versions EXE
    release_tools.py text SOURCE.md OUT.txt
    release_tools.py sums [--crlf] OUT FILE...
    release_tools.py zip OUT.zip EPOCH FILE...

Every command exits 0 on success and 1 with a message on stderr otherwise."""

import hashlib
import os
import re
import struct
import sys
import time
import unicodedata
import zlib

# The three functions every codec library exports, with their __stdcall
# decorations (32-bit Windows).
CODEC_EXPORTS = ("_LW_MemoryDecode@24", "_LW_MemoryEncode@24", "_LW_Free@4")
MACHINES = {"i386": 0x14C, "x86-64": 0x8664}
IMAGE_FILE_DLL = 0x2000


class Refusal(Exception):
    pass


# ---------------------------------------------------------------------------
# PE files


class Pe:
    """Just enough of a PE file: machine, characteristics, version block and
    export names. Every read is checked against the file's length."""

    def __init__(self, data, what):
        self.data, self.what = data, what
        if self.take(0, 2) != b"MZ":
            raise Refusal(f"{what} is not a Windows program or library (no MZ header)")
        pe = self.u32(0x3C)
        if self.take(pe, 4) != b"PE\0\0":
            raise Refusal(f"{what} is not a Windows program or library (no PE signature)")
        self.machine = self.u16(pe + 4)
        count = self.u16(pe + 6)
        optional_size = self.u16(pe + 20)
        self.characteristics = self.u16(pe + 22)
        optional = pe + 24
        magic = self.u16(optional)
        if magic not in (0x10B, 0x20B):
            raise Refusal(f"{what} has an unknown optional header ({magic:#x})")
        directories = optional + (96 if magic == 0x10B else 112)
        directory_count = self.u32(directories - 4)
        self.export_rva = self.u32(directories) if directory_count > 0 else 0
        self.sections = []
        for i in range(count):
            s = optional + optional_size + 40 * i
            vsize, vaddr, rsize, raw = self.u32(s + 8), self.u32(s + 12), self.u32(s + 16), self.u32(s + 20)
            self.sections.append((vaddr, max(vsize, rsize), raw))

    def take(self, offset, size):
        if offset < 0 or size < 0 or offset + size > len(self.data):
            raise Refusal(f"{self.what} is cut short (a read at {offset:#x} runs past its end)")
        return self.data[offset:offset + size]

    def u16(self, offset):
        return struct.unpack("<H", self.take(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack("<I", self.take(offset, 4))[0]

    def offset(self, rva):
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + rva - vaddr
        raise Refusal(f"{self.what}: address {rva:#x} lies outside every section")

    def c_string(self, rva):
        start = self.offset(rva)
        end = self.data.find(b"\0", start)
        if end < 0:
            raise Refusal(f"{self.what}: a name runs past the end of the file")
        return self.data[start:end].decode("latin-1")

    def export_names(self):
        if not self.export_rva:
            return []
        table = self.offset(self.export_rva)
        count, names = self.u32(table + 24), self.u32(table + 32)
        return [self.c_string(self.u32(self.offset(names) + 4 * i)) for i in range(count)]

    def file_version(self):
        """FILEVERSION of the version block, as "a.b.c.d", or None."""
        at = self.data.find(struct.pack("<I", 0xFEEF04BD))
        if at < 0:
            return None
        ms, ls = self.u32(at + 8), self.u32(at + 12)
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


    def versions(self):
        """Every version the program carries: the version block's fixed file
        and product versions and its FileVersion and ProductVersion strings
        ("a.b.c.d" each), the About box's "Tarnwell，a.b 版" and the main
        window's caption "Tarnwell va.b" (a.b where found, else None)."""
        found = {"FILEVERSION": self.file_version(), "PRODUCTVERSION": None}
        at = self.data.find(struct.pack("<I", 0xFEEF04BD))
        if at >= 0:
            ms, ls = self.u32(at + 16), self.u32(at + 20)
            found["PRODUCTVERSION"] = f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"
        for key in ("FileVersion", "ProductVersion"):
            found[key] = self.version_string(key)
        for key, before, after in (("About", "Tarnwell，", " 版"), ("Caption", "Tarnwell v", "")):
            found[key] = self.utf16_between(before, after)
        return found

    def utf16_between(self, before, after):
        """The "a.b" between two texts of a UTF-16 string that ends right
        after them, or None."""
        start = 0
        while True:
            at = self.data.find(before.encode("utf-16-le"), start)
            if at < 0:
                return None
            start = at + 2
            value_at = at + 2 * len(before)
            terminator = (after + "\0").encode("utf-16-le")
            end = value_at
            while end - value_at < 64 and self.data[end:end + len(terminator)] != terminator:
                end += 2
            value = self.data[value_at:end].decode("utf-16-le", errors="replace")
            if re.fullmatch(r"[0-9]+\.[0-9]+", value):
                return value

    def version_string(self, key):
        """The value of a string of the version block, or None."""
        at = self.data.find((key + "\0").encode("utf-16-le"))
        if at < 0:
            return None
        at += 2 * (len(key) + 1)
        while self.data[at:at + 2] == b"\0\0":
            at += 2
        end = at
        while end + 1 < len(self.data) and self.data[end:end + 2] != b"\0\0":
            end += 2
        return self.data[at:end].decode("utf-16-le")


def check_codec(path, machine_name="i386"):
    """Refuses anything but a DLL for the given machine that exports the three
    codec functions under their decorated names."""
    what = f"codec library {path}"
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        raise Refusal(f"cannot read the {what}: {e.strerror}")
    pe = Pe(data, what)
    want = MACHINES[machine_name]
    if pe.machine != want:
        got = {v: k for k, v in MACHINES.items()}.get(pe.machine, f"machine {pe.machine:#x}")
        raise Refusal(f"{what} is built for {got}; a release needs a 32-bit (i386) DLL"
                      if machine_name == "i386" else f"{what} is built for {got}, not {machine_name}")
    if not pe.characteristics & IMAGE_FILE_DLL:
        raise Refusal(f"{what} is a program, not a DLL")
    names = set(pe.export_names())
    missing = [n for n in CODEC_EXPORTS if n not in names]
    if missing:
        raise Refusal(f"{what} does not export {', '.join(missing)}; a codec library must export "
                      f"{', '.join(CODEC_EXPORTS)}")


# ---------------------------------------------------------------------------
# Texts for players


# Marks that close or follow a phrase: no line begins with one, as in any
# Chinese typesetting; such a mark stays at the end of the line before.
NO_LINE_START = "」』）》】，。、：；！？）”’"


def wrapped(text, columns=76):
    """Lines of at most `columns` columns (a Chinese character takes two,
    as in Notepad), so that a long line reads without scrolling sideways;
    a closing mark may take the line two columns further."""
    lines, line, width = [], "", 0
    for c in text:
        w = 2 if unicodedata.east_asian_width(c) in "WF" else 1
        if width + w > columns and not (c in NO_LINE_START and line):
            lines.append(line)
            line, width = "", 0
        line += c
        width += w
    return lines + [line] if line else lines


def notepad_text(markdown):
    """The guide as plain text: headings without their marks, no emphasis or
    code marks, each picture (not in the archive) told in words by its
    description, UTF-8 with a byte-order mark and CR LF line ends, which
    Notepad shows correctly on every Windows version."""
    lines = []
    for line in markdown.replace("\r\n", "\n").split("\n"):
        picture = re.match(r"^!\[([^\]]*)\]\([^)]*\)\s*$", line)
        if picture:
            if picture.group(1).strip():
                lines.extend(wrapped(f"（图：{picture.group(1).strip()}）"))
            elif lines and not lines[-1]:
                # A picture without words leaves nothing, nor the blank line before it.
                lines.pop()
            continue
        heading = re.match(r"^(#+)\s+(.*)$", line)
        if heading:
            title = heading.group(2).strip()
            line = title if len(heading.group(1)) == 1 else f"【{title}】"
        line = line.replace("**", "").replace("`", "")
        lines.append(line.rstrip())
    while lines and not lines[-1]:
        lines.pop()
    return ("\ufeff" + "\r\n".join(lines) + "\r\n").encode("utf-8")


def sums(paths, line_end="\n"):
    """sha256sum's format: hash, two spaces, file name; one line each.
    sha256sum -c also reads CR LF line ends, which the list inside the
    archive has so that players can read it in any Notepad."""
    out = []
    for p in paths:
        with open(p, "rb") as f:
            out.append(f"{hashlib.sha256(f.read()).hexdigest()}  {os.path.basename(p)}{line_end}")
    return "".join(out).encode("utf-8")


# ---------------------------------------------------------------------------
# Zip archive


def dos_time(epoch):
    t = time.gmtime(max(epoch, 315532800))  # the format starts in 1980
    return ((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2),
            ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday)


def entry_name(name):
    """The name field and extra field of an entry. A name that is not ASCII is
    stored in the Simplified Chinese code page (GBK), which Windows' own zip
    folders read on a Chinese system on every Windows version, and again as
    UTF-8 in an Info-ZIP Unicode Path field, which 7-Zip, WinRAR and unzip read
    on any system."""
    try:
        return name.encode("ascii"), b""
    except UnicodeEncodeError:
        pass
    stored = name.encode("gbk")
    utf8 = name.encode("utf-8")
    field = struct.pack("<BI", 1, zlib.crc32(stored)) + utf8
    return stored, struct.pack("<HH", 0x7075, len(field)) + field


def write_zip(out, epoch, paths):
    """Entries in the given order, each deflated at level 9, all with the
    same time, no file attributes and no data descriptors: the archive's bytes
    depend only on the files' names and contents and on `epoch`."""
    clock, date = dos_time(epoch)
    body, directory = bytearray(), bytearray()
    for p in paths:
        with open(p, "rb") as f:
            data = f.read()
        packer = zlib.compressobj(9, zlib.DEFLATED, -15, 9)
        packed = packer.compress(data) + packer.flush()
        crc = zlib.crc32(data)
        name, extra = entry_name(os.path.basename(p))
        fields = struct.pack("<HHHHHIIIHH", 20, 0, 8, clock, date, crc, len(packed), len(data), len(name), len(extra))
        directory += (struct.pack("<IH", 0x02014B50, 20) + fields +
                      struct.pack("<HHHII", 0, 0, 0, 0, len(body)) + name + extra)
        body += struct.pack("<I", 0x04034B50) + fields + name + extra + packed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(paths), len(paths), len(directory), len(body), 0)
    with open(out + ".part", "wb") as f:
        f.write(body + directory + end)
    os.replace(out + ".part", out)


# ---------------------------------------------------------------------------


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    command, args = argv[0], argv[1:]
    try:
        if command == "check-codec" and len(args) in (1, 3) and (len(args) == 1 or args[1] == "--machine"):
            check_codec(args[0], args[2] if len(args) == 3 else "i386")
        elif command == "file-version" and len(args) == 1:
            with open(args[0], "rb") as f:
                print(Pe(f.read(), args[0]).file_version() or "")
        elif command == "versions" and len(args) == 1:
            with open(args[0], "rb") as f:
                for key, value in Pe(f.read(), args[0]).versions().items():
                    print(key, value or "")
        elif command == "text" and len(args) == 2:
            with open(args[0], encoding="utf-8") as f:
                text = notepad_text(f.read())
            with open(args[1], "wb") as f:
                f.write(text)
        elif command == "sums" and len(args) >= 2:
            crlf = args[0] == "--crlf"
            if crlf:
                args = args[1:]
            data = sums(args[1:], "\r\n" if crlf else "\n")
            with open(args[0], "wb") as f:
                f.write(data)
        elif command == "zip" and len(args) >= 3:
            write_zip(args[0], int(args[1]), args[2:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (Refusal, KeyError) as e:
        print(f"release: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
