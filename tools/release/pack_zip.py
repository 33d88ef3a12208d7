#!/usr/bin/env python3
"""Packs the release zip so that the same inputs always give the same bytes.

    pack_zip.py ZIP SOURCE_DATE_EPOCH NAME_IN_ZIP=FILE ...

Entries keep the order given, each carries the one fixed time (SOURCE_DATE_EPOCH,
in UTC) and fixed permissions, and no host-specific extra fields are written. Text
files (.txt) get Windows line endings, so the oldest Notepad shows them as lines.
"""
import sys
import time
import zipfile

ZIP_EARLIEST = 315532800  # 1980-01-01 00:00:00 UTC, the first time a zip can hold


def entry_for(name, epoch):
    info = zipfile.ZipInfo(name, date_time=time.gmtime(max(epoch, ZIP_EARLIEST))[:6])
    info.create_system = 0  # MS-DOS attributes only, whatever system packs it
    info.external_attr = 0x20  # archive bit
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def contents(path):
    with open(path, "rb") as source:
        data = source.read()
    if path.endswith(".txt") or path.endswith("LICENSE"):
        data = data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    return data


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    target, epoch, members = argv[1], int(argv[2]), argv[3:]
    with zipfile.ZipFile(target, "w") as archive:
        for member in members:
            name, _, path = member.partition("=")
            archive.writestr(entry_for(name, epoch), contents(path), compresslevel=9)


if __name__ == "__main__":
    main(sys.argv)
