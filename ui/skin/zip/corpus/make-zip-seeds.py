#!/usr/bin/env python3
"""Writes the seed archives of the ZipReader fuzz target into corpus/ZipReader/.

Run once when the seeds change; libFuzzer's merges add the rest.
"""
import io
import pathlib
import struct
import zipfile

OUT = pathlib.Path(__file__).resolve().parent / "ZipReader"


def archive(entries, compression=zipfile.ZIP_DEFLATED, force_zip64=False, comment=b""):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression) as zip:
        zip.comment = comment
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = compression
            with zip.open(info, "w", force_zip64=force_zip64) as entry:
                entry.write(data)
    return bytearray(buffer.getvalue())


def patch_both(data, local_offset, central_offset, fmt, value):
    """Sets a field of the first entry in its local header and directory record."""
    local = data.find(b"PK\x03\x04")
    central = data.find(b"PK\x01\x02")
    struct.pack_into(fmt, data, local + local_offset, value)
    struct.pack_into(fmt, data, central + central_offset, value)
    return data


SKIN = b'<skin><view id="main"><button id="close" x="1"/></view></skin>'
seeds = {
    "skin-in-folder": archive([("Blue/skin.xml", SKIN), ("Blue/images/a.png", b"\x89PNG" + bytes(200))]),
    "skin-top-level-stored": archive([("skin.xml", SKIN), ("b.txt", b"b" * 50)], zipfile.ZIP_STORED),
    "zip64": archive([("big/skin.xml", SKIN)], force_zip64=True),
    "unsafe-names": archive([("../skin.xml", SKIN), ("/abs/skin.xml", SKIN), ("C:/x", b""), ("ok/skin.xml", SKIN)]),
    "empty": archive([]),
    "comment": archive([("skin.xml", SKIN)], comment=b"a comment"),
    "bzip2": archive([("skin.xml", SKIN)], zipfile.ZIP_BZIP2),
    "size-smaller-than-data": patch_both(archive([("zeros", bytes(4000))]), 22, 24, "<I", 100),
    "size-larger-than-data": patch_both(archive([("s", b"x" * 100)], zipfile.ZIP_STORED), 22, 24, "<I", 1000),
    "encrypted-flag": patch_both(archive([("skin.xml", SKIN)]), 6, 8, "<H", 1),
}
seeds["cut-short"] = seeds["skin-in-folder"][: len(seeds["skin-in-folder"]) - 30]

OUT.mkdir(exist_ok=True)
for name, data in seeds.items():
    (OUT / name).write_bytes(bytes(data))
