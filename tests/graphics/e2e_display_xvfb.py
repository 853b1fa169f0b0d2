#!/usr/bin/python3
"""Full screen, Alt+Enter, focus and the display queries, seen from outside: the real runner on
fixture games in a real X server without a window manager (Xvfb 1920 x 1080 x 24), keys and
focus from xdotool, window geometry from xwininfo, pictures from ImageMagick's import.

usage: e2e_display_xvfb.py RUNGAME MKGAME CALLBUILTIN

The fixture game counts its steps in its window caption, draws a red rectangle at room
(100, 100)-(300, 200) and goes full screen on F, back to a window on W.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

RUNGAME, MKGAME, CALLBUILTIN = (os.path.abspath(p) for p in sys.argv[1:4])
SCREEN = (1920, 1080)


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def free_display():
    for n in range(120, 250):
        if not os.path.exists("/tmp/.X%d-lock" % n) and not os.path.exists("/tmp/.X11-unix/X%d" % n):
            return n
    fail("no free X display number")


def wait_for(what, test, seconds=60, step=0.1):
    """Polls until test() gives a true value (returned); the machine may be loaded."""
    deadline = time.time() + seconds
    while True:
        value = test()
        if value:
            return value
        if time.time() > deadline:
            fail("timed out waiting for " + what)
        time.sleep(step)


def push(value):
    return "push.d %r\nconv.d.v\n" % float(value)


def call(name, *args):
    # Arguments go on the stack last first.
    return "".join(push(a) for a in reversed(args)) + "call.i %s %d\npopz.v\n" % (name, len(args))


def on_key(key, name, arg, label):
    return (push(ord(key)) + "call.i keyboard_check_pressed 1\nconv.v.b\nbf %s\n" % label + call(name, arg) +
            "%s:\n" % label)


STEP = ("push.v self.x\n" + push(1) + "add.v.v\npop.v.v self.x\n"
        "push.v self.x\ncall.i string 1\ncall.i window_set_caption 1\npopz.v\n" +
        on_key("F", "window_set_fullscreen", 1, "nof") + on_key("W", "window_set_fullscreen", 0, "now"))
DRAW = call("draw_set_colour", 255) + call("draw_rectangle", 100, 100, 300, 200, 0)


def make_game(workdir, name, width, height, alt_enter, freeze):
    desc = {
        "header": {"name": name, "display_name": name, "first_instance_id": 100002, "window_width": width,
                   "window_height": height, "info_flags": 0x10 | 0x20},  # keep aspect, show cursor
        "options": {"alt_enter": alt_enter, "freeze": freeze},
        "objects": [{"name": "counter", "events": [{"type": 3, "number": 0, "asm": STEP},
                                                   {"type": 8, "number": 0, "asm": DRAW}]}],
        "rooms": [{"name": "r", "width": width, "height": height, "speed": 30,
                   "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}],
    }
    src = os.path.join(workdir, name + ".json")
    out = os.path.join(workdir, name + ".win")
    with open(src, "w") as f:
        json.dump(desc, f)
    subprocess.run([MKGAME, src, out], check=True, timeout=60)
    return out


class X:
    def __init__(self, display, workdir):
        self.env = dict(os.environ, DISPLAY=":%d" % display, ALSOFT_DRIVERS="null", SDL_VIDEODRIVER="x11")
        self.workdir = workdir
        self.shots = 0

    def run(self, *args):
        return subprocess.run(list(args), env=self.env, capture_output=True, text=True, timeout=30).stdout

    def geometry(self, window):
        info = {}
        for line in self.run("xwininfo", "-id", window).splitlines():
            if ":" in line:
                key, _, value = line.strip().partition(":")
                info[key.strip()] = value.strip()
        try:
            return (int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"]), int(info["Width"]),
                    int(info["Height"]))
        except KeyError:
            return None

    def screen(self):
        self.shots += 1
        path = os.path.join(self.workdir, "shot%d.png" % self.shots)
        subprocess.run(["import", "-window", "root", path], env=self.env, check=True, timeout=30)
        return Image.open(path).convert("RGB")


def red_box(img):
    """The bounding box of the red pixels (left, top, right, bottom exclusive), or None."""
    a = np.asarray(img).astype(int)
    mask = (a[:, :, 0] >= 200) & (a[:, :, 1] <= 60) & (a[:, :, 2] <= 60)
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return None
    return (int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1)


class Game:
    def __init__(self, x, path):
        self.x = x
        self.log = open(os.path.join(x.workdir, os.path.basename(path) + ".log"), "w")
        self.proc = subprocess.Popen([RUNGAME, "-game", path], cwd=x.workdir, env=x.env, stdout=self.log,
                                     stderr=subprocess.STDOUT)

        def found():
            if self.proc.poll() is not None:
                self.log.flush()
                tail = open(self.log.name).read()[-1500:]
                fail("the runner ended (status %d):\n%s" % (self.proc.returncode, tail))
            ids = x.run("xdotool", "search", "--pid", str(self.proc.pid)).split()
            return ids[0] if ids else None

        self.window = wait_for("the game's window", found)
        wait_for("the first steps", lambda: self.steps() > 2)
        self.focus()

    def steps(self):
        name = self.x.run("xdotool", "getwindowname", self.window).strip()
        try:
            return int(float(name))
        except ValueError:
            return 0

    def focus(self):
        self.x.run("xdotool", "windowfocus", "--sync", self.window)

    def key(self, keys):
        self.focus()
        self.x.run("xdotool", "key", keys)

    def frames(self, n):
        """Waits until the game has run n more steps (everything sent before has been seen)."""
        start = self.steps()
        wait_for("%d more steps" % n, lambda: self.steps() >= start + n)

    def geometry_is(self, size):
        return wait_for("a %dx%d window" % size, lambda: (g := self.x.geometry(self.window)) and g[2:] == size and g)

    def picture_shows(self, expected, what, in_window=False):
        """Polls screenshots until the red rectangle lies at the expected screen box (±1 pixel).
        With in_window the box is relative to the window's corner, read again with each shot: a window
        that leaves full screen can take its new size a moment before its new place."""
        last = [None, expected]

        def check():
            box = red_box(self.x.screen())
            want = expected
            if in_window:
                g = self.x.geometry(self.window)
                if not g:
                    return False
                want = (g[0] + expected[0], g[1] + expected[1], g[0] + expected[2], g[1] + expected[3])
            last[:] = [box, want]
            return box and all(abs(a - b) <= 1 for a, b in zip(box, want))

        deadline = time.time() + 60
        while not check():
            if time.time() > deadline:
                fail("%s: the red rectangle is at %s, not %s" % (what, last[0], last[1]))
            time.sleep(0.2)

    def end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        self.log.close()


def check_fullscreen_switches(x, workdir):
    """16:9 game, Alt+Enter allowed, freeze when inactive."""
    game = Game(x, make_game(workdir, "wide", 1280, 720, alt_enter=1, freeze=1))
    try:
        game.geometry_is((1280, 720))
        game.picture_shows((100, 100, 300, 200), "windowed", in_window=True)
        for enter, leave in (("f", "w"), ("alt+Return", "alt+Return")):
            game.key(enter)
            g = game.geometry_is(SCREEN)
            if g[:2] != (0, 0):
                fail("the full-screen window is at %s" % (g[:2],))
            # Scaled by 1.5 both ways: the aspect ratio is kept and the picture fills the screen.
            game.picture_shows((150, 150, 450, 300), "full screen by " + enter)
            game.key(leave)
            game.geometry_is((1280, 720))
            game.picture_shows((100, 100, 300, 200), "back in a window by " + leave, in_window=True)

        # Focus elsewhere: the freeze option stops the steps until the focus comes back.
        root = x.run("xdotool", "search", "--maxdepth", "0", "--name", "").split()
        root = root[0] if root else x.run("xwininfo", "-root").split("Window id: ")[1].split()[0]
        x.run("xdotool", "windowfocus", "--sync", root)
        time.sleep(1.0)
        before = game.steps()
        time.sleep(1.5)
        if game.steps() != before:
            fail("the steps went on without the focus (%d, then %d)" % (before, game.steps()))
        game.focus()
        game.frames(5)
    finally:
        game.end()


def check_letterbox_and_refusals(x, workdir):
    """4:3 game, Alt+Enter not allowed, no freeze."""
    game = Game(x, make_game(workdir, "narrow", 960, 720, alt_enter=0, freeze=0))
    try:
        g = game.geometry_is((960, 720))
        game.key("alt+Return")
        game.frames(15)
        if x.geometry(game.window)[2:] != (960, 720):
            fail("Alt+Enter switched a game that does not allow it")
        # window_set_fullscreen still works: 960 x 720 scaled by 1.5 is 1440 x 1080, centred.
        game.key("f")
        game.geometry_is(SCREEN)
        game.picture_shows((240 + 150, 150, 240 + 450, 300), "letter-boxed full screen")
        shot = x.screen()
        bars = sum(1 for yy in range(0, 1080, 8) for xx in list(range(0, 238, 8)) + list(range(1682, 1920, 8))
                   if max(shot.getpixel((xx, yy))) > 16)
        if bars:
            fail("%d lit pixels in the bars beside the picture" % bars)
        game.key("w")
        game.geometry_is((960, 720))
        # Without the freeze option the game steps on while another window has the focus.
        x.run("xdotool", "windowfocus", "--sync", x.run("xwininfo", "-root").split("Window id: ")[1].split()[0])
        game.frames(10)
    finally:
        game.end()


def mouse(x):
    where = dict(part.split(":") for part in x.run("xdotool", "getmouselocation").split() if ":" in part)
    return int(where["x"]), int(where["y"])


def check_display_queries(x):
    mx, my = mouse(x)
    lines = [["display_get_width"], ["display_get_height"], ["display_get_colordepth"], ["display_get_frequency"],
             ["display_get_orientation"], ["display_test_all", 1920, 1080, 0, 0], ["display_test_all", 1920, 0, 0, 32],
             ["display_test_all", 1024, 768, 0, 0], ["display_test_all", 0, 0, 0, 16], ["display_set_size", 1024, 768],
             ["display_set_size", 1920, 1080], ["display_set_all", 1920, 1080, 0, 32], ["display_mouse_get_x"],
             ["display_mouse_get_y"], ["display_mouse_set", 123, 234]]
    expected = ["1920", "1080", "32", "-1", "0", "1", "1", "0", "0", "0", "1", "1", str(mx), str(my), "undefined"]
    out = subprocess.run([CALLBUILTIN, "--batch"], input="".join(json.dumps(l) + "\n" for l in lines), env=x.env,
                         capture_output=True, text=True, timeout=60).stdout.split("\n")
    for line, want, got in zip(lines, expected, out):
        if got != want:
            fail("%s gave %r, not %r" % (line, got, want))


def main():
    for tool in ("Xvfb", "xdotool", "xwininfo", "import"):
        if not shutil.which(tool):
            fail("%s is not installed (setup.sh installs it)" % tool)
    workdir = tempfile.mkdtemp(prefix="display_e2e_")
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", ":%d" % display, "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("the X server", lambda: os.path.exists("/tmp/.X11-unix/X%d" % display), seconds=30)
        x = X(display, workdir)
        wait_for("the X server to answer", lambda: "Width" in x.run("xwininfo", "-root"), seconds=30)
        check_display_queries(x)
        check_fullscreen_switches(x, workdir)
        check_letterbox_and_refusals(x, workdir)
        print("ok")
    finally:
        xvfb.terminate()
        xvfb.wait(timeout=10)
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
