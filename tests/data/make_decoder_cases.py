#!/usr/bin/python3
"""Writes the PNG, JPEG and PNM files of the decoder-case tests: files that
are valid but unusual (a PNM comment right after a number, EXIF behind
XMP, a JPEG heavy with metadata, many scans, interlaced 16-bit PNG) and
headers that lie about the data behind them.

    /usr/bin/python3 tests/data/make_decoder_cases.py <folder>
    /usr/bin/python3 tests/data/make_decoder_cases.py <folder> large

The first form writes the small files the tests read, and for each good
one that a page should show, <name>.ppm: netpbm's decoding of a PNM file,
Pillow's of the others (tests/data/reference_decode.py). The second writes
the large files that bench/rastplot_decoder_cases.sh measures.
"""
import io
import os
import struct
import subprocess
import sys
import zlib

import numpy
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_images import ADAM7, chunk, photo  # noqa: E402

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


# ------------------------------------------------------------------- PNG

def png_lying(width, height, interlace=False, bits=8, colour_type=2):
    """Declaring width x height (RGB, 8 bits unless said otherwise): 69
    bytes, 64 bytes of rows."""
    header = struct.pack(">IIBBBBB", width, height, bits, colour_type, 0, 0, 1 if interlace else 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0" * 64, 9)) +
            chunk(b"IEND", b""))


def png_from_array(samples, colour_type, interlace, level=6):
    """samples: numpy array (height, width, channels) of uint8 or big-endian
    uint16; every row filtered with type 0."""
    height, width = samples.shape[:2]
    bits = 16 if samples.dtype.itemsize == 2 else 8

    def raw(block):
        rows = block.reshape(block.shape[0], -1).view(numpy.uint8)
        return numpy.hstack([numpy.zeros((rows.shape[0], 1), numpy.uint8), rows]).tobytes()

    if interlace:
        data = b"".join(raw(samples[y0::dy, x0::dx]) for x0, y0, dx, dy in ADAM7
                        if samples[y0::dy, x0::dx].size)
    else:
        data = raw(samples)
    header = struct.pack(">IIBBBBB", width, height, bits, colour_type, 0, 0, 1 if interlace else 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data, level)) +
            chunk(b"IEND", b""))


def rgba16(width, height):
    """Smooth colour with some grain and an alpha that leaves out a disc."""
    y, x = numpy.mgrid[0:height, 0:width]
    grain = (x * 7919 + y * 104729) % 4096
    r = (x * 65535 // max(width - 1, 1)) ^ grain
    g = (y * 65535 // max(height - 1, 1)) ^ grain
    b = ((x + y) * 257) % 65536
    inside = (x - width / 2) ** 2 + (y - height / 2) ** 2 < (min(width, height) / 3) ** 2
    a = numpy.where(inside, 0x2000, 0xF000 + (x % 16))
    return numpy.stack([r, g, b, a], axis=-1).astype(">u2")


# ------------------------------------------------------------------ JPEG

def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload


def with_segments(jpeg, segments, trailer=b""):
    """The JPEG with `segments` right after its SOI, and `trailer` after its EOI."""
    return jpeg[:2] + b"".join(segments) + jpeg[2:] + trailer


def without_app_segments(jpeg):
    """The JPEG with every APPn and COM segment before its first scan taken out."""
    out, at = jpeg[:2], 2
    while jpeg[at + 1] != 0xDA:
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        if not (0xE0 <= jpeg[at + 1] <= 0xEF or jpeg[at + 1] == 0xFE):
            out += jpeg[at:at + 2 + length]
        at += 2 + length
    return out + jpeg[at:]


def exif_app1(orientation, big_endian=False, gps=False):
    """An APP1 Exif segment: the orientation in the first directory, and a
    position in a GPS directory when asked."""
    e = ">" if big_endian else "<"
    entries = [(0x0112, 3, 1, struct.pack(e + "HH", orientation, 0))]
    if gps:
        entries.append((0x8825, 4, 1, struct.pack(e + "I", 8 + 2 + 12 * 2 + 4)))
    tiff = (b"MM" if big_endian else b"II") + struct.pack(e + "HI", 42, 8) + struct.pack(e + "H", len(entries))
    for tag, kind, count, value in entries:
        tiff += struct.pack(e + "HHI", tag, kind, count) + value
    tiff += struct.pack(e + "I", 0)
    if gps:
        # GPSLatitudeRef "N" and a latitude of 51 deg 28' 38.01"
        tiff += struct.pack(e + "H", 2)
        tiff += struct.pack(e + "HHI", 1, 2, 2) + b"N\0\0\0"
        tiff += struct.pack(e + "HHII", 2, 5, 3, len(tiff) + 12 + 4)
        tiff += struct.pack(e + "I", 0) + struct.pack(e + "6I", 51, 1, 28, 1, 3801, 100)
    return segment(0xE1, b"Exif\0\0" + tiff)


GPS_PLACE = b"GPS-51N28W-MARKER"


def xmp_app1(text="x"):
    packet = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
              '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"><rdf:Description '
              'xmlns:tiff="http://ns.adobe.com/tiff/1.0/" tiff:Orientation="1" rdf:about="%s"/></rdf:RDF>'
              '</x:xmpmeta><?xpacket end="w"?>' % text)
    return segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + packet.encode())


def icc_app2(profile):
    return segment(0xE2, b"ICC_PROFILE\0\x01\x01" + profile)


def jfif_with_thumbnail():
    """A JFIF APP0 of version 1.2, 300 dpi, carrying a 16 x 8 RGB thumbnail."""
    thumbnail = bytes((i * 37) % 256 for i in range(16 * 8 * 3))
    return segment(0xE0, b"JFIF\0\x01\x02\x01" + struct.pack(">HH", 300, 300) + bytes([16, 8]) + thumbnail)


def metadata_heavy(jpeg, count, size):
    """`count` APP1 segments of `size` bytes each (XMP-like text carrying a
    place), a GPS position in the EXIF, comments and Photoshop's APP13,
    and data after the end of the image."""
    filler = (GPS_PLACE + b" ") * (size // (len(GPS_PLACE) + 1))
    segments = [exif_app1(1, gps=True)] + [segment(0xE1, b"http://ns.adobe.com/xap/1.0/\0" + filler[:size - 40])
                                           for _ in range(count)]
    segments += [segment(0xFE, b"comment " + GPS_PLACE), segment(0xED, b"Photoshop 3.0\0" + GPS_PLACE)]
    return with_segments(jpeg, segments, trailer=GPS_PLACE * 100)


class bit_writer:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.used = 0

    def put(self, value, bits):
        for i in range(bits - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i & 1)
            self.used += 1
            if self.used == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.used = 0

    def done(self):
        if self.used:
            self.put((1 << (8 - self.used)) - 1, 8 - self.used)
        return bytes(self.out)


def huffman_table(table_class, counts, symbols):
    bits = bytes(counts.get(n, 0) for n in range(1, 17))
    return segment(0xC4, bytes([table_class << 4]) + bits + bytes(symbols))


def jpeg_many_scans(width, height, scans, value=200):
    """A grey progressive JPEG of one flat value in `scans` scans: the DC,
    then single-coefficient bands, first at a point transform of 13, then
    refined a bit at a time, band by band, every AC scan all end-of-band
    runs: what a decoder must still walk block by block."""
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    dc = 8 * (value - 128)
    category = abs(dc).bit_length()
    out = b"\xff\xd8" + segment(0xDB, b"\0" + b"\x01" * 64)
    out += segment(0xC2, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
    out += huffman_table(0, {1: 1, 2: 1}, [0, category])
    eob_symbols = [0xE0] + [n << 4 for n in range(14)]
    out += huffman_table(1, {1: 1, 5: 14}, eob_symbols)
    eob_code = {0xE0: (0, 1)}
    for i, symbol in enumerate(eob_symbols[1:]):
        eob_code[symbol] = (0b10000 + i, 5)

    def sos(start, end, high, low):
        return segment(0xDA, bytes([1, 1, 0x00, start, end, high << 4 | low]))

    # The DC scan: the first block's value, then differences of 0, one
    # bit a block.
    extra = dc if dc >= 0 else dc + (1 << category) - 1
    length = 2 + category + blocks - 1
    pad = -length % 8
    bits = ((0b10 << category | extra) << (blocks - 1) << pad) | ((1 << pad) - 1)
    dc_data = bits.to_bytes((length + pad) // 8, "big").replace(b"\xff", b"\xff\x00")
    out += sos(0, 0, 0, 0) + dc_data

    # Every AC scan: end-of-band runs over all blocks.
    w = bit_writer()
    left = blocks
    while left:
        run = min(left, 32767)
        n = run.bit_length() - 1
        symbol = n << 4
        w.put(*eob_code[symbol])
        w.put(run - (1 << n), n)
        left -= run
    eob_data = w.done()
    plan = [(k, 0, 13) for k in range(1, 64)]
    for low in range(12, -1, -1):
        plan += [(k, low + 1, low) for k in range(1, 64)]
    for band, high, low in plan[:scans - 1]:
        out += sos(band, band, high, low) + eob_data
    return out + b"\xff\xd9"


def jpeg(im, **options):
    buf = io.BytesIO()
    im.save(buf, "JPEG", quality=92, **options)
    return buf.getvalue()


# ------------------------------------------------------------------- PNM

def pnm_comment_cases():
    """Comments right after a number, as pnm(5) allows anywhere before the
    raster: (name, header) pairs of a 7 x 5 raw grey image."""
    return [
        ("pnm_comment_after_width.pgm", b"P5\n7#c\n5\n255\n"),
        ("pnm_comment_after_height.pgm", b"P5\n7 5#c\n255\n"),
        ("pnm_comment_after_maxval.pgm", b"P5\n7 5\n255#c\n"),
        ("pnm_comment_after_maxval_cr.pgm", b"P5\n7 5\n255#c\r"),
        ("pnm_comment_after_kind.pgm", b"P5#c\n7 5 255\n"),
        ("pnm_comments_everywhere.pgm", b"P5#a\n#b\n7#c\n#d\n5#e 9\n255#f\n"),
        ("pnm_comment_empty.pgm", b"P5\n7#\n5 255#\n"),
    ]


def pnm_plain_comment_cases():
    """Plain files with comments after samples, and a bitmap with one after
    its height."""
    grey = "\n".join(" ".join(str((x * 40 + y * 13) % 256) for x in range(7)) + "#row %d" % y for y in range(5))
    bits = "\n".join("".join(str((x + y) % 2) for x in range(9)) + "#r" for y in range(4))
    return [
        ("pnm_plain_comment_after_samples.pgm", b"P2\n7 5\n255\n" + grey.encode() + b"\n"),
        ("pnm_plain_bitmap_comment.pbm", b"P1\n9 4#c\n" + bits.encode() + b"\n"),
    ]


def netpbm_reference(path):
    """netpbm's own reading of the file, as 8-bit RGB."""
    ppm = subprocess.run(["pnmtopng", path], capture_output=True, check=True).stdout
    Image.open(io.BytesIO(ppm)).convert("RGB").save(path + ".ppm")


# ------------------------------------------------------------------ main

def small(folder):
    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        return os.path.join(folder, name)

    to_reference = []
    raster = bytes((x * 40 + y * 13) % 256 for y in range(5) for x in range(7))
    for name, header in pnm_comment_cases():
        netpbm_reference(write(name, header + raster))
    for name, text in pnm_plain_comment_cases():
        netpbm_reference(write(name, text))

    write("png_lying.png", png_lying(18900, 18900))
    write("png_lying_interlaced.png", png_lying(18900, 18900, interlace=True))
    # One row of 300 million 16-bit grey pixels: 600 MB as stored.
    write("png_lying_wide.png", png_lying(300000000, 1, bits=16, colour_type=0))
    # 30 rows of data where the header declares 18900.
    header = struct.pack(">IIBBBBB", 18900, 18900, 8, 2, 0, 0, 0)
    write("png_short_rows.png", PNG_SIGNATURE + chunk(b"IHDR", header) +
          chunk(b"IDAT", zlib.compress(bytes(30 * (3 * 18900 + 1)), 9)) + chunk(b"IEND", b""))
    write("png_rgba16_interlaced.png", png_from_array(rgba16(61, 43), 6, interlace=True))
    to_reference.append("png_rgba16_interlaced.png")
    large = rgba16(1200, 900)
    write("png_rgba16_large.png", png_from_array(large, 6, interlace=False))
    write("png_rgba16_large_interlaced.png", png_from_array(large, 6, interlace=True))

    base = jpeg(photo(width=40, height=24))
    for orientation in (3, 6, 8):
        for layout, segments in {
            "xmp": [xmp_app1(), exif_app1(orientation)],
            "two_xmp_big_endian": [xmp_app1("a"), xmp_app1("b"), exif_app1(orientation, big_endian=True)],
            "other_app1": [segment(0xE1, b"Vendor\0data"), exif_app1(orientation)],
            "after_exif": [exif_app1(orientation), xmp_app1()],
        }.items():
            name = f"jpeg_exif{orientation}_{layout}.jpg"
            write(name, with_segments(base, segments))
            to_reference.append(name)
    # The first Exif segment decides, even when a second one says otherwise.
    write("jpeg_exif6_then_exif3.jpg", with_segments(base, [xmp_app1(), exif_app1(6), exif_app1(3)]))
    to_reference.append("jpeg_exif6_then_exif3.jpg")

    picture = photo(width=201, height=149)
    plain = jpeg(picture)
    write("jpeg_plain.jpg", without_app_segments(plain))
    icc = open("/usr/share/color/icc/ghostscript/a98.icc", "rb").read()
    rich = [jfif_with_thumbnail(), icc_app2(icc)]
    write("jpeg_metadata.jpg", metadata_heavy(with_segments(without_app_segments(plain), rich), 40, 65000))
    to_reference.append("jpeg_metadata.jpg")
    progressive = jpeg(picture, progressive=True)
    write("jpeg_metadata_progressive.jpg", with_segments(progressive, [exif_app1(1, gps=True), icc_app2(icc)]))
    to_reference.append("jpeg_metadata_progressive.jpg")
    cmyk = jpeg(photo("CMYK", width=33, height=21))
    write("jpeg_cmyk_metadata.jpg", with_segments(cmyk, [exif_app1(1, gps=True), segment(0xFE, GPS_PLACE)]))
    # A picture without JFIF whose components are named R, G and B, with
    # Adobe's marker saying the data is YCbCr: the marker decides.
    named_rgb = bytearray(without_app_segments(plain))
    sof, sos = named_rgb.index(b"\xff\xc0"), named_rgb.index(b"\xff\xda")
    for i in range(3):
        named_rgb[sof + 10 + 3 * i] = named_rgb[sos + 5 + 2 * i] = b"RGB"[i]
    adobe = segment(0xEE, b"Adobe\0\x64\0\0\0\0\x01")
    write("jpeg_rgb_ids_adobe_ycc.jpg", with_segments(bytes(named_rgb), [xmp_app1(), adobe]))
    to_reference.append("jpeg_rgb_ids_adobe_ycc.jpg")
    # JFIF says three components are YCbCr, whatever their names.
    write("jpeg_rgb_ids_jfif.jpg", with_segments(bytes(named_rgb), [jfif_with_thumbnail(), xmp_app1()]))
    to_reference.append("jpeg_rgb_ids_jfif.jpg")
    # Of two Adobe segments the last decides, as in every decoder.
    first = segment(0xEE, b"Adobe\0\x64\0\0\0\0\x00")
    write("jpeg_rgb_ids_two_adobe.jpg", with_segments(bytes(named_rgb), [first, xmp_app1(), adobe]))
    to_reference.append("jpeg_rgb_ids_two_adobe.jpg")

    for scans in (100, 101):
        write(f"jpeg_scans{scans}.jpg", jpeg_many_scans(48, 40, scans))
    to_reference.append("jpeg_scans100.jpg")

    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run(["/usr/bin/python3", os.path.join(here, "reference_decode.py"), folder] +
                   [os.path.join(folder, name) for name in to_reference], check=True)


def large(folder):
    def write(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(name, len(data))

    write("png_lying_18900.png", png_lying(18900, 18900))
    write("png_lying_18900_interlaced.png", png_lying(18900, 18900, interlace=True))
    write("png_lying_wide.png", png_lying(300000000, 1, bits=16, colour_type=0))
    write("png_rgba16_interlaced_3000x2000.png", png_from_array(rgba16(3000, 2000), 6, interlace=True, level=1))
    write("png_rgba16_3000x2000.png", png_from_array(rgba16(3000, 2000), 6, interlace=False, level=1))
    write("jpeg_scans694_12000.jpg", jpeg_many_scans(12000, 12000, 694))
    write("jpeg_scans694_18900.jpg", jpeg_many_scans(18900, 18900, 694))
    write("jpeg_scans100_18900.jpg", jpeg_many_scans(18900, 18900, 100))
    write("jpeg_300_app1.jpg", metadata_heavy(jpeg(photo(width=201, height=149)), 300, 65000))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    if sys.argv[2:] == ["large"]:
        large(folder)
    else:
        small(folder)


if __name__ == "__main__":
    main()
