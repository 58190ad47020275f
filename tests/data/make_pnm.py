#!/usr/bin/python3
"""Writes the small PNM files the PNM tests read, and what a page of each
should show, into the folder given; prints the good files' names one a line.

    /usr/bin/python3 tests/data/make_pnm.py <folder>

Each good file <name> comes with <name>.ppm, its pixels as 8-bit RGB. For
files of maxval 255 and bitmaps the reference is Pillow's decoding of the
file itself; Pillow cuts other maxvals (16-bit samples to their high byte),
so for those it is worked out here from the samples written: v * 255 /
maxval, rounded to nearest. Raw files are also written by netpbm's
pnmtopnm-free path: Pillow writes the 8-bit raw ones, plain ones are
written here. Damaged files start with "bad_" and have no reference.
"""
import os
import struct
import sys

from PIL import Image

W, H = 23, 17   # odd sizes: bitmap rows end inside a byte


def scramble(x, y, salt):
    h = (x * 0x9E3779B1 ^ (y + salt) * 0x85EBCA77) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 0x2C1B3C6D) & 0xFFFFFFFF
    return h ^ (h >> 12)


def samples(salt, maxval, channels):
    """Rows of W pixels of `channels` samples up to maxval, busy and flat by turns."""
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            for c in range(channels):
                v = scramble(x // 4, y // 3, salt + c) if (y // 3) % 2 else scramble(x, y, salt + c)
                row.append(v % (maxval + 1))
        rows.append(row)
    # The extremes appear somewhere.
    rows[0][0] = 0
    rows[0][-1] = maxval
    return rows


def scaled(v, maxval):
    return (v * 255 * 2 + maxval) // (2 * maxval)


def reference_from_samples(path, rows, maxval, channels):
    out = bytearray()
    for row in rows:
        for x in range(W):
            if channels == 3:
                out += bytes(scaled(v, maxval) for v in row[3 * x:3 * x + 3])
            else:
                out += bytes([scaled(row[x], maxval)] * 3)
    with open(path + ".ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H) + bytes(out))


def reference_by_pillow(path):
    Image.open(path).convert("RGB").save(path + ".ppm")


def header(kind, maxval, comment=False):
    text = "P%d\n" % kind
    if comment:
        text += "# written for the PNM tests\n"
    text += "%d %d\n" % (W, H)
    if kind not in (1, 4):
        text += "%d\n" % maxval
    return text.encode()


def plain_body(rows, per_line=7):
    lines = []
    for row in rows:
        for i in range(0, len(row), per_line):
            lines.append(" ".join(str(v) for v in row[i:i + per_line]))
    return ("\n".join(lines) + "\n").encode()


def raw_body(rows, maxval):
    if maxval > 255:
        return b"".join(struct.pack(">%dH" % len(row), *row) for row in rows)
    return b"".join(bytes(row) for row in rows)


def bits(rows):
    out = bytearray()
    for row in rows:
        packed = bytearray((W + 7) // 8)
        for x, v in enumerate(row):
            if v:
                packed[x // 8] |= 0x80 >> (x % 8)
        out += packed
    return bytes(out)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    names = []

    def write(name, data):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    bitmap = samples(1, 1, 1)
    # Bitmaps: plain (digits with and without blanks between them) and raw,
    # the raw one by Pillow.
    path = write("pbm_plain.pbm", header(1, 1, True) + plain_body(bitmap, 5))
    reference_by_pillow(path)
    names.append("pbm_plain.pbm")
    path = write("pbm_plain_packed.pbm", header(1, 1) + b"".join(
        "".join(str(v) for v in row).encode() + b"\n" for row in bitmap))
    reference_by_pillow(path)
    names.append("pbm_plain_packed.pbm")
    path = os.path.join(folder, "pbm_raw.pbm")
    image = Image.new("1", (W, H))
    image.putdata([0 if v else 255 for row in bitmap for v in row])
    image.save(path)
    reference_by_pillow(path)
    names.append("pbm_raw.pbm")

    for kind, channels in ((2, 1), (3, 3), (5, 1), (6, 3)):
        for maxval in (255, 15, 1000, 65535):
            rows = samples(kind * 10 + maxval % 7, maxval, channels)
            name = "p%d_maxval%d.%s" % (kind, maxval, "pgm" if channels == 1 else "ppm")
            body = plain_body(rows) if kind <= 3 else raw_body(rows, maxval)
            path = write(name, header(kind, maxval, kind <= 3) + body)
            if maxval == 255:
                reference_by_pillow(path)
            else:
                reference_from_samples(path, rows, maxval, channels)
            names.append(name)

    # Damaged: cut short, a declared size far beyond the data, samples above
    # maxval, a maxval out of range, a header that stops, no number where
    # one belongs.
    good = header(6, 255) + raw_body(samples(3, 255, 3), 255)
    write("bad_cut_raw.ppm", good[:len(good) // 2])
    write("bad_cut_plain.pgm", header(2, 255) + plain_body(samples(4, 255, 1))[:200])
    write("bad_huge.ppm", b"P6\n100000 100000\n255\n" + good[20:300])
    write("bad_large_short.pgm", b"P5\n20000 20000\n255\n" + good[20:300])
    write("bad_above_maxval.pgm", b"P2\n2 2\n10\n1 2 3 11\n")
    write("bad_above_maxval_raw.pgm", b"P5\n2 1\n1000\n" + struct.pack(">2H", 5, 1001))
    write("bad_maxval.pgm", b"P5\n2 2\n70000\n" + bytes(8))
    write("bad_maxval_zero.pgm", b"P5\n2 2\n0\n" + bytes(4))
    write("bad_header_cut.ppm", b"P6\n23 ")
    write("bad_header_word.ppm", b"P6\n23 abc\n255\n" + bytes(100))
    write("bad_bit.pbm", b"P1\n2 2\n1 0 2 1\n")
    for name in names:
        print(name)


main()
