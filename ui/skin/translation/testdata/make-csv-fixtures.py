#!/usr/bin/env python3
"""Writes the CSV reader's fixtures with Python's csv module: each
<name>.csv beside <name>.records, the records the module wrote, one field per
line ("F " and the field with \\, \\r and \\n escaped), each record ended by a
line "R". Run by hand from this folder; the output is committed.

boundary.csv puts a doubled quote on bytes 1023 and 1024, a record's CR LF
on bytes 2047 and 2048 and a quoted CR LF on bytes 3071 and 3072, so that each
straddles one of the reader's 1024-byte blocks."""
import csv
import io

BLOCK = 1024


def encode(rows, **options):
    out = io.StringIO(newline="")
    writer = csv.writer(out, lineterminator="\r\n", **options)
    writer.writerows(rows)
    return out.getvalue().encode("utf-8")


def write(name, rows, **options):
    with open(name + ".csv", "wb") as f:
        f.write(encode(rows, **options))
    with open(name + ".records", "w", encoding="utf-8", newline="\n") as f:
        for row in rows:
            for field in row:
                escaped = field.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")
                f.write("F " + escaped + "\n")
            f.write("R\n")


def padded(rows, marker_row, marker, at):
    """rows + a filler row + marker_row, the filler sized so that `marker`
    (bytes) starts at offset `at` of the encoding."""
    for pad in range(0, 4 * BLOCK):
        candidate = rows + [["x" * pad, "pad"], marker_row]
        data = encode(candidate, quoting=csv.QUOTE_MINIMAL)
        start = len(encode(rows + [["x" * pad, "pad"]], quoting=csv.QUOTE_MINIMAL))
        found = data.find(marker, start)
        if found == at:
            return candidate
    raise SystemExit("no padding puts %r at %d" % (marker, at))


write("basic", [
    ["a", "b"],
    ["a", "", "b"],
    ["ends with an empty field", ""],
    [""],
    ['say "hi"', "sagen \"hallo\""],
    ["a, with the separator", "b"],
    ["two\r\nlines", "zwei\r\nZeilen"],
    ["LF alone\ninside quotes", "x"],
    ["&Cancel", "&Abbrechen"],
    ["Caf\u00e9 \u20ac", "\U0001F600"],
])

write("semicolon", [["Original text", "Originaltext"], ["a;b", "c,d"]], delimiter=";")

write("quoted", [["one", "eins"], ["", ""], ['"', '""']], quoting=csv.QUOTE_ALL)

rows = [["first", "erste"]]
rows = padded(rows, ['doubled " quote', "x"], b'""', BLOCK - 1)
rows = padded(rows, ["record end", "straddles"], b"straddles\r\n", 2 * BLOCK - 1 - len(b"straddles"))
rows = padded(rows, ["quoted\r\nline break", "y"], b"quoted\r\n", 3 * BLOCK - 1 - len(b"quoted"))
rows += [["tail %d" % i, "Ende %d" % i] for i in range(120)]
write("boundary", rows)
