#!/usr/bin/env python3
"""Fills a folder with every name the start-up's package file usually gets
under Wine: "qel" and a unique number of 1 to ffff in lowercase hexadecimal
(as Wine's GetTempFileNameW makes them), with "sogp" in place of the "tmp"
extension. Written natively, since under Wine each new name in a crowded
folder costs a look through the whole folder.

    plant_package_names.py FOLDER STAMP"""

import os
import sys


def main():
    folder, stamp = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    for number in range(1, 0x10000):
        path = os.path.join(folder, f"qel{number:x}.sogp")
        if not os.path.exists(path):
            with open(path, "wb"):
                pass
    with open(stamp, "w", encoding="ascii") as f:
        f.write("planted\n")


if __name__ == "__main__":
    main()
