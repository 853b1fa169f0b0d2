#!/usr/bin/python3
"""End to end: rungame runs a game made by mkgame that plays a WAV (440 Hz), then an Ogg stream
(660 Hz), then a play queue (880 Hz), and ends itself; OpenAL Soft's wave driver writes what
was heard. The tones must be there, in that order. With "-noaudio" the run ends the same way.

usage: e2e_sound_game.py MKGAME RUNGAME
"""
import json
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np

MKGAME, RUNGAME = (os.path.realpath(p) for p in sys.argv[1:3])
RATE = 44100


def fail(text):
    print("FAIL: " + text)
    sys.exit(1)


def tone(hz, seconds):
    t = np.arange(int(RATE * seconds)) / RATE
    return (0.5 * 32767 * np.sin(2 * np.pi * hz * t)).astype("<i2")


def call(name, *args):
    code = ""
    for a in reversed(args):
        code += ('push.s "%s"\nconv.s.v\n' % a) if isinstance(a, str) else ("push.d %s\nconv.d.v\n" % a)
    return code + "call.i %s %d\npopz.v\n" % (name, len(args))


def at_step(step, body, label):
    return ("push.v builtin.score\npush.d %d\nconv.d.v\nset.v.v eq\nbf %s\n" % (step, label)) + body + label + ":\n"


STEP = ("push.v builtin.score\npush.d 1\nconv.d.v\nadd.v.v\npop.v.v builtin.score\n"
        + at_step(1, call("audio_play_sound", 0, 1, 0), "wav")
        + at_step(31, call("audio_create_stream", "tone.ogg") + call("audio_play_sound", 300000, 1, 0), "ogg")
        + at_step(61, call("buffer_load", "tone.raw") + call("audio_create_play_queue", 4, RATE, 0)
                  + call("audio_queue_sound", 200000, 0, 0, 0) + call("audio_play_sound", 200000, 1, 0), "queue")
        + at_step(91, "call.i game_end 0\npopz.v\n", "end"))


def dominant(samples, start, seconds):
    w = samples[int(start * RATE):int((start + seconds) * RATE)]
    if len(w) == 0 or np.sqrt(np.mean(w * w)) < 0.05:
        return 0
    f = np.abs(np.fft.rfft(w * np.hanning(len(w))))
    return int(round(np.argmax(f) * RATE / len(w) / 10) * 10)


with tempfile.TemporaryDirectory() as work:
    with wave.open(os.path.join(work, "wav.wav"), "wb") as w:
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(RATE), w.writeframes(tone(440, 0.5).tobytes())
    with wave.open(os.path.join(work, "ogg.wav"), "wb") as w:
        w.setnchannels(1), w.setsampwidth(2), w.setframerate(RATE), w.writeframes(tone(660, 0.5).tobytes())
    subprocess.run(["oggenc", "-Q", "-o", os.path.join(work, "tone.ogg"), os.path.join(work, "ogg.wav")], check=True)
    tone(880, 0.5).tofile(os.path.join(work, "tone.raw"))
    desc = {"header": {"name": "SoundGame", "first_instance_id": 100002},
            "options": {"new_audio": True},
            "sounds": [{"name": "snd_wav", "kind": 101, "audio": 0}],
            "audio": [{"file": os.path.join(work, "wav.wav")}],
            "objects": [{"name": "player", "events": [{"type": 3, "number": 0, "asm": STEP}]}],
            "rooms": [{"name": "only", "speed": 30, "instances": [{"x": 1, "y": 1, "object": 0, "id": 100001}]}]}
    with open(os.path.join(work, "game.json"), "w") as f:
        json.dump(desc, f)
    subprocess.run([MKGAME, os.path.join(work, "game.json"), os.path.join(work, "game.win")], check=True)
    wav = os.path.join(work, "out.wav")
    with open(os.path.join(work, "alsoft.conf"), "w") as f:
        f.write("[wave]\nfile=%s\n" % wav)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", ALSOFT_DRIVERS="wave",
               ALSOFT_CONF=os.path.join(work, "alsoft.conf"), XDG_DATA_HOME=work)
    for args in (["-noaudio"], []):
        r = subprocess.run([RUNGAME, "-headless", "-game", "game.win"] + args, cwd=work, env=env, timeout=60,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if r.returncode != 0:
            fail("%s: exit status %d\n%s" % (args, r.returncode, r.stderr[-2000:]))
        if args and os.path.exists(wav):
            fail("-noaudio opened the sound device")
    data = open(wav, "rb").read()
    chunks, at = {}, 12
    while at + 8 <= len(data):
        size = int.from_bytes(data[at + 4:at + 8], "little")
        chunks[data[at:at + 4]] = data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    channels = int.from_bytes(chunks[b"fmt "][2:4], "little")
    rate = int.from_bytes(chunks[b"fmt "][4:8], "little")
    if rate != RATE:
        fail("the device runs at %d Hz" % rate)
    samples = np.frombuffer(chunks[b"data"], dtype="<f4").reshape(-1, channels).sum(axis=1)
    heard = []
    for i in range(int(len(samples) / RATE / 0.1)):
        hz = dominant(samples, i * 0.1, 0.1)
        # A window that a tone starts or ends in is 10 Hz off at this resolution: the same tone.
        if hz and (not heard or abs(heard[-1] - hz) > 20):
            heard.append(hz)
    if len(heard) != 3 or any(abs(a - b) > 20 for a, b in zip(heard, [440, 660, 880])):
        fail("heard %s" % heard)
print("ok")
