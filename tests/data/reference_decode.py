#!/usr/bin/python3
"""The reference decoding of the image tests: each file decoded by Pillow
(ImageMagick for 16-bit colour PNG, which Pillow cuts to 8 bits) into what a
page should show, written to <folder>/<file name>.ppm (P6, 8-bit RGB) and,
when the file has transparency, <folder>/<file name>.pgm (P5: 255 where a
pixel is drawn, 0 where what lies beneath shows).

    /usr/bin/python3 tests/data/reference_decode.py <folder> <image>...

The rules are those the pages follow: the EXIF orientation applied, 16-bit
samples made 8 by rounding (v / 257 to nearest), an alpha of 128 or more
drawn and less not, a colour key or a transparent palette entry not drawn, CMYK made RGB as
(255 - c)(255 - k) / 255.
"""
import os
import struct
import subprocess
import sys
import warnings

from PIL import Image, ImageOps


def round16(v):
    return (v + 128) // 257


def png_header(path):
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return head[24], head[25]   # bit depth, colour type


def colour_key16(path):
    """The RGB key of a 16-bit colour PNG's tRNS chunk, or None."""
    with open(path, "rb") as f:
        data = f.read()
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"tRNS" and length == 6:
            return struct.unpack(">HHH", data[at + 8:at + 14])
        if kind == b"IDAT":
            return None
        at += 12 + length
    return None


def sixteen_bit_colour(path, width, height):
    """RGBA at 16 bits from ImageMagick, rounded to 8; a colour key of the
    file compared at 16 bits."""
    raw = subprocess.run(["convert", path, "-depth", "16", "-endian", "MSB", "rgba:-"], capture_output=True, check=True).stdout
    values = struct.unpack(">%dH" % (len(raw) // 2), raw)
    if len(values) != 4 * width * height:
        raise SystemExit(f"{path}: ImageMagick gave {len(values)} samples")
    rgb = bytes(round16(v) for i, v in enumerate(values) if i % 4 != 3)
    key = colour_key16(path)
    if key is not None:
        pixels = zip(values[0::4], values[1::4], values[2::4])
        return rgb, bytes(0 if p == key else 255 for p in pixels)
    mask = bytes(255 if v >= 32768 else 0 for v in values[3::4])
    return rgb, mask


def decode(path):
    """(width, height, rgb bytes, mask bytes or None)."""
    im = Image.open(path)
    im.seek(0)
    header = png_header(path)
    if header and header[0] == 16 and header[1] in (2, 4, 6):
        rgb, mask = sixteen_bit_colour(path, *im.size)
        return im.size[0], im.size[1], rgb, mask if header[1] in (4, 6) or colour_key16(path) else None
    if im.format == "JPEG" and im.mode == "CMYK" and "adobe" not in im.info:
        # Pillow reads every CMYK JPEG as Adobe's inverted kind; without
        # Adobe's marker the samples are ink as they stand.
        im = Image.merge("CMYK", [band.point(lambda v: 255 - v) for band in im.split()])
    im = ImageOps.exif_transpose(im)
    mask = None
    if im.mode in ("I", "I;16", "I;16B", "I;16L"):
        im = Image.frombytes("L", im.size, bytes(round16(v) for v in im.getdata()))
    if im.mode in ("LA", "RGBA", "PA") or "transparency" in im.info:
        rgba = im.convert("RGBA")
        mask = bytes(255 if a >= 128 else 0 for a in rgba.getdata(3))
    rgb = im.convert("RGB")
    return rgb.size[0], rgb.size[1], rgb.tobytes(), mask


def main():
    warnings.simplefilter("ignore")
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for path in sys.argv[2:]:
        width, height, rgb, mask = decode(path)
        stem = os.path.join(folder, os.path.basename(path))
        with open(stem + ".ppm", "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb)
        if mask is not None:
            with open(stem + ".pgm", "wb") as f:
                f.write(b"P5\n%d %d\n255\n" % (width, height) + mask)


if __name__ == "__main__":
    main()
