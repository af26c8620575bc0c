#!/usr/bin/env python3
"""Includes point down the house's layers.

The layers are read from the block headed "Layers" in docs/architecture.md, one
line per layer from the bottom up, each line naming the folders of that layer.
A folder may include its own headers and those of folders in lower layers,
never a folder beside it or above it. The portable core may not include a
Windows header, nor a header of platform/posix/ or platform/win32/: those are
the two systems behind platform's portable headers, reached only by platform/
itself and by the two front ends.

Usage: include_layers.py SOURCE_DIR   (exit 0 when every include points down)
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
# System headers only the Windows layer and the window may include.
WINDOWS_HEADERS = re.compile(r'^(windows|winbase|winnt|winuser|shlobj|shellapi|shlwapi|commctrl|'
                             r'objbase|ole2|bcrypt|winioctl|tlhelp32|psapi|restartmanager|io|direct)\.h$',
                             re.I)
CORE = {"sync", "workers", "run", "package", "startup", "backup", "texts"}
SOURCES = (".h", ".cpp", ".c")


def read_layers(architecture):
    """The folders of each layer, bottom first, from the Layers block."""
    text = architecture.read_text(encoding="utf-8")
    match = re.search(r"^## Layers\n.*?^```\n(.*?)^```", text, re.M | re.S)
    if not match:
        raise SystemExit(f"{architecture}: no ```-block under '## Layers'")
    layers = []
    for line in match.group(1).splitlines():
        names = line.split("#")[0].split()
        if names:
            layers.append([n.rstrip("/") for n in names])
    return layers


def check(root):
    layers = read_layers(root / "docs" / "architecture.md")
    level = {folder: i for i, folders in enumerate(layers) for folder in folders}
    problems = []
    for folder in level:
        base = root / folder
        if not base.is_dir():
            problems.append(f"docs/architecture.md names {folder}/, which does not exist")
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            relative = path.relative_to(root)
            for kind, name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if kind == "<":
                    if folder in CORE and WINDOWS_HEADERS.match(name):
                        problems.append(f"{relative}: the portable core includes <{name}>")
                    continue
                target = name.split("/")[0]
                if "/" not in name or target == folder:
                    continue
                if target not in level:
                    problems.append(f"{relative}: includes \"{name}\" from {target}/, "
                                    "which docs/architecture.md places in no layer")
                elif level[target] >= level[folder]:
                    where = "beside" if level[target] == level[folder] else "above"
                    problems.append(f"{relative}: includes \"{name}\" from {target}/, "
                                    f"a layer {where} {folder}/")
                if folder in CORE and re.match(r"platform/(posix|win32)/", name):
                    problems.append(f"{relative}: the portable core includes \"{name}\"; "
                                    "it reaches the system through platform's portable headers")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(pathlib.Path(sys.argv[1]))
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
