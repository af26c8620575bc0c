"""Reads a PE file's headers and resource tree, and decodes the resources
Tarnwell.exe carries (dialog templates, string tables, icon groups, version
block). Every read is checked against the file's length."""

import struct


class FormatError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data

    def take(self, offset, size):
        if size < 0 or size > len(self.data) or offset < 0 or offset > len(self.data) - size:
            raise FormatError(f"read of {size} bytes at {offset:#x} runs past the end ({len(self.data)} bytes)")
        return self.data[offset:offset + size]

    def u16(self, offset):
        return struct.unpack("<H", self.take(offset, 2))[0]

    def u32(self, offset):
        return struct.unpack("<I", self.take(offset, 4))[0]


class PeFile:
    RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24

    def __init__(self, data):
        r = self.r = Reader(data)
        if r.take(0, 2) != b"MZ":
            raise FormatError("no MZ header")
        pe = r.u32(0x3C)
        if r.take(pe, 4) != b"PE\0\0":
            raise FormatError("no PE signature")
        self.machine = r.u16(pe + 4)
        sections = r.u16(pe + 6)
        optional_size = r.u16(pe + 20)
        optional = pe + 24
        self.magic = r.u16(optional)
        self.subsystem = r.u16(optional + 68)
        directories = optional + (96 if self.magic == 0x10B else 112)
        self.resource_rva = r.u32(directories + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            s = table + 40 * i
            vsize, vaddr, rsize, raw = r.u32(s + 8), r.u32(s + 12), r.u32(s + 16), r.u32(s + 20)
            self.sections.append((vaddr, max(vsize, rsize), raw))
        self.resources = {}
        if self.resource_rva:
            self._walk(self.rva_to_offset(self.resource_rva), 0, [])

    def rva_to_offset(self, rva):
        for vaddr, size, raw in self.sections:
            if vaddr <= rva < vaddr + size:
                return raw + (rva - vaddr)
        raise FormatError(f"RVA {rva:#x} outside every section")

    def _name(self, base, field):
        if field & 0x80000000:
            at = base + (field & 0x7FFFFFFF)
            length = self.r.u16(at)
            return self.r.take(at + 2, 2 * length).decode("utf-16-le")
        return field

    def _walk(self, directory, depth, path):
        base = self.rva_to_offset(self.resource_rva)
        count = self.r.u16(directory + 12) + self.r.u16(directory + 14)
        for i in range(count):
            entry = directory + 16 + 8 * i
            name = self._name(base, self.r.u32(entry))
            target = self.r.u32(entry + 4)
            if target & 0x80000000:
                if depth >= 2:
                    raise FormatError("resource tree deeper than three levels")
                self._walk(base + (target & 0x7FFFFFFF), depth + 1, path + [name])
            else:
                leaf = base + target
                rva, size = self.r.u32(leaf), self.r.u32(leaf + 4)
                data = self.r.take(self.rva_to_offset(rva), size)
                type_, id_ = path
                self.resources.setdefault((type_, id_), {})[name] = data

    def resource(self, type_, id_):
        """The data of a resource (its only language), or None."""
        found = self.resources.get((type_, id_))
        if not found:
            return None
        return next(iter(found.values()))

    def languages(self, type_, id_):
        return sorted(self.resources.get((type_, id_), {}).keys())

    def string(self, id_):
        block = self.resource(self.RT_STRING, id_ // 16 + 1)
        if block is None:
            return None
        r, at = Reader(block), 0
        for i in range(16):
            length = r.u16(at)
            text = r.take(at + 2, 2 * length).decode("utf-16-le")
            if i == id_ % 16:
                return text if length else None
            at += 2 + 2 * length
        return None


def _sz_or_ord(r, at):
    """A dialog template field: 0 (none), 0xFFFF + ordinal, or a zero-ended UTF-16 string."""
    first = r.u16(at)
    if first == 0:
        return None, at + 2
    if first == 0xFFFF:
        return r.u16(at + 2), at + 4
    chars = []
    while True:
        c = r.u16(at)
        at += 2
        if c == 0:
            return "".join(chars), at
        chars.append(chr(c))


ATOM_CLASSES = {0x80: "Button", 0x81: "Edit", 0x82: "Static", 0x83: "ListBox", 0x84: "ScrollBar", 0x85: "ComboBox"}


def parse_dialogex(data):
    r = Reader(data)
    if r.u16(0) != 1 or r.u16(2) != 0xFFFF:
        raise FormatError("not a DIALOGEX template")
    d = {"exstyle": r.u32(8), "style": r.u32(12)}
    count = r.u16(16)
    d["rect"] = struct.unpack("<hhhh", r.take(18, 8))
    menu, at = _sz_or_ord(r, 26)
    cls, at = _sz_or_ord(r, at)
    d["caption"], at = _sz_or_ord(r, at)
    if d["style"] & 0x40:  # DS_SETFONT
        d["font_size"] = r.u16(at)
        d["font_weight"] = r.u16(at + 2)
        d["font_italic"], d["font_charset"] = r.take(at + 4, 2)
        d["font"], at = _sz_or_ord(r, at + 6)
    controls = []
    for _ in range(count):
        at = (at + 3) & ~3
        c = {"exstyle": r.u32(at + 4), "style": r.u32(at + 8)}
        c["rect"] = struct.unpack("<hhhh", r.take(at + 12, 8))
        c["id"] = struct.unpack("<i", r.take(at + 20, 4))[0]
        cls, at = _sz_or_ord(r, at + 24)
        c["class"] = ATOM_CLASSES.get(cls, cls) if isinstance(cls, int) else cls
        c["text"], at = _sz_or_ord(r, at)
        extra = r.u16(at)
        at += 2 + extra
        controls.append(c)
    d["controls"] = controls
    return d


def parse_icon_group(data):
    r = Reader(data)
    count = r.u16(4)
    entries = []
    for i in range(count):
        e = 6 + 14 * i
        w, h = r.take(e, 2)
        entries.append({"width": w or 256, "height": h or 256, "bits": r.u16(e + 6), "id": r.u16(e + 12)})
    return entries


def parse_version(data):
    """The fixed file information and the string/translation values of a version block."""
    r = Reader(data)
    info = {"strings": {}, "translations": []}

    def node(at, end, path):
        length, value_length, kind = r.u16(at), r.u16(at + 2), r.u16(at + 4)
        if length == 0 or at + length > end:
            raise FormatError("bad version node length")
        key_at, chars = at + 6, []
        while r.u16(key_at) != 0:
            chars.append(chr(r.u16(key_at)))
            key_at += 2
        key = "".join(chars)
        value_at = (key_at + 2 + 3) & ~3
        if key == "VS_VERSION_INFO":
            sig, _, fms, fls, pms, pls = struct.unpack("<IIIIII", r.take(value_at, 24))
            if sig != 0xFEEF04BD:
                raise FormatError("no fixed file information")
            info["file_version"] = (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF)
            info["product_version"] = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
            info["flags_mask"], info["flags"], info["os"], info["type"] = struct.unpack(
                "<IIII", r.take(value_at + 24, 16))
            value_end = value_at + value_length
        elif kind == 1 and len(path) == 3:  # a string
            text = r.take(value_at, 2 * value_length).decode("utf-16-le").rstrip("\0")
            info["strings"][(path[2], key)] = text
            value_end = value_at + 2 * value_length
        elif key == "Translation":
            for i in range(value_length // 4):
                info["translations"].append((r.u16(value_at + 4 * i), r.u16(value_at + 4 * i + 2)))
            value_end = value_at + value_length
        else:
            value_end = value_at + (2 * value_length if kind == 1 else value_length)
        child = (value_end + 3) & ~3
        while child < at + length:
            child = node(child, at + length, path + [key])
        return (at + length + 3) & ~3

    node(0, len(data), [])
    return info


def parse_dialog_init(data):
    """Entries (control id, message, data bytes) up to the ending zero; raises if damaged."""
    r, at, entries = Reader(data), 0, []
    while True:
        control = r.u16(at)
        if control == 0:
            return entries, at + 2
        message, length = r.u16(at + 2), r.u32(at + 4)
        entries.append((control, message, r.take(at + 8, length)))
        at += 8 + length
