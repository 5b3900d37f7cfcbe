"""A small sampler for the packaged patch-file instrument set, used only to render validation loops."""

import os
import struct

import numpy as np

import render
from patterns import BASS, DRUMS, OTHER

RATE = 44100
ROOT = render.FREEPATS
CFG = "/etc/timidity/freepats.cfg"


def _read_cfg():
    melodic, drums, section = {}, {}, None
    for line in open(CFG, encoding="utf-8", errors="replace"):
        words = line.split("#")[0].split()
        if not words:
            continue
        if words[0] in ("bank", "drumset"):
            section = (words[0], int(words[1]))
        elif words[0].isdigit() and section in (("bank", 0), ("drumset", 0)):
            path = os.path.join(ROOT, words[1] if words[1].endswith(".pat") else words[1] + ".pat")
            if os.path.exists(path):
                (melodic if section[0] == "bank" else drums)[int(words[0])] = path
    return melodic, drums


def load_patch(path):
    raw = open(path, "rb").read()
    if not raw.startswith(b"GF1PATCH"):
        return []
    pos = 239
    count = raw[198]  # samples in the first layer
    samples = []
    for _ in range(count):
        h = raw[pos:pos + 96]
        length, loop_start, loop_end = struct.unpack("<III", h[8:20])
        rate = struct.unpack("<H", h[20:22])[0]
        low, high, root = struct.unpack("<III", h[22:34])
        modes = h[55]
        data = raw[pos + 96:pos + 96 + length]
        pos += 96 + length
        if modes & 1:
            a = np.frombuffer(data[: len(data) // 2 * 2], dtype="<u2" if modes & 2 else "<i2").astype(np.float32)
            a = (a - 32768.0 if modes & 2 else a) / 32768.0
            loop_start, loop_end = loop_start // 2, loop_end // 2
        else:
            a = np.frombuffer(data, dtype=np.uint8 if modes & 2 else np.int8).astype(np.float32)
            a = (a - 128.0 if modes & 2 else a) / 128.0
        samples.append(dict(audio=a, rate=rate, low=low, high=high, root=root, loop=bool(modes & 4),
                            ls=loop_start, le=loop_end))
    return samples


def _pick(samples, mhz):
    inside = [s for s in samples if s["low"] <= mhz <= s["high"]]
    return min(inside or samples, key=lambda s: abs(np.log((s["root"] + 1) / (mhz + 1))))


def play(samples, pitch, dur, drum):
    mhz = 440000.0 * 2 ** ((pitch - 69) / 12)
    s = _pick(samples, mhz)
    ratio = s["rate"] / RATE * (1.0 if drum else mhz / max(1, s["root"]))
    a = s["audio"]
    release = 0.25
    length = len(a) / ratio if (drum or not s["loop"]) else (dur + release) * RATE
    n = int(min(length, (dur + release) * RATE if not drum else 3 * RATE))
    pos = np.arange(n) * ratio
    if s["loop"] and not drum and s["le"] > s["ls"] + 1:
        over = pos >= s["le"]
        pos[over] = s["ls"] + (pos[over] - s["ls"]) % (s["le"] - s["ls"])
    pos = np.minimum(pos, len(a) - 1)
    v = np.interp(pos, np.arange(len(a)), a)
    if not drum:
        t = np.arange(n) / RATE
        v *= np.where(t > dur, np.exp(-(t - dur) / (release / 4)), 1.0) * np.minimum(1, t / 0.004)
    return v


def render_segments(segs, melodic, drums):
    cache = {}
    clips = []
    for label, ch, program, notes, seconds, tempo in segs:
        out = np.zeros(int((seconds + 0.8) * RATE))
        for on, dur, pitch, vel in notes:
            path = drums.get(pitch) if ch == 9 else melodic.get(program)
            if path is None:
                continue
            if path not in cache:
                cache[path] = load_patch(path)
            if not cache[path]:
                continue
            v = play(cache[path], pitch, dur, ch == 9) * (vel / 127.0) ** 2
            i = int(on * RATE)
            if i < len(out):
                v = v[: len(out) - i]
                out[i:i + len(v)] += v
        if np.sqrt(np.mean(out ** 2)) > 1e-4:
            clips.append((out.astype(np.float32), label, tempo))
    return clips


def render_validation(seed):
    rng = np.random.default_rng(seed)
    melodic, drums = _read_cfg()
    basses = [p for p in range(32, 40) if p in melodic]
    others = [p for p in render.OTHER_PROGRAMS if p in melodic]
    segs = render.pattern_segments(rng, 250, DRUMS)
    segs += [(l, c, int(rng.choice(basses)), n, s, t) for (l, c, _, n, s, t) in render.pattern_segments(rng, 250, BASS)]
    segs += render.pattern_segments(rng, 300, OTHER, programs=others)
    segs += render.song_segments(rng, render.SONG_MIDI, per_channel=1)
    return render_segments(segs, melodic, drums)
