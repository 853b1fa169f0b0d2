#!/usr/bin/python3
"""The runner's sound start-up seen from outside, one case per run.

usage: e2e_runner_audio.py RUNNER CASE
  null      OpenAL Soft's null driver: the device opens and the sound tick runs once per frame
  nodevice  a driver list that opens nothing: one console line, then the same run
  noaudio   "-noaudio": no device is opened (the wave driver writes no file)
  fewsources  a library that makes only 100 sources: one message, and the game runs on
  wave      the wave driver: the demo's output file covers the whole run
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

import numpy as np

RUNNER = os.path.realpath(sys.argv[1])
CASE = sys.argv[2]
NO_DEVICE_LINE = "Sound: no audio device could be opened, the game runs without sound\n"


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def run(work, drivers, args, seconds=2.0, conf=None):
    """Runs the runner headless until its main loop has run `seconds`, then ends it with SIGTERM.
    Returns (stderr text, exit code, seconds from launch to exit)."""
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS=drivers)
    env.pop("ALSOFT_CONF", None)
    if conf:
        env["ALSOFT_CONF"] = conf
    log_path = os.path.join(work, "stderr-%s.txt" % drivers)
    launched = time.monotonic()
    with open(log_path, "w") as log:
        p = subprocess.Popen([RUNNER, "-headless"] + args, cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=log)
        deadline = time.monotonic() + 30
        while "Entering main loop." not in open(log_path).read():
            if p.poll() is not None:
                fail("the runner ended before its main loop (status %d)" % p.returncode)
            if time.monotonic() > deadline:
                p.kill()
                fail("the main loop never started")
            time.sleep(0.05)
        time.sleep(seconds)
        p.send_signal(signal.SIGTERM)
        code = p.wait(timeout=30)
    return open(log_path).read(), code, time.monotonic() - launched


def profile_calls(path):
    """CALLS/FRAME of each section of a profile report."""
    calls = {}
    for line in open(path):
        if line.startswith("["):
            fields = line.split()
            calls[fields[0]] = float(fields[-1])
    return calls


def start_of_run(text):
    """The trace up to the main loop, addresses left out: what every run of the demo prints."""
    return re.sub(r"0x[0-9a-f]+", "0x?", text[: text.index("Entering main loop.")])


with tempfile.TemporaryDirectory() as work:
    if CASE == "null":
        out, code, _ = run(work, "null", ["-profiledump", os.path.join(work, "profile.txt"), "1"])
        if code != 0:
            fail("exit status %d" % code)
        if NO_DEVICE_LINE in out:
            fail("the null driver's device did not open")
        calls = profile_calls(os.path.join(work, "profile.txt"))
        if "[SoundTick]" not in calls or calls["[SoundTick]"] != calls["[DoAStep]"]:
            fail("the sound tick does not run once per frame: %s" % calls)
    elif CASE == "nodevice":
        silent, code, _ = run(work, "nosuchdriver", ["-profiledump", os.path.join(work, "profile.txt"), "1"])
        if code != 0:
            fail("exit status %d" % code)
        if silent.count(NO_DEVICE_LINE) != 1:
            fail("the no-device line is printed %d times" % silent.count(NO_DEVICE_LINE))
        # Everything else up to the main loop is what a run with a device prints.
        with_device, _, _ = run(work, "null", [], seconds=0.2)
        if start_of_run(silent).replace(NO_DEVICE_LINE, "") != start_of_run(with_device):
            fail("the silent run's start differs from a run with a device")
        if "[SoundTick]" in profile_calls(os.path.join(work, "profile.txt")):
            fail("the silent run ticks the sound system")
    elif CASE == "fewsources":
        conf = os.path.join(work, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[general]\nsources=100\n")
        out, code, _ = run(work, "null", ["-profiledump", os.path.join(work, "profile.txt"), "1"], conf=conf)
        if code != 0:
            fail("exit status %d" % code)
        if len(re.findall(r"Error creating audio sources \d+\n", out)) != 1:
            fail("expected one message about the sources the library would not make")
        calls = profile_calls(os.path.join(work, "profile.txt"))
        if calls.get("[SoundTick]") != calls["[DoAStep]"]:
            fail("the sound tick does not run once per frame: %s" % calls)
    elif CASE in ("noaudio", "wave"):
        wav = os.path.join(work, "out.wav")
        conf = os.path.join(work, "alsoft.conf")
        with open(conf, "w") as f:
            f.write("[wave]\nfile=%s\n" % wav)
        args = ["-noaudio"] if CASE == "noaudio" else []
        out, code, elapsed = run(work, "wave", args, conf=conf)
        if code != 0:
            fail("exit status %d" % code)
        if NO_DEVICE_LINE in out:
            fail("the silent-run line was printed")
        if CASE == "noaudio":
            if os.path.exists(wav):
                fail("-noaudio opened the sound device")
            print("ok")
            sys.exit(0)
        data = open(wav, "rb").read()
        if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
            fail("not a RIFF WAVE file")
        chunks, at = {}, 12
        while at + 8 <= len(data):
            size = int.from_bytes(data[at + 4 : at + 8], "little")
            chunks[data[at : at + 4]] = data[at + 8 : at + 8 + size]
            at += 8 + size + (size & 1)
        fmt = np.frombuffer(chunks[b"fmt "][:16], dtype="<u2,<u2,<u4,<u4,<u2,<u2")[0]
        tag, channels, rate, _, _, bits = (int(v) for v in fmt)
        subformat = chunks[b"fmt "][24:28]
        # WAVE_FORMAT_EXTENSIBLE holding IEEE floats (sub-format 3).
        if tag != 0xFFFE or bits != 32 or subformat != b"\x03\x00\x00\x00":
            fail("unexpected format %x, %d bits, sub-format %s" % (tag, bits, subformat.hex()))
        samples = np.frombuffer(chunks[b"data"], dtype="<f4").reshape(-1, channels)
        seconds = samples.shape[0] / rate
        # The device is open from the prepare step, before the main loop, to the end of the run
        # (the driver renders by the clock; the last few milliseconds before the close may be
        # lost on a loaded machine).
        if not (1.8 <= seconds <= elapsed):
            fail("the file holds %.2f s of a %.2f s run" % (seconds, elapsed))
        if not np.all(np.isfinite(samples)) or np.abs(samples).max() != 0.0:
            fail("the demo, which plays no sound, wrote sound")
    else:
        fail("unknown case " + CASE)
print("ok")
