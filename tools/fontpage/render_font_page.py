#!/usr/bin/python3
"""Renders the demo's font page once: characters 32 to 127 of Liberation Sans (metrics of
Arial) at 12 points (16 pixels at 96 dpi) on a 256 x 128 RGBA page, white glyphs with their
coverage in alpha. Writes the PNG and puts the glyph records into the demo's JSON description,
so the build itself needs no font package.

usage: render_font_page.py FONT.ttf OUT.png DEMO.json
"""
import json
import sys

from PIL import Image, ImageDraw, ImageFont

PAGE_W, PAGE_H = 256, 128
FIRST, LAST = 32, 127
PIXELS = 16


def main():
    font_path, png_path, json_path = sys.argv[1:4]
    font = ImageFont.truetype(font_path, PIXELS)
    ascent, descent = font.getmetrics()
    cell_h = ascent + descent
    page = Image.new("L", (PAGE_W, PAGE_H), 0)
    draw = ImageDraw.Draw(page)
    glyphs = []
    x, y = 0, 0
    for ch in range(FIRST, LAST + 1):
        text = chr(ch)
        advance = int(round(font.getlength(text)))
        left, _, right, _ = font.getbbox(text)
        left = min(left, 0) if ch == 32 else left
        width = max(right - left, 1) if ch != 32 else max(advance, 1)
        if x + width + 1 > PAGE_W:
            x, y = 0, y + cell_h + 1
        if y + cell_h > PAGE_H:
            sys.exit("the glyphs do not fit on the page")
        draw.text((x - left, y), text, font=font, fill=255)
        glyphs.append([ch, x, y, width, cell_h, advance, left])
        x += width + 1
    rgba = Image.new("RGBA", (PAGE_W, PAGE_H), (255, 255, 255, 0))
    rgba.putalpha(page)
    rgba.save(png_path, optimize=True)

    with open(json_path) as f:
        desc = json.load(f)
    desc["fonts"][0]["glyphs"] = glyphs
    with open(json_path, "w") as f:
        json.dump(desc, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
