#!/usr/bin/python3
"""Runs the demo as a user would: the real runner in a real X server (Xvfb, 1920 x 1080 x 24),
real mouse drags from xdotool, the screen captured with ImageMagick's import.

usage: e2e_xvfb.py RUNNER
Checks: the window is 1280 x 720 and captioned "Morvane"; the hint text's white pixels lie at
the bottom left; the drag outline shows while the button is held; after release the figure's
coloured pixels lie inside its expected bounding box and its pieces multiply as it divides; the same for a right drag (a square).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from PIL import Image


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def free_display():
    for n in range(70, 200):
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    fail("no free X display number")


class Screen:
    def __init__(self, display, workdir):
        self.env = dict(os.environ, DISPLAY=":%d" % display)
        self.workdir = workdir
        self.shots = 0

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=30).stdout

    def capture(self, box):
        """The window's pixels (left, top, width, height on the screen) as an RGB image."""
        self.shots += 1
        path = os.path.join(self.workdir, "shot%d.png" % self.shots)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        left, top, width, height = box
        return Image.open(path).convert("RGB").crop((left, top, left + width, top + height))


def count(img, region, test):
    x0, y0, x1, y1 = region
    px = img.load()
    return sum(1 for y in range(max(y0, 0), min(y1, img.height)) for x in range(max(x0, 0), min(x1, img.width))
               if test(px[x, y]))


def edges(img, region, test):
    """How often a row crosses between the figure and the background: one figure has two
    crossings a row, and every division into smaller pieces adds more."""
    x0, y0, x1, y1 = region
    px = img.load()
    total = 0
    for y in range(max(y0, 0), min(y1, img.height)):
        inside = False
        for x in range(max(x0, 0), min(x1, img.width)):
            now = test(px[x, y])
            if now != inside:
                total += 1
                inside = now
    return total


def white(p):
    return min(p) >= 200


def coloured(p):
    return max(p) >= 40


def drag(screen, box, button, start, end, check_outline):
    left, top = box[0], box[1]
    screen.xdotool("mousemove", str(left + start[0]), str(top + start[1]))
    time.sleep(0.2)
    screen.xdotool("mousedown", str(button))
    steps = 8
    for k in range(1, steps + 1):
        x = start[0] + (end[0] - start[0]) * k // steps
        y = start[1] + (end[1] - start[1]) * k // steps
        screen.xdotool("mousemove", str(left + x), str(top + y))
        time.sleep(0.05)
    time.sleep(0.3)
    held = screen.capture(box)
    check_outline(held)
    screen.xdotool("mouseup", str(button))


def main():
    runner = os.path.abspath(sys.argv[1])
    for tool in ("Xvfb", "xdotool", "import"):
        if not shutil.which(tool):
            fail("%s is not installed (setup.sh installs it)" % tool)
    workdir = tempfile.mkdtemp(prefix="demo_e2e_")
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    game = None
    try:
        for _ in range(100):
            if os.path.exists("/tmp/.X11-unix/X%d" % display):
                break
            time.sleep(0.05)
        screen = Screen(display, workdir)
        env = dict(screen.env, ALSOFT_DRIVERS="null")
        env.pop("SDL_VIDEODRIVER", None)
        log = open(os.path.join(workdir, "runner.log"), "w")
        game = subprocess.Popen([runner], cwd=workdir, env=env, stdout=log, stderr=subprocess.STDOUT)
        window = ""
        for _ in range(100):
            window = screen.xdotool("search", "--name", "^Morvane$").split()
            if window or game.poll() is not None:
                break
            time.sleep(0.2)
        if not window:
            fail("no window captioned Morvane appeared")
        window = window[0]
        geometry = dict(line.split("=") for line in screen.xdotool("getwindowgeometry", "--shell", window).split())
        box = (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
        if box[2:] != (1280, 720):
            fail("the window is %dx%d, not 1280x720" % box[2:])
        # The first frame can take seconds on a loaded machine with a software rasteriser:
        # wait for the hint rather than for a fixed time.
        deadline = time.time() + 30
        while True:
            time.sleep(0.5)
            idle = screen.capture(box)
            hint = count(idle, (0, 698, 400, 720), white)
            if hint >= 40 or time.time() > deadline:
                break
        time.sleep(0.5)
        idle = screen.capture(box)
        hint = count(idle, (0, 698, 400, 720), white)
        if hint < 40:
            fail("the hint text's white pixels are missing at the bottom left (%d)" % hint)
        stray = count(idle, (0, 0, 1280, 690), coloured)
        if stray > 0:
            fail("%d coloured pixels in the empty room" % stray)

        # Left drag: a triangle around (640, 360) with its corner A at (700, 440): radius 100.
        centre, radius = (640, 360), 100
        bounds = (centre[0] - radius - 4, centre[1] - radius - 4, centre[0] + radius + 4, centre[1] + radius + 4)

        def outline_shown(img):
            inside = count(img, bounds, coloured)
            if inside < 100:
                fail("the drag outline is not drawn while the button is held (%d pixels)" % inside)

        drag(screen, box, 1, centre, (700, 440), outline_shown)
        time.sleep(0.25)
        early = screen.capture(box)
        time.sleep(2.5)
        late = screen.capture(box)
        for name, img in (("early", early), ("late", late)):
            outside = count(img, (0, 0, 1280, 690), coloured) - count(img, bounds, coloured)
            if outside > 0:
                fail("%d coloured pixels outside the triangle's bounds (%s)" % (outside, name))
        # Each division takes out the middle of every piece, so the coloured area shrinks while
        # the pieces multiply: the number of pieces is what grows.
        if count(late, bounds, coloured) < 2000:
            fail("the triangle's coloured pixels are missing (%d)" % count(late, bounds, coloured))
        grown = (edges(early, bounds, coloured), edges(late, bounds, coloured))
        if not grown[1] > 2 * grown[0]:
            fail("the triangle's pieces do not multiply: %d then %d edge crossings" % grown)

        # Right drag: a square around (300, 300) with its corner A at (360, 380).
        time.sleep(1)
        centre = (300, 300)
        bounds = (centre[0] - radius - 4, centre[1] - radius - 4, centre[0] + radius + 4, centre[1] + radius + 4)
        drag(screen, box, 3, centre, (360, 380), outline_shown)
        time.sleep(0.25)
        early = screen.capture(box)
        time.sleep(2.5)
        late = screen.capture(box)
        if count(late, bounds, coloured) < 2000:
            fail("the square's coloured pixels are missing (%d)" % count(late, bounds, coloured))
        grown = (edges(early, bounds, coloured), edges(late, bounds, coloured))
        if not grown[1] > 2 * grown[0]:
            fail("the square's pieces do not multiply: %d then %d edge crossings" % grown)
        if game.poll() is not None:
            fail("the runner ended during the run")
        print("ok")
    finally:
        if game and game.poll() is None:
            game.terminate()
            try:
                game.wait(timeout=10)
            except subprocess.TimeoutExpired:
                game.kill()
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
