# Image files for the run-time sprite tests, and what Pillow makes of them: a 96 x 32 strip as
# PNG (with alpha), JPEG and GIF whose bottom-left pixel is magenta, and for each file the
# decoded RGBA pixels as raw bytes (<name>.rgba) for the test to crop and compare with.
import sys
from PIL import Image

out = sys.argv[1]
W, H = 96, 32
img = Image.new("RGBA", (W, H))
px = img.load()
for y in range(H):
    for x in range(W):
        r = (x * 37 + y * 11) & 0xFF
        g = (x * 5 + y * 29) & 0xFF
        b = (x * 13 ^ y * 7) & 0xFF
        a = 255 if (x + y) % 3 else 160
        px[x, y] = (r, g, b, a)
# Magenta blocks, the bottom-left pixel among them: the key colour of "remove background".
for y in range(24, 32):
    for x in range(0, 8):
        px[x, y] = (255, 0, 255, 255)
for y in range(4, 12):
    for x in range(40, 52):
        px[x, y] = (255, 0, 255, 255)
img.save(out + "/strip.png")
img.convert("RGB").save(out + "/strip.jpg", quality=95)
img.convert("RGB").convert("P", palette=Image.ADAPTIVE, colors=255).save(out + "/strip.gif")
for name in ("strip.png", "strip.jpg", "strip.gif"):
    with Image.open(out + "/" + name) as f:
        open(out + "/" + name + ".rgba", "wb").write(f.convert("RGBA").tobytes())
# A second image of another size, for merges.
Image.new("RGBA", (64, 64), (10, 200, 30, 255)).save(out + "/green64.png")
open(out + "/not_an_image.png", "wb").write(b"this is not an image at all")
