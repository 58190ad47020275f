#!/usr/bin/python3
"""Writes the small PNG, JPEG and TIFF files the image tests read, into the
folder given, and prints their names one a line.

    /usr/bin/python3 tests/data/make_images.py <folder>

PNG files are written here byte by byte (every colour type, bit depth,
transparency chunk and the interlaced layout, with exact control of the
16-bit values), JPEG files by Pillow, TIFF files by Pillow and, for what
Pillow does not write (tiles, big-endian order, min-is-white bits), by
ImageMagick's convert. The damaged files are cut or altered copies of good
ones. Names say what a file is: <format>_<kind>[_<variant>].<ext>;
damaged ones start with "bad_".
"""
import io
import os
import struct
import subprocess
import sys
import zlib

from PIL import Image, TiffImagePlugin

from tiff_writer import pack_bits

W, H = 23, 17   # odd sizes: rows end inside a byte for the small depths


def scramble(x, y, salt):
    h = (x * 0x9E3779B1 ^ (y + salt) * 0x85EBCA77) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 0x2C1B3C6D) & 0xFFFFFFFF
    return h ^ (h >> 12)


def samples(salt, bits):
    """A busy pattern of values below 2**bits, with flat runs as well."""
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            v = scramble(x // 4, y // 3, salt) if (y // 3) % 2 else scramble(x, y, salt)
            row.append(v % (1 << bits))
        rows.append(row)
    return rows


# ------------------------------------------------------------------- PNG

def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(values, bits):
    """Samples of one row, packed big-endian at `bits` each."""
    if bits == 8:
        return bytes(values)
    if bits == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    return pack_bits(values, bits)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png_bytes(pixels, colour_type, bits, extra=b"", interlace=False, width=W, height=H):
    """pixels[y][x] is a tuple of samples (one for grey and palette)."""
    def raw(rows):
        return b"".join(b"\0" + pack_row([s for p in row for s in p], bits) for row in rows)

    if interlace:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            rows = [[pixels[y][x] for x in range(x0, width, dx)] for y in range(y0, height, dy)]
            if rows and rows[0]:
                data += raw(rows)
    else:
        data = raw(pixels)
    header = struct.pack(">IIBBBBB", width, height, bits, colour_type, 0, 0, 1 if interlace else 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(data, 9)) +
            chunk(b"IEND", b""))


def palette_chunk(entries):
    return chunk(b"PLTE", b"".join(bytes(rgb) for rgb in entries))


def make_pngs(out):
    for bits in (1, 2, 4, 8, 16):
        rows = [[(v,) for v in row] for row in samples(bits, bits)]
        out(f"png_grey{bits}.png", png_bytes(rows, 0, bits))
    # 16-bit values that sit at and around the halfway points of 16 -> 8
    # rounding (v = 257 k + 128 rounds down, + 129 up).
    edges = [[((257 * ((x * 11 + y * 7) % 255) + 127 + (x + y) % 4),) for x in range(W)] for y in range(H)]
    out("png_grey16_edges.png", png_bytes(edges, 0, 16))
    for bits in (8, 16):
        r, g, b = samples(10 + bits, bits), samples(20 + bits, bits), samples(30 + bits, bits)
        rgb = [[(r[y][x], g[y][x], b[y][x]) for x in range(W)] for y in range(H)]
        out(f"png_rgb{bits}.png", png_bytes(rgb, 2, bits))
        a = samples(40 + bits, bits)
        rgba = [[rgb[y][x] + (a[y][x],) for x in range(W)] for y in range(H)]
        out(f"png_rgba{bits}.png", png_bytes(rgba, 6, bits))
        grey_alpha = [[(r[y][x], a[y][x]) for x in range(W)] for y in range(H)]
        out(f"png_greyalpha{bits}.png", png_bytes(grey_alpha, 4, bits))
    rgb8 = [[(r, g, b) for r, g, b in zip(*rows)] for rows in zip(samples(1, 8), samples(2, 8), samples(3, 8))]
    out("png_rgb8_interlaced.png", png_bytes(rgb8, 2, 8, interlace=True))
    out("png_grey2_interlaced.png", png_bytes([[(v,) for v in row] for row in samples(5, 2)], 0, 2, interlace=True))
    # A colour key: every pixel of the key colour is transparent.
    keyed = [[(v,) for v in row] for row in samples(6, 2)]
    out("png_grey8_key.png", png_bytes([[(85 * p[0],) for p in row] for row in keyed], 0, 8,
                                       chunk(b"tRNS", struct.pack(">H", 170))))
    out("png_rgb8_key.png", png_bytes([[(255, 0, 0) if p[0] == 1 else (0, 80 * p[0], 30) for p in row]
                                       for row in keyed], 2, 8, chunk(b"tRNS", struct.pack(">HHH", 255, 0, 0))))
    # Gamma and a colour profile name are ignored: the samples are drawn as they stand.
    out("png_rgb8_gamma.png", png_bytes(rgb8, 2, 8, chunk(b"gAMA", struct.pack(">I", 100000)) +
                                        chunk(b"sRGB", b"\0")))
    for bits in (1, 2, 4, 8):
        entries = [((37 * i) % 256, (101 * i + 40) % 256, (59 * i + 200) % 256) for i in range(1 << bits)]
        idx = [[(v,) for v in row] for row in samples(50 + bits, bits)]
        out(f"png_palette{bits}.png", png_bytes(idx, 3, bits, palette_chunk(entries)))
        alphas = bytes((0, 255, 127, 128)[i % 4] for i in range(min(len(entries), 12)))
        out(f"png_palette{bits}_trns.png", png_bytes(idx, 3, bits, palette_chunk(entries) + chunk(b"tRNS", alphas)))
    # Interlaced: every colour type and depth, with transparency, and sizes
    # that leave some of the seven passes empty.
    def cut(rows, width, height):
        return [row[:width] for row in rows[:height]]

    def interlaced(name, rows, colour_type, bits, extra=b""):
        out(name, png_bytes(rows, colour_type, bits, extra, interlace=True))
        for width, height in ((1, 1), (3, 2), (2, 9), (9, 3)):
            out(name.replace(".png", f"_{width}x{height}.png"),
                png_bytes(cut(rows, width, height), colour_type, bits, extra, interlace=True, width=width,
                          height=height))

    for bits in (1, 4, 16):
        interlaced(f"png_grey{bits}_interlaced.png", [[(v,) for v in row] for row in samples(60 + bits, bits)], 0, bits)
    r, g, b, a = (samples(70 + i, 16) for i in range(4))
    interlaced("png_rgba16_interlaced.png", [[(r[y][x], g[y][x], b[y][x], a[y][x]) for x in range(W)] for y in range(H)],
               6, 16)
    interlaced("png_greyalpha8_interlaced.png", [[(v, 255 - v) for v in row] for row in samples(75, 8)], 4, 8)
    entries = [((37 * i) % 256, (101 * i + 40) % 256, (59 * i + 200) % 256) for i in range(4)]
    interlaced("png_palette2_trns_interlaced.png", [[(v,) for v in row] for row in samples(76, 2)], 3, 2,
               palette_chunk(entries) + chunk(b"tRNS", bytes((0, 255, 127, 128))))
    interlaced("png_rgb16_key_interlaced.png", [[(40000, 0, 7) if v == 1 else (0, 20000 * v, 65535) for v in row]
                                                for row in samples(77, 2)], 2, 16,
               chunk(b"tRNS", struct.pack(">HHH", 40000, 0, 7)))
    # A palette shorter than the depth allows, all its entries used.
    short = [(255, 0, 0), (0, 128, 0), (0, 0, 255)]
    out("png_palette4_short.png", png_bytes([[(v % 3,) for v in row] for row in samples(9, 4)], 3, 4,
                                            palette_chunk(short)))


# ------------------------------------------------------------------ JPEG

def photo(mode="RGB", width=48, height=32):
    """A smooth picture with some edges: what JPEG is for."""
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            px[x, y] = (40 + 4 * x, 60 + 5 * y, 220 - 3 * x - 2 * y) if (x // 16 + y // 16) % 2 else (200, 80, 40)
    return im.convert(mode)


def jpeg(im, **options):
    buf = io.BytesIO()
    im.save(buf, "JPEG", quality=92, **options)
    return buf.getvalue()


def without_adobe_marker(data):
    """The JPEG with its APP14 "Adobe" segment taken out."""
    at = 2
    while at + 4 <= len(data) and data[at] == 0xFF:
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker == 0xEE and data[at + 4:at + 9] == b"Adobe":
            return data[:at] + data[at + 2 + length:]
        if marker == 0xDA:
            break
        at += 2 + length
    raise ValueError("no Adobe segment")


def make_jpegs(out):
    out("jpeg_grey.jpg", jpeg(photo("L")))
    out("jpeg_rgb.jpg", jpeg(photo()))
    out("jpeg_rgb_progressive.jpg", jpeg(photo(), progressive=True))
    out("jpeg_rgb_odd.jpg", jpeg(photo(width=W, height=H), subsampling=2))
    cmyk = photo("CMYK")
    # Pillow writes CMYK inverted, with Adobe's marker, as Photoshop does.
    out("jpeg_cmyk_adobe.jpg", jpeg(cmyk))
    # Plain CMYK: the inverse stored inverted, then the marker taken out.
    plain = Image.merge("CMYK", [band.point(lambda v: 255 - v) for band in cmyk.split()])
    out("jpeg_cmyk_plain.jpg", without_adobe_marker(jpeg(plain)))
    # Big enough that the page's size is mostly the JPEG's: a photograph
    # with grain, as cameras make them.
    big = photo(width=400, height=300)
    grain = Image.effect_noise((400, 300), 40).convert("RGB")
    out("jpeg_photo.jpg", jpeg(Image.blend(big, grain, 0.25)))
    # Not square, so that every turn shows.
    for orientation in range(1, 9):
        exif = Image.Exif()
        exif[0x0112] = orientation
        out(f"jpeg_exif{orientation}.jpg", jpeg(photo(width=40, height=24), exif=exif.tobytes()))


# ------------------------------------------------------------------ TIFF

def tiff(im, **options):
    buf = io.BytesIO()
    im.save(buf, "TIFF", **options)
    return buf.getvalue()


def convert(data, *arguments):
    """ImageMagick's convert from one file's bytes to a TIFF's."""
    run = subprocess.run(["convert", "-", *arguments, "tiff:-"], input=data, capture_output=True, check=True)
    return run.stdout


def grey_picture(bits):
    im = Image.new("I;16" if bits == 16 else "L", (W, H))
    scale = 257 if bits == 16 else 1
    im.putdata([v * scale + (x % 3 if bits == 16 else 0) for y, row in enumerate(samples(60, 8))
                for x, v in enumerate(row)])
    return im


def make_tiffs(out):
    rgb = photo(width=W, height=H)
    for compression in ("raw", "tiff_lzw", "tiff_adobe_deflate", "packbits", "jpeg"):
        name = {"raw": "none", "tiff_lzw": "lzw", "tiff_adobe_deflate": "deflate", "packbits": "packbits",
                "jpeg": "jpeg"}[compression]
        out(f"tiff_rgb_{name}.tif", tiff(rgb, compression=compression))
    out("tiff_grey8_lzw.tif", tiff(grey_picture(8), compression="tiff_lzw"))
    out("tiff_grey16.tif", tiff(grey_picture(16)))
    out("tiff_grey16_deflate.tif", tiff(grey_picture(16), compression="tiff_adobe_deflate"))
    bits = Image.new("1", (W, H))
    bits.putdata([255 * (v & 1) for row in samples(61, 8) for v in row])
    out("tiff_bits_minisblack.tif", tiff(bits))
    out("tiff_bits_g4.tif", tiff(bits, compression="group4"))
    pbm = io.BytesIO()
    bits.save(pbm, "PPM")
    out("tiff_bits_miniswhite.tif", convert(pbm.getvalue(), "-define", "quantum:polarity=min-is-white",
                                            "-compress", "none"))
    palette = rgb.quantize(colors=16)
    out("tiff_palette.tif", tiff(palette))
    out("tiff_cmyk.tif", tiff(photo("CMYK", width=W, height=H), compression="tiff_lzw"))
    png = io.BytesIO()
    rgb.save(png, "PNG")
    out("tiff_rgb_tiles.tif", convert(png.getvalue(), "-define", "tiff:tile-geometry=16x16", "-compress", "zip"))
    out("tiff_rgb_bigendian.tif", convert(png.getvalue(), "-define", "tiff:endian=msb", "-compress", "lzw"))
    grey16 = io.BytesIO()
    grey_picture(16).save(grey16, "PNG")
    out("tiff_grey16_bigendian_tiles.tif", convert(grey16.getvalue(), "-define", "tiff:endian=msb", "-define",
                                                   "tiff:tile-geometry=16x16", "-depth", "16"))
    # A private tag libtiff does not know: a warning, shown only with -V.
    private = TiffImagePlugin.ImageFileDirectory_v2()
    private[65000] = "private"
    private.tagtype[65000] = 2
    out("tiff_rgb_private_tag.tif", tiff(rgb, tiffinfo=private))
    buf = io.BytesIO()
    rgb.save(buf, "TIFF", save_all=True, append_images=[grey_picture(8), photo(width=9, height=5)])
    out("tiff_multi.tif", buf.getvalue())


# --------------------------------------------------------------- damaged

def make_damaged(out, good):
    png, jpg, tif = good["png_rgb8.png"], good["jpeg_rgb.jpg"], good["tiff_rgb_none.tif"]
    out("bad_png_cut.png", png[:len(png) // 2])
    out("bad_png_header_only.png", png[:33])
    crc_at = 8 + 8 + 13 + 8 + 8   # inside the IDAT chunk's data
    out("bad_png_crc.png", png[:crc_at] + bytes([png[crc_at] ^ 0x55]) + png[crc_at + 1:])
    # 300 bytes declaring 100000 x 100000 RGB pixels: refused before any image memory.
    huge = struct.pack(">IIBBBBB", 100000, 100000, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\0" * 100000 * 3 + b"\0" * 4000)
    body = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", huge) + chunk(b"IDAT", idat)
    out("bad_png_huge.png", (body + chunk(b"IEND", b""))[:300].ljust(300, b"\0"))
    # A text chunk claiming nearly 2 GB in a file of 80 bytes: skipped, not
    # allocated, and the file is found cut short.
    claim = struct.pack(">I", 0x7FFFFF00) + b"tEXt" + b"Comment\0" + b"x" * 20
    out("bad_png_text_claims_2gb.png", png[:33] + claim)
    # An index past the end of a two-colour palette in the third of four rows.
    rows = b"".join(b"\0" + bytes([0, 1, 0, 1, 7 if y == 2 else 0, 1]) for y in range(4))
    out("bad_png_index_past_palette.png",
        b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 6, 4, 8, 3, 0, 0, 0)) +
        chunk(b"PLTE", bytes([255, 0, 0, 0, 0, 255])) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
    out("bad_jpeg_cut.jpg", jpg[:len(jpg) * 2 // 3])
    out("bad_jpeg_header_only.jpg", jpg[:200])
    scan = jpg.index(b"\xff\xda")
    out("bad_jpeg_garbled.jpg", jpg[:scan + 40] + b"\xff\xd0" * 20 + jpg[scan + 80:])
    out("bad_tiff_cut.tif", tif[:len(tif) // 2])
    # The first directory's offset beyond the end of the file.
    out("bad_tiff_ifd_past_end.tif", tif[:4] + struct.pack("<I", len(tif) + 1000) + tif[8:])
    out("bad_tiff_huge.tif", tiff_declaring(100000, 100000, len(tif)))
    out("bad_text.txt", b"lon lat depth\n10 20 -3000\n11 21 -3100\n")
    out("bad_empty.png", b"")


def tiff_declaring(width, height, strip_offset):
    """A little-endian TIFF header and directory for an 8-bit grey image of
    the size given, whose one strip lies at an offset beyond the file."""
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, strip_offset),
               (277, 3, 1), (278, 4, height), (279, 4, min(width * height, 0xFFFFFFFF))]
    d = struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        d += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<HH", value, 0) if kind == 3 else
                                                  struct.pack("<I", value))
    return b"II*\0" + struct.pack("<I", 8) + d + b"\0\0\0\0"


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    good = {}

    def out(name, data):
        good[name] = data
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name)

    make_pngs(out)
    make_jpegs(out)
    make_tiffs(out)
    make_damaged(out, good)


if __name__ == "__main__":
    main()
