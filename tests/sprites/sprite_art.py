#!/usr/bin/python3
"""Draws the sprite frames the sprite tests use, with Pillow, and packs them on one texture page.

Usage: sprite_art.py OUTDIR
Writes OUTDIR/<frame>.png for every frame and OUTDIR/page.png, the page holding each frame's
trimmed rectangle (the pixels with alpha > 0). Prints one line per frame:
  frame NAME W H PAGE_X PAGE_Y TRIM_LEFT TRIM_TOP TRIM_W TRIM_H
then, for each frame, these grids (rows of 0/1, or of 8-digit hex RGBA pixels), each as
  grid NAME KIND W H ROW ROW ...
with KIND "mask" (alpha > 0), "mask2" (the mask resized by 2 with NEAREST), "mask90" (the mask
turned 90 degrees counter-clockwise), "maskflip" (mirrored left to right), "rgba" (the frame), "rgba2" (resized by 2, NEAREST),
"rgba90" (turned 90 degrees counter-clockwise), "stretch" (resized to 3W x 2H, NEAREST),
"part" (the crop 5, 4, 17, 13 of the frame).
"""
import os
import sys

import numpy as np
from PIL import Image, ImageDraw

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def blob():
    im = Image.new("RGBA", (24, 20), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse((3, 4, 17, 16), fill=(230, 40, 20, 255))
    d.polygon([(12, 1), (22, 9), (14, 12)], fill=(30, 200, 60, 255))
    d.rectangle((7, 8, 10, 11), fill=(0, 0, 0, 0))  # a hole
    im.putpixel((21, 18), (250, 250, 0, 1))  # barely there still counts
    im.putpixel((1, 17), (40, 40, 250, 128))
    return im


def ring():
    im = Image.new("RGBA", (24, 20), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse((2, 2, 21, 17), outline=(20, 120, 240, 255), width=3)
    return im


def bar():
    im = Image.new("RGBA", (10, 6), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle((0, 1, 9, 4), fill=(200, 200, 200, 255))
    d.rectangle((4, 2, 5, 3), fill=(0, 0, 0, 0))
    return im


frames = {"blob": blob(), "ring": ring(), "bar": bar()}
page = Image.new("RGBA", (64, 64), (0, 0, 0, 0))
x = 0
for name, im in frames.items():
    im.save(os.path.join(out, name + ".png"))
    left, top, right, bottom = im.getbbox()  # the box of pixels with alpha > 0
    trimmed = im.crop((left, top, right, bottom))
    page.paste(trimmed, (x, 1))
    print("frame", name, im.width, im.height, x, 1, left, top, right - left, bottom - top)
    x += trimmed.width + 1


def rows_mask(a):
    return " ".join("".join("1" if v else "0" for v in row) for row in a)


def rows_rgba(im):
    a = np.array(im)
    return " ".join("".join("%02x%02x%02x%02x" % tuple(p) for p in row) for row in a)


def grid(name, kind, im, mask=False):
    if mask:
        a = np.array(im.getchannel("A")) > 0
        print("grid", name, kind, a.shape[1], a.shape[0], rows_mask(a))
    else:
        print("grid", name, kind, im.width, im.height, rows_rgba(im))


for name, im in frames.items():
    w, h = im.size
    grid(name, "mask", im, True)
    grid(name, "mask2", im.resize((w * 2, h * 2), Image.NEAREST), True)
    grid(name, "mask90", im.transpose(Image.ROTATE_90), True)
    grid(name, "maskflip", im.transpose(Image.FLIP_LEFT_RIGHT), True)
    grid(name, "rgba", im)
    grid(name, "rgba2", im.resize((w * 2, h * 2), Image.NEAREST))
    grid(name, "rgba90", im.transpose(Image.ROTATE_90))
    grid(name, "stretch", im.resize((w * 3, h * 2), Image.NEAREST))
    grid(name, "part", im.crop((5, 4, 17, 13)))
page.save(os.path.join(out, "page.png"))
