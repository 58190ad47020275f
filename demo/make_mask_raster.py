#!/usr/bin/env python3
"""Writes demo/mask.ras, a 128 x 128 1-bit Sun rasterfile for the two-layer
rastplot example: rings every 16 pixels round the centre and a cross
through it, set pixels on a clear background. Nothing random: the file is
the same on every run:

    python3 demo/make_mask_raster.py
"""
import os
import struct

SIZE = 128
HERE = os.path.dirname(os.path.abspath(__file__))


def is_set(column, row):
    dx, dy = column - SIZE / 2 + 0.5, row - SIZE / 2 + 0.5
    ring = (dx * dx + dy * dy) ** 0.5 % 16 < 2
    cross = abs(dx) < 1 or abs(dy) < 1
    return ring or cross


def row_bytes(row):
    # Rows are padded to 16 bits; the first pixel is the high bit.
    data = bytearray((SIZE + 15) // 16 * 2)
    for column in range(SIZE):
        if is_set(column, row):
            data[column // 8] |= 0x80 >> (column % 8)
    return bytes(data)


pixels = b"".join(row_bytes(row) for row in range(SIZE))
# magic, width, height, depth, length, type 1 (standard), no colour map
header = struct.pack(">8I", 0x59A66A95, SIZE, SIZE, 1, len(pixels), 1, 0, 0)
with open(os.path.join(HERE, "mask.ras"), "wb") as out:
    out.write(header + pixels)
