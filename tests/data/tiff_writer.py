"""TIFF files written tag by tag, for the tests' fixtures and the fuzz
seeds: what Pillow does not write (separate planes, tiles of any width,
any tag on any kind of file, files cut or lying on purpose). Standard
library only.
"""
import struct

SHORT, LONG = 3, 4


def tiff_file(width, height, tags, chunks, tiled=False, ifd_first=False):
    """A little-endian TIFF of the chunks (strips or tiles, in order) and
    the tags {tag: (type, values)}; the chunks' offsets and byte counts are
    added. With ifd_first the directory comes before the data, as a reader
    that reads from the front only needs it."""
    tags = dict(tags)
    tags[256] = (LONG, [width])
    tags[257] = (LONG, [height])
    tags[325 if tiled else 279] = (LONG, [len(c) for c in chunks])
    tags[324 if tiled else 273] = (LONG, [0] * len(chunks))
    entries = sorted(tags.items())
    directory_size = 2 + 12 * len(entries) + 4
    values_size = sum(len(pack(t, v)) + len(pack(t, v)) % 2 for _, (t, v) in entries if len(pack(t, v)) > 4)
    data_size = sum(len(c) for c in chunks)
    if ifd_first:
        directory_at, data_at = 8, 8 + directory_size + values_size
    else:
        directory_at, data_at = 8 + data_size + data_size % 2, 8
    at, positions = data_at, []
    for c in chunks:
        positions.append(at)
        at += len(c)
    tags[324 if tiled else 273] = (LONG, positions)
    entries = sorted(tags.items())
    directory = struct.pack("<H", len(entries))
    values = b""
    values_at = directory_at + directory_size
    for tag, (kind, items) in entries:
        raw = pack(kind, items)
        if len(raw) <= 4:
            field = raw.ljust(4, b"\0")
        else:
            field = struct.pack("<I", values_at + len(values))
            values += raw + b"\0" * (len(raw) % 2)
        directory += struct.pack("<HHI", tag, kind, len(raw) // (2 if kind == SHORT else 4)) + field
    directory += struct.pack("<I", 0)
    data = b"".join(chunks)
    if ifd_first:
        return b"II*\0" + struct.pack("<I", directory_at) + directory + values + data
    return b"II*\0" + struct.pack("<I", directory_at) + data + b"\0" * (data_size % 2) + directory + values


def pack(kind, items):
    return b"".join(struct.pack("<H" if kind == SHORT else "<I", v) for v in items)


def pack_bits(values, bits):
    """One row of samples of 1, 2 or 4 bits, packed from the high bit."""
    out, acc, used = bytearray(), 0, 0
    for v in values:
        acc, used = acc << bits | v, used + bits
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)
