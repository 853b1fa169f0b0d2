#!/usr/bin/python3
"""Writes the image files the decoder tests and the image fuzz target start from.

Usage: image_fixtures.py OUTDIR
For every image NAME it writes OUTDIR/NAME and OUTDIR/NAME.rgba, the RGBA bytes Pillow decodes
from it (16-bit samples as their high byte), and lists "NAME WIDTH HEIGHT TOLERANCE" in
OUTDIR/manifest.txt. Formats Pillow cannot write (16-bit RGB, interlaced and gAMA PNGs, GIFs
with local colour tables or small first frames, 4-bit and top-down BMPs) are written here by
hand from the published layouts.
"""
import io
import os
import random
import struct
import sys
import zlib

import numpy as np
from PIL import Image

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(20)
manifest = []


def pillow_rgba(data):
    im = Image.open(io.BytesIO(data))
    im.load()
    if im.mode in ("I", "I;16", "I;16B"):
        grey = (np.array(im, dtype=np.uint32) >> 8).astype(np.uint8)
        a = np.full(grey.shape, 255, np.uint8)
        return np.dstack([grey, grey, grey, a]).tobytes(), im.size
    return im.convert("RGBA").tobytes(), im.size


def emit(name, data, tolerance=0):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
    rgba, (w, h) = pillow_rgba(data)
    with open(os.path.join(out, name + ".rgba"), "wb") as f:
        f.write(rgba)
    manifest.append(f"{name} {w} {h} {tolerance}")


def saved(im, fmt, **kw):
    b = io.BytesIO()
    im.save(b, fmt, **kw)
    return b.getvalue()


# ---- PNG -----------------------------------------------------------------------------------

def chunk(tag, body):
    return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body))


def pack_row(samples, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    if depth == 8:
        return bytes(samples)
    per = 8 // depth
    row = bytearray((len(samples) + per - 1) // per)
    for i, s in enumerate(samples):
        row[i // per] |= s << (8 - depth * (1 + i % per))
    return bytes(row)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def png(w, h, colour_type, depth, pixels, palette=None, trns=None, interlace=False, gama=None):
    """pixels[y][x] is a tuple of samples."""
    def raw(rows):
        return b"".join(b"\0" + pack_row([s for px in r for s in px], depth) for r in rows)
    if interlace:
        data = b""
        for x0, y0, dx, dy in ADAM7:
            rows = [[pixels[y][x] for x in range(x0, w, dx)] for y in range(y0, h, dy)]
            if rows and rows[0]:
                data += raw(rows)
    else:
        data = raw(pixels)
    body = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, int(interlace)))
    if gama is not None:
        body += chunk(b"gAMA", struct.pack(">I", gama))
    if palette is not None:
        body += chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    if trns is not None:
        body += chunk(b"tRNS", bytes(trns))
    return body + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b"")


def grid(w, h, channels, top):
    return [[tuple(rng.randrange(top + 1) for _ in range(channels)) for _ in range(w)] for _ in range(h)]


palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(16)]
indices = grid(11, 7, 1, 15)
emit("palette_trns.png", png(11, 7, 3, 4, indices, palette, trns=[0, 128, 255, 7]))
emit("palette_opaque.png", png(11, 7, 3, 4, indices, palette))
emit("palette8.png", png(9, 5, 3, 8, grid(9, 5, 1, 15), palette, trns=[255] * 3 + [0]))
for depth in (1, 2, 4, 8, 16):
    emit(f"grey{depth}.png", png(13, 6, 0, depth, grid(13, 6, 1, (1 << depth) - 1)))
emit("grey_alpha.png", png(10, 4, 4, 8, grid(10, 4, 2, 255)))
emit("grey_alpha16.png", png(10, 4, 4, 16, grid(10, 4, 2, 65535)))
rgb16 = grid(8, 5, 3, 65535)
rgb16[0][0] = (0x8000, 0x4000, 0xFFFF)
emit("rgb16.png", png(8, 5, 2, 16, rgb16))
emit("rgba16.png", png(7, 3, 6, 16, grid(7, 3, 4, 65535)))
emit("rgba_interlaced.png", png(19, 13, 6, 8, grid(19, 13, 4, 255), interlace=True))
emit("grey2_interlaced.png", png(9, 9, 0, 2, grid(9, 9, 1, 3), interlace=True))
emit("rgb_gamma1.png", png(6, 4, 2, 8, grid(6, 4, 3, 255), gama=100000))

# ---- JPEG ----------------------------------------------------------------------------------

smooth = Image.linear_gradient("L").resize((24, 16))
rgb = Image.merge("RGB", (smooth, smooth.transpose(Image.FLIP_LEFT_RIGHT), smooth.transpose(Image.FLIP_TOP_BOTTOM)))
emit("grey.jpg", saved(smooth, "JPEG", quality=95))
# Both go through libjpeg; the colour conversions may round differently by one.
emit("rgb.jpg", saved(rgb, "JPEG", quality=95), 1)
emit("cmyk.jpg", saved(Image.merge("CMYK", (*rgb.split(), smooth)), "JPEG", quality=95), 1)
emit("progressive.jpg", saved(rgb, "JPEG", quality=90, progressive=True), 1)

# ---- GIF -----------------------------------------------------------------------------------

def lzw_literal(indices, min_code=8):
    """LZW data that only ever sends literal codes, clearing before the table would widen."""
    clear, end, width = 1 << min_code, (1 << min_code) + 1, min_code + 1
    codes, since = [clear], 0
    for i in indices:
        if since == (1 << width) - (1 << min_code) - 3:
            codes.append(clear)
            since = 0
        codes.append(i)
        since += 1
    codes.append(end)
    acc = nbits = 0
    data = bytearray()
    for c in codes:
        acc |= c << nbits
        nbits += width
        while nbits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc)
    blocks = b"".join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255))
    return bytes([min_code]) + blocks + b"\0"


def colour_table(colours):
    return bytes(c for rgb in colours for c in rgb)


def gif(sw, sh, frames, global_table=None, transparent=None):
    """frames: (left, top, w, h, rows of indices, local table or None, interlaced)."""
    flags = 0
    if global_table:
        flags = 0x80 | 0x70 | 7
    body = b"GIF89a" + struct.pack("<HHBBB", sw, sh, flags, 0, 0)
    if global_table:
        body += colour_table(global_table)
    for left, top, w, h, rows, local, interlaced in frames:
        if transparent is not None:
            body += b"\x21\xF9\x04" + bytes([1, 0, 0, transparent]) + b"\0"
        f = (0x80 | 7 if local else 0) | (0x40 if interlaced else 0)
        body += b"\x2C" + struct.pack("<HHHHB", left, top, w, h, f)
        if local:
            body += colour_table(local)
        order = list(range(h))
        if interlaced:
            order = list(range(0, h, 8)) + list(range(4, h, 8)) + list(range(2, h, 4)) + list(range(1, h, 2))
        body += lzw_literal([i for y in order for i in rows[y]])
    return body + b"\x3B"


table = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
other = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
rows = [[rng.randrange(8) for _ in range(12)] for _ in range(9)]
emit("transparent.gif", gif(12, 9, [(0, 0, 12, 9, rows, None, False)], table, transparent=0))
emit("local_table.gif", gif(12, 9, [(0, 0, 12, 9, rows, other, False)], table))
emit("local_only.gif", gif(12, 9, [(0, 0, 12, 9, rows, other, False)]))
small = [[rng.randrange(1, 8) for _ in range(5)] for _ in range(3)]
emit("small_first_frame.gif",
     gif(12, 9, [(4, 2, 5, 3, small, None, False), (0, 0, 12, 9, rows, None, False)], table, transparent=0))
tall = [[rng.randrange(256) for _ in range(7)] for _ in range(21)]
emit("interlaced.gif", gif(7, 21, [(0, 0, 7, 21, tall, None, True)], table))
emit("pillow.gif", saved(rgb.convert("P"), "GIF"))

# ---- BMP -----------------------------------------------------------------------------------

def bmp(w, h, bits, rows_bytes, palette=None, top_down=False, masks=None, rle=None):
    """rows_bytes: unpadded rows, top first; rle: the run-length data itself (compression 1 or 2)."""
    stride = ((w * bits + 31) // 32) * 4
    rows = [r + b"\0" * (stride - len(r)) for r in rows_bytes]
    if not top_down:
        rows = rows[::-1]
    table = b"".join(bytes([b, g, r, 0]) for r, g, b in palette) if palette else b""
    extra = b"".join(struct.pack("<I", m) for m in masks) if masks else b""
    offset = 14 + 40 + len(extra) + len(table)
    pixels = rle if rle is not None else b"".join(rows)
    compression = (1 if bits == 8 else 2) if rle is not None else 3 if masks else 0
    info = struct.pack("<IiiHHIIiiII", 40, w, -h if top_down else h, 1, bits, compression, len(pixels),
                       2835, 2835, len(palette) if palette else 0, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + extra + table + pixels


colourful = Image.frombytes("RGB", (9, 7), bytes(rng.randrange(256) for _ in range(9 * 7 * 3)))
emit("rgb24.bmp", saved(colourful, "BMP"))
emit("palette8.bmp", saved(colourful.convert("P"), "BMP"))
emit("mono.bmp", saved(colourful.convert("1"), "BMP"))
emit("grey8.bmp", saved(colourful.convert("L"), "BMP"))
nibbles = [[rng.randrange(16) for _ in range(9)] for _ in range(5)]
emit("palette4.bmp", bmp(9, 5, 4, [pack_row(r, 4) for r in nibbles], palette[:16]))
emit("top_down24.bmp", bmp(5, 3, 24, [bytes(rng.randrange(256) for _ in range(15)) for _ in range(3)], top_down=True))
emit("rgb32.bmp", bmp(4, 3, 32, [bytes(rng.randrange(256) for _ in range(16)) for _ in range(3)]))
emit("rgb565.bmp", bmp(6, 2, 16, [b"".join(struct.pack("<H", rng.randrange(65536)) for _ in range(6)) for _ in range(2)],
                       masks=[0xF800, 0x07E0, 0x001F]), 1)


def rle_rows(rows, bits):
    """Bottom row first: a run for repeated pixels, an even literal stretch otherwise, end of row
    after each, and the end-of-image mark. (Pillow 9 reads moves and odd 4-bit literals wrongly,
    so they are left to the hand-made cases of the decoder tests.)"""
    data = bytearray()
    for row in reversed(rows):
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            n = min(len(row) - x, 6) & ~1
            if run >= 3 or n < 4:
                data += bytes([run, row[x] if bits == 8 else row[x] << 4 | row[x]])
                x += run
                continue
            lit = row[x:x + n]
            body = bytes(lit) if bits == 8 else bytes((lit[i] << 4) | lit[i + 1] for i in range(0, n, 2))
            data += bytes([0, n]) + body + (b"\0" if len(body) % 2 else b"")
            x += n
        data += bytes([0, 0])
    return bytes(data + bytes([0, 1]))


runs = [[c for c in (3, 3, 3, 3, 1, 2, 5, 4, 4, 4, 4, 4, 7, 0)] for _ in range(5)]
runs[2] = [9, 9, 9, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7]
emit("rle8.bmp", bmp(14, 5, 8, [], palette[:16], rle=rle_rows(runs, 8)))
emit("rle4.bmp", bmp(14, 5, 4, [], palette[:16], rle=rle_rows(runs, 4)))

with open(os.path.join(out, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
