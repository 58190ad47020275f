#!/usr/bin/python3
"""Writes the two images of the README's PNG and JPEG examples (Pillow):

- demo/relief.png: a 128 x 128 map of 16 palette colours, height classes
  round two hills, whose lowest class is transparent (a tRNS entry), to lay
  over demo/rgb24.ras;
- demo/photo.jpg: a 96 x 64 picture (sky above, ground below, a sun in the
  upper left) stored on its side, as a phone held upright stores it, with
  EXIF orientation 6 saying how to turn it back.

Nothing random: the files are the same on every run.

    /usr/bin/python3 demo/make_demo_images.py
"""
import math
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))


def relief():
    size = 128
    im = Image.new("P", (size, size))
    px = im.load()
    for y in range(size):
        for x in range(size):
            h = (math.exp(-((x - 40) ** 2 + (y - 50) ** 2) / 900) +
                 0.8 * math.exp(-((x - 90) ** 2 + (y - 85) ** 2) / 600))
            px[x, y] = min(15, int(h * 17))
    palette = []
    for level in range(16):
        t = level / 15
        palette += [int(40 + 200 * t), int(120 + 100 * math.sin(math.pi * t)), int(60 + 60 * (1 - t))]
    im.putpalette(palette)
    # The lowest class lets the layer beneath show.
    im.save(os.path.join(HERE, "relief.png"), bits=4, transparency=bytes([0] + [255] * 15))


def photo():
    width, height = 96, 64
    im = Image.new("RGB", (width, height))
    px = im.load()
    for y in range(height):
        for x in range(width):
            if (x - 20) ** 2 + (y - 16) ** 2 < 80:
                px[x, y] = (255, 220, 60)
            elif y < 40:
                px[x, y] = (90 + y, 150 + y, 235)
            else:
                px[x, y] = (60, 130 - (y - 40), 50)
    stored = im.transpose(Image.Transpose.ROTATE_90)
    exif = Image.Exif()
    exif[0x0112] = 6
    stored.save(os.path.join(HERE, "photo.jpg"), quality=90, exif=exif.tobytes())


relief()
photo()
