#!/usr/bin/python3
"""Writes the TIFF files of rastplot's TIFF tests into the folder given,
with, for each one that must be drawn, the picture it must show as a P6
file <name>.ppm (white where a pixel is left out), and prints the TIFF
files' names one a line.

    /usr/bin/python3 tests/data/make_tiff_cases.py <folder>

Most files are written tag by tag (tiff_writer.py), the rest by Pillow. The expected pictures come from
the pixels put in, turned with Pillow's transpose, never from a decoder.
Names: orient_<kind>_<orientation>.tif, tiles_<kind>.tif, cut_<kind>.tif
(damaged inside the pixel data: libtiff finds it), huge_<kind>.tif (a
header that lies about the size), ratio_<codec>.tif (valid, very highly
compressed).
"""
import os
import struct
import sys
import zlib

from PIL import Image, TiffImagePlugin

from tiff_writer import LONG, SHORT, pack_bits, tiff_file


def scramble(x, y, salt):
    h = (x * 0x9E3779B1 ^ (y + salt) * 0x85EBCA77) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 0x2C1B3C6D) & 0xFFFFFFFF
    return h ^ (h >> 12)


TRANSPOSE = {2: Image.Transpose.FLIP_LEFT_RIGHT, 3: Image.Transpose.ROTATE_180, 4: Image.Transpose.FLIP_TOP_BOTTOM,
             5: Image.Transpose.TRANSPOSE, 6: Image.Transpose.ROTATE_270, 7: Image.Transpose.TRANSVERSE,
             8: Image.Transpose.ROTATE_90}


def upright(picture, orientation):
    return picture.transpose(TRANSPOSE[orientation]) if orientation in TRANSPOSE else picture.copy()


def ppm(picture):
    return b"P6\n%d %d\n255\n" % picture.size + picture.convert("RGB").tobytes()


W, H = 13, 7   # odd: rows of small pixels end inside a byte; a quarter turn shows


def busy_rgb(width=W, height=H, salt=0):
    p = Image.new("RGB", (width, height))
    p.putdata([tuple(scramble(x, y, salt + c) % 256 for c in range(3)) for y in range(height) for x in range(width)])
    return p


def orientation_cases(out):
    rgb = busy_rgb()
    grey = Image.new("L", (W, H))
    grey.putdata([scramble(x, y, 7) % 256 for y in range(H) for x in range(W)])
    bits = [[scramble(x, y, 9) % 2 for x in range(W)] for y in range(H)]
    bits_picture = Image.new("RGB", (W, H))
    bits_picture.putdata([(255, 255, 255) if bits[y][x] else (0, 0, 0) for y in range(H) for x in range(W)])
    entries = [((53 * i) % 256, (101 * i + 40) % 256, (29 * i + 200) % 256) for i in range(16)]
    index = [[scramble(x, y, 11) % 16 for x in range(W)] for y in range(H)]
    palette_picture = Image.new("RGB", (W, H))
    palette_picture.putdata([entries[index[y][x]] for y in range(H) for x in range(W)])
    colour_map = [e[c] * 257 for c in range(3) for e in entries]
    alpha = [[255 if scramble(x, y, 13) % 3 else 0 for x in range(W)] for y in range(H)]
    alpha_shown = Image.new("RGB", (W, H))
    alpha_shown.putdata([rgb.getpixel((x, y)) if alpha[y][x] else (255, 255, 255) for y in range(H) for x in range(W)])
    rgba_bytes = b"".join(bytes(rgb.getpixel((x, y)) + (alpha[y][x],)) for y in range(H) for x in range(W))
    planes = [bytes(rgb.getpixel((x, y))[c] for y in range(H) for x in range(W)) for c in range(3)]
    for o in range(1, 9):
        orientation = {274: (SHORT, [o])}
        kinds = {
            # Read row by row into the image (grey, RGB, 1-bit, indexed).
            "grey": (tiff_file(W, H, {**orientation, 258: (SHORT, [8]), 262: (SHORT, [1]), 277: (SHORT, [1]),
                                      278: (LONG, [3])}, [grey.tobytes()[i * W:(i + 3) * W] for i in range(0, H, 3)]),
                     grey),
            "rgb": (tiff_file(W, H, {**orientation, 258: (SHORT, [8, 8, 8]), 262: (SHORT, [2]), 277: (SHORT, [3]),
                                     278: (LONG, [H])}, [rgb.tobytes()]), rgb),
            "bits": (tiff_file(W, H, {**orientation, 258: (SHORT, [1]), 262: (SHORT, [1]), 278: (LONG, [H])},
                               [b"".join(pack_bits(row, 1) for row in bits)]), bits_picture),
            "palette4": (tiff_file(W, H, {**orientation, 258: (SHORT, [4]), 262: (SHORT, [3]), 278: (LONG, [H]),
                                          320: (SHORT, colour_map)},
                                   [b"".join(pack_bits(row, 4) for row in index)]), palette_picture),
            "alpha": (tiff_file(W, H, {**orientation, 258: (SHORT, [8] * 4), 262: (SHORT, [2]), 277: (SHORT, [4]),
                                       278: (LONG, [H]), 338: (SHORT, [2])}, [rgba_bytes]), alpha_shown),
            # Through libtiff's RGBA reader.
            "planar": (tiff_file(W, H, {**orientation, 258: (SHORT, [8, 8, 8]), 262: (SHORT, [2]),
                                        277: (SHORT, [3]), 278: (LONG, [H]), 284: (SHORT, [2])}, planes), rgb),
        }
        for kind, (data, picture) in kinds.items():
            out(f"orient_{kind}_{o}.tif", data, upright(picture, o))


def tile_cases(out):
    """Tiles whose width makes no whole bytes of pixels: 3 tile columns
    (the last one cut by the image's edge) and 2 tile rows."""
    width, height = 30, 5
    for kind, bits, tile_width, photometric in (("bits12", 1, 12, 1), ("grey2_w5", 2, 5, 1),
                                                ("palette4_w3", 4, 3, 3)):
        values = [[scramble(x, y, bits) % (1 << bits) for x in range(width)] for y in range(height)]
        tile_height = 3
        tiles = []
        for top in range(0, height, tile_height):
            for left in range(0, width, tile_width):
                rows = []
                for y in range(top, top + tile_height):
                    rows.append(pack_bits([values[y][x] if y < height and x < width else 0
                                           for x in range(left, left + tile_width)], bits))
                tiles.append(b"".join(rows))
        tags = {258: (SHORT, [bits]), 262: (SHORT, [photometric]), 322: (LONG, [tile_width]),
                323: (LONG, [tile_height])}
        levels = (1 << bits) - 1
        if photometric == 3:
            entries = [((37 * i) % 256, (90 * i + 10) % 256, (200 - 11 * i) % 256) for i in range(1 << bits)]
            tags[320] = (SHORT, [e[c] * 257 for c in range(3) for e in entries])
            colour = lambda v: entries[v]
        else:
            colour = lambda v: (255 * v // levels,) * 3
        picture = Image.new("RGB", (width, height))
        picture.putdata([colour(values[y][x]) for y in range(height) for x in range(width)])
        out(f"tiles_{kind}.tif", tiff_file(width, height, tags, tiles, tiled=True), picture)


def deflated_strips(data, row_bytes, rows_per_strip):
    step = row_bytes * rows_per_strip
    return [zlib.compress(data[i:i + step]) for i in range(0, len(data), step)]


def damaged_cases(out):
    """Files whose size passes every check before the pixels are read, but
    whose pixel data libtiff cannot all read: each path that reads them."""
    width, height = 96, 64
    noise = busy_rgb(width, height, 5)
    data = noise.tobytes()
    rgb_tags = {258: (SHORT, [8, 8, 8]), 259: (SHORT, [8]), 262: (SHORT, [2]), 277: (SHORT, [3]), 278: (LONG, [8])}

    # Row by row into the image: a strip cut short.
    whole = tiff_file(width, height, rgb_tags, deflated_strips(data, 3 * width, 8), ifd_first=True)
    out("cut_rgb_deflate.tif", whole[:len(whole) * 2 // 3])
    # YCbCr, not subsampled, through the RGBA reader.
    ycbcr = noise.convert("YCbCr").tobytes()
    whole = tiff_file(width, height, {**rgb_tags, 262: (SHORT, [6]), 530: (SHORT, [1, 1])},
                      deflated_strips(ycbcr, 3 * width, 8), ifd_first=True)
    out("cut_ycbcr_deflate.tif", whole[:len(whole) * 2 // 3])
    # Separate planes: cut inside the second, and the third one missing.
    planes = [bytes(noise.getpixel((x, y))[c] for y in range(height) for x in range(width)) for c in range(3)]
    strips = [s for plane in planes for s in deflated_strips(plane, width, 8)]
    planar_tags = {**rgb_tags, 284: (SHORT, [2])}
    whole = tiff_file(width, height, planar_tags, strips, ifd_first=True)
    out("cut_planar_deflate.tif", whole[:len(whole) // 2])
    # The third plane missing: the file ends where it would begin.
    third = sum(len(s) for s in strips[2 * len(strips) // 3:])
    out("cut_planar_missing_plane.tif", whole[:len(whole) - third])
    # 16-bit samples in separate planes, cut.
    planes16 = [b"".join(struct.pack("<H", 257 * v) for v in plane) for plane in planes]
    strips16 = [s for plane in planes16 for s in deflated_strips(plane, 2 * width, 8)]
    whole = tiff_file(width, height, {**planar_tags, 258: (SHORT, [16, 16, 16])}, strips16, ifd_first=True)
    out("cut_planar16_deflate.tif", whole[:len(whole) * 3 // 4])
    # Tiles in separate planes, cut.
    tile = 16
    tiles = []
    for plane in planes:
        for top in range(0, height, tile):
            for left in range(0, width, tile):
                tiles.append(zlib.compress(b"".join(plane[y * width + left:y * width + left + tile]
                                                    for y in range(top, top + tile))))
    whole = tiff_file(width, height, {**planar_tags, 322: (LONG, [tile]), 323: (LONG, [tile])}, tiles, tiled=True,
                      ifd_first=True)
    out("cut_planar_tiles_deflate.tif", whole[:len(whole) // 2])


def huge_cases(out):
    """Small files that declare 16000 x 16000 pixels, the directory first
    (so that a pipe can be read up to the data)."""
    side = 16000
    rgb = {258: (SHORT, [8, 8, 8]), 262: (SHORT, [2]), 277: (SHORT, [3])}
    out("huge_planar.tif", tiff_file(side, side, {**rgb, 278: (LONG, [side]), 284: (SHORT, [2])}, [b"\0" * 16] * 3,
                                     ifd_first=True))
    out("huge_ycbcr.tif", tiff_file(side, side, {**rgb, 262: (SHORT, [6]), 278: (LONG, [side]),
                                                 530: (SHORT, [2, 2])}, [b"\0" * 16], ifd_first=True))
    # ZSTD frames' first bytes, 13 a strip, 1000 strips.
    frame = b"\x28\xb5\x2f\xfd" + b"\0" * 9
    out("huge_zstd.tif", tiff_file(side, side, {**rgb, 259: (SHORT, [50000]), 278: (LONG, [16])}, [frame] * 1000,
                                   ifd_first=True))
    # Fax rows of 2**28 pixels: 33 MB each of 1-bit image, but libtiff's
    # decoder would take 8 bytes a pixel of a row (G3) or 16 (G4).
    for codec, compression in (("g3", 3), ("g4", 4)):
        out(f"huge_fax_rows_{codec}.tif", tiff_file(1 << 28, 3, {259: (SHORT, [compression]), 262: (SHORT, [0])},
                                                   [bytes(12)], ifd_first=True))


def ratio_cases(out):
    """Valid files of one grey level (77; white for the fax codecs), one
    strip each, compressed about as well as their codec can: close to the
    most it can grow, but no further."""
    TiffImagePlugin.STRIP_SIZE = 1 << 30
    side = 2400
    for codec, mode in (("zstd", "L"), ("lzma", "L"), ("tiff_adobe_deflate", "L"), ("tiff_lzw", "L"),
                        ("packbits", "L"), ("group4", "1")):
        path = os.path.join(folder, f"ratio_{codec}.tif")
        Image.new(mode, (side, side), 77 if mode == "L" else 1).save(path, compression=codec)
        with open(path, "rb") as f:
            out(f"ratio_{codec}.tif", f.read())


folder = sys.argv[1]
os.makedirs(folder, exist_ok=True)


def out(name, data, picture=None):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    if picture is not None:
        with open(os.path.join(folder, name[:-4] + ".ppm"), "wb") as f:
            f.write(ppm(picture))
    print(name)


orientation_cases(out)
tile_cases(out)
damaged_cases(out)
huge_cases(out)
ratio_cases(out)
