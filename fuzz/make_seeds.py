#!/usr/bin/env python3
"""Writes the hand-made seed inputs of every fuzz target into
fuzz/corpus/<target>/seed-<name>: small, well-formed inputs of each kind
that a target takes, from which the fuzzers start. The rest of each corpus
comes from fuzz runs, merged in with fuzz/merge_corpus.sh.

    python3 fuzz/make_seeds.py
"""
import lzma
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "data"))
from tiff_writer import LONG, SHORT, pack_bits, tiff_file  # noqa: E402


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


# ------------------------------------------------------------- fuzz_records
# Three control bytes, then the file (see fuzz_records.cpp).

def records_control(multi=False, binary_in=False, single_in=False, hash_marker=False, binary_out=False,
                    single_out=False, format_index=0, columns=2, header_lines=0, header_size=0, path=2,
                    capacity=4, block=2):
    mode = (multi << 0 | binary_in << 1 | single_in << 2 | hash_marker << 3 | binary_out << 4 |
            single_out << 5 | (format_index & 3) << 6)
    shape = (columns - 1) | header_lines << 3 | (format_index >> 2) << 5 | header_size << 6
    stream = path | capacity << 3 | block << 6
    return bytes([mode, shape, stream])


def records_seeds():
    ascii_files = {
        "plain": b"1 2\n3 4\n5.5 -6.25\n",
        "z-columns": b"10 20 1.5 text\n11 21 2.5 more\n",
        "commas-crlf": b"1,2,3\r\n4,5,6\r\n",
        "comments-blanks": b"# comment\n\n   \n1 2\n#x\n3 4",
        "segments": b"> first\n1 2\n2 3\n> second\n3 4\n",
        "mismatch": b"1 2 3\n4 5\n6 7 8 9\n",
        "bad-xy": b"a b\n1 2\n1 x\n",
        "exponents": b"1e5 -2.5E-3\n1e400 1e-400\n+5 -0\n.5 5.\n",
        "long-digits": b"0.12345678901234567890123 123456789012345678901234567890\n",
        "inf-nan": b"inf nan\n-infinity NaN(1)\n1 2 inf\n",
        "nul-in-field": b"1 2 3\x00 4\n5 6 7 8\n",
        "many-fields": (" ".join(str(i) for i in range(70)) + "\n").encode(),
        "tabs-vtab": b"1\t2\v3\f4\n",
        "no-final-newline": b"7 8",
    }
    for i, (name, text) in enumerate(sorted(ascii_files.items())):
        write("fuzz_records", "ascii-" + name,
              records_control(multi=name == "segments", format_index=i % 8, path=i % 4, capacity=i % 8,
                              block=i % 4) + text)
    write("fuzz_records", "ascii-header-lines",
          records_control(header_lines=2, header_size=1, path=1) + b"lon lat\nsecond header\n1 2\n")
    write("fuzz_records", "ascii-hash-segments",
          records_control(multi=True, hash_marker=True, binary_out=True, path=0) + b"# a\n1 2 3\n# b\n4 5 6\n")

    nan = float("nan")
    doubles = struct.pack("<6d", 1.0, 2.0, nan, nan, 3.5, -4.25)
    write("fuzz_records", "binary-doubles", records_control(binary_in=True, multi=True, path=0) + doubles)
    write("fuzz_records", "binary-doubles-blocks",
          records_control(binary_in=True, columns=3, path=1, block=1) + struct.pack("<6d", 1, 2, 3, 4, 5, 6))
    write("fuzz_records", "binary-floats",
          records_control(binary_in=True, single_in=True, binary_out=True, single_out=True, path=0) +
          struct.pack("<4f", 1.5, 2.5, 1e30, -1e-30))
    write("fuzz_records", "binary-partial",
          records_control(binary_in=True, path=1, capacity=2) + struct.pack("<3d", 1, 2, 3))
    write("fuzz_records", "binary-to-ascii",
          records_control(binary_in=True, columns=4, format_index=5) + struct.pack("<4d", 1e300, -0.0, 5e-324, 42))


# -------------------------------------------------------------- fuzz_raster

def sun_raster(width, height, depth, data, type_=1, maptype=0, colour_map=b"", length=None):
    if length is None:
        length = len(data)
    header = struct.pack(">8i", 0x59a66a95, width, height, depth, length, type_, maptype, len(colour_map))
    return header + colour_map + data


def padded_rows(rows):
    return b"".join(row + (b"\0" if len(row) % 2 else b"") for row in rows)


def run_length(data):
    out = bytearray()
    i = 0
    while i < len(data):
        j = i
        while j < len(data) and j - i < 256 and data[j] == data[i]:
            j += 1
        count = j - i
        if count >= 3 or data[i] == 0x80:
            out += bytes([0x80, count - 1, data[i]]) if count > 1 or data[i] != 0x80 else b"\x80\x00"
        else:
            out += data[i:j]
        i = j
    return bytes(out)


def raster_seeds():
    bits = padded_rows([bytes([0b10110000]), bytes([0b01100000])])
    write("fuzz_raster", "depth1-odd-width", sun_raster(3, 2, 1, bits))
    grey = padded_rows([bytes(range(5)), bytes(range(5, 10)), bytes(range(10, 15))])
    write("fuzz_raster", "depth8-grey", sun_raster(5, 3, 8, grey))
    colour_map = bytes(range(0, 12, 3)) + bytes(range(1, 12, 3)) + bytes(range(2, 12, 3))
    write("fuzz_raster", "depth8-colour-map",
          sun_raster(4, 2, 8, padded_rows([bytes([0, 1, 2, 3]), bytes([3, 2, 1, 0])]), maptype=1,
                     colour_map=colour_map))
    rgb = padded_rows([bytes([255, 0, 0, 0, 255, 0, 0, 0, 255]), bytes([10, 20, 30, 40, 50, 60, 70, 80, 90])])
    write("fuzz_raster", "depth24-bgr", sun_raster(3, 2, 24, rgb))
    write("fuzz_raster", "depth24-rgb-type3", sun_raster(3, 2, 24, rgb, type_=3))
    write("fuzz_raster", "depth32", sun_raster(2, 2, 32, bytes(range(16))))
    flat = padded_rows([bytes([7] * 9)] * 4)
    write("fuzz_raster", "depth8-run-length", sun_raster(9, 4, 8, run_length(flat), type_=2))
    write("fuzz_raster", "depth8-run-length-0x80",
          sun_raster(2, 2, 8, run_length(bytes([0x80, 0x80, 1, 0x80])), type_=2))
    write("fuzz_raster", "depth1-run-length-overrun", sun_raster(16, 2, 1, b"\x80\x05\xff", type_=2))
    write("fuzz_raster", "old-type0-no-length", sun_raster(2, 1, 8, b"\x01\x02", type_=0, length=0))
    write("fuzz_raster", "truncated-data", sun_raster(4, 4, 8, bytes(6)))
    write("fuzz_raster", "header-only", sun_raster(1, 1, 8, b""))


# ------------------------------------------------------- fuzz_project_text

def project_text_seeds():
    lines = {
        "xyz": b"1 2 3",
        "z-text": b"10.5 20.25 station A 17",
        "commas": b"1,2,3,four",
        "tabs": b"\t1\t2\t\tz",
        "labels": b"lon lat depth extra",
        "long-label": b"x " + b"y" * 70 + b" z",
        "two-words": b"a b",
        "blank": b"   ",
        "nul-inside": b"1 2 3\x00 4",
    }
    for name, line in lines.items():
        write("fuzz_project_text", name, line)


# ---------------------------------------------------------- fuzz_path_file
# A control byte (low bit: longitudes and latitudes), then the path file.

def path_file_seeds():
    files = {
        "plane": (0, b"0 0\n10 0\n10 10\n"),
        "sphere-comments": (1, b"# a trench\n\n140 35\n141.5,36 extra\n142 38\t9\n"),
        "crlf": (1, b"170 -10\r\n-175 0\r\n"),
        "closed-loop": (0, b"0 0\n4 0\n4 3\n0 0\n"),
        "doubling-back": (0, b"0 0\n10 0\n5 0\n"),
        "repeated": (1, b"1 1\n1 1\n2 2\n2 2\n"),
        "poles": (1, b"0 90\n50 90\n0 0\n"),
        "antipodes": (1, b"0 0\n180 0\n"),
        "one-vertex": (1, b"3 4\n"),
        "not-numbers": (1, b"0 0\nabc 1\n"),
        "beyond-pole": (1, b"0 0\n1 91\n"),
        "degrees": (1, b"10:30 20:15\n11:00W 21N\n"),
        "huge": (0, b"1e308 1e308\n-1e308 -1e308\n0 0\n"),
        "empty": (0, b""),
    }
    for name, (control, text) in files.items():
        write("fuzz_path_file", name, bytes([control]) + text)


# -------------------------------------------------------------- fuzz_format
# Eight bytes of a double, then the precision byte (bit 7: %f, else %g).

def format_seeds():
    values = {
        "tenth": 0.1, "large": 1e300, "subnormal": 5e-324, "negative-zero": -0.0, "nan": float("nan"),
        "infinity": float("inf"), "integer": 123456789.0, "half": 0.5, "round-up": 9.9999999999999995,
        "tiny": 1.25e-5,
    }
    for i, (name, value) in enumerate(sorted(values.items())):
        write("fuzz_format", name + "-g", struct.pack("<d", value) + bytes([(3 * i) % 18]))
        write("fuzz_format", name + "-f", struct.pack("<d", value) + bytes([0x80 | (5 * i) % 18]))


# ------------------------------------------------------------ fuzz_encoders
# Encoder, row length, predictor bytes and zlib level, then the pixels
# (see fuzz_encoders.cpp).

def encoders_seeds():
    ramp = bytes(i * 7 % 256 for i in range(96))
    for encoder, name in enumerate(["ascii85", "flate", "flate-predictors", "lzw"]):
        write("fuzz_encoders", name + "-ramp", bytes([encoder, 11, 4 * 6 + 2]) + ramp)
        write("fuzz_encoders", name + "-zeros", bytes([encoder, 7, 4 * 9]) + bytes(64))
        write("fuzz_encoders", name + "-empty", bytes([encoder, 0, 0]))
    write("fuzz_encoders", "ascii85-percent-first", bytes([0, 0, 0]) + b"\x0d\x00\x00\x00" * 3)
    write("fuzz_encoders", "lzw-long-repeat", bytes([3, 0, 0]) + bytes(i % 5 for i in range(1500)))


# ---------------------------------------------------------------- fuzz_tiff
# What the other seeds (copies of the image tests' fixtures) do not reach:
# the RGBA reader's paths, the Orientation tag, tiles that end inside a
# byte, LZMA, and headers that lie.

def tiff_seeds():
    rgb = {258: (SHORT, [8, 8, 8]), 262: (SHORT, [2]), 277: (SHORT, [3])}
    planar = {**rgb, 284: (SHORT, [2])}
    planes = [bytes((x * 40 + y * 7 + c * 90) % 256 for y in range(3) for x in range(5)) for c in range(3)]
    write("fuzz_tiff", "planar-orientation6.tif", tiff_file(5, 3, {**planar, 274: (SHORT, [6])}, planes))
    planes16 = [b"".join(struct.pack("<H", 257 * v) for v in plane) for plane in planes]
    write("fuzz_tiff", "planar16-deflate.tif",
          tiff_file(5, 3, {**planar, 258: (SHORT, [16] * 3), 259: (SHORT, [8])}, [zlib.compress(p) for p in planes16]))
    tiles = [zlib.compress(bytes((i // 16 * c + 3) % 256 for i in range(256))) for c in range(12)]
    write("fuzz_tiff", "planar-tiles-deflate.tif",
          tiff_file(20, 18, {**planar, 259: (SHORT, [8]), 322: (LONG, [16]), 323: (LONG, [16])}, tiles, tiled=True))
    # YCbCr subsampled 2 x 2: blocks of four Y, then Cb and Cr.
    blocks = bytes((i * 37) % 256 for i in range(6 * 8))
    write("fuzz_tiff", "ycbcr-subsampled.tif", tiff_file(8, 4, {**rgb, 262: (SHORT, [6]), 530: (SHORT, [2, 2])},
                                                         [blocks], ifd_first=True))
    write("fuzz_tiff", "ycbcr-cut.tif", tiff_file(8, 4, {**rgb, 262: (SHORT, [6]), 530: (SHORT, [2, 2])},
                                                  [blocks], ifd_first=True)[:-20])
    bits = [[(x * 3 + y) % 5 == 0 for x in range(24)] for y in range(2)]
    halves = [b"".join(pack_bits([int(v) for v in row[left:left + 12]], 1) for row in bits) for left in (0, 12)]
    write("fuzz_tiff", "bits-tiles12.tif",
          tiff_file(24, 2, {258: (SHORT, [1]), 262: (SHORT, [1]), 322: (LONG, [12]), 323: (LONG, [2])}, halves,
                    tiled=True))
    colour_map = [(i * 4099) % 65536 for i in range(48)]
    index = [[(x + 2 * y) % 16 for x in range(7)] for y in range(3)]
    write("fuzz_tiff", "palette4-orientation7.tif",
          tiff_file(7, 3, {258: (SHORT, [4]), 262: (SHORT, [3]), 274: (SHORT, [7]), 320: (SHORT, colour_map)},
                    [b"".join(pack_bits(row, 4) for row in index)]))
    rgba = bytes((i * 11) % 256 if i % 4 != 3 else (255 if i % 8 == 3 else 0) for i in range(4 * 6 * 3))
    write("fuzz_tiff", "alpha-orientation5.tif",
          tiff_file(6, 3, {**rgb, 258: (SHORT, [8] * 4), 277: (SHORT, [4]), 274: (SHORT, [5]), 338: (SHORT, [2])},
                    [rgba]))
    grey = bytes(200 - (x ^ y) for y in range(16) for x in range(16))
    write("fuzz_tiff", "grey-lzma.tif", tiff_file(16, 16, {258: (SHORT, [8]), 259: (SHORT, [34925]),
                                                           262: (SHORT, [1])}, [lzma.compress(grey)]))
    write("fuzz_tiff", "huge-planar.tif", tiff_file(16000, 16000, {**planar, 278: (LONG, [16000])}, [bytes(16)] * 3,
                                                    ifd_first=True))
    write("fuzz_tiff", "huge-ycbcr.tif", tiff_file(16000, 16000, {**rgb, 262: (SHORT, [6]), 530: (SHORT, [2, 2])},
                                                   [bytes(16)], ifd_first=True))


if __name__ == "__main__":
    records_seeds()
    raster_seeds()
    project_text_seeds()
    path_file_seeds()
    format_seeds()
    encoders_seeds()
    tiff_seeds()
