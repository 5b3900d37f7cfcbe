"""The packaged patch-file instrument set, read for the plain sample player: used only to render validation loops."""

import os
import struct

import numpy as np

import render
import sampler
from patterns import BASS, DRUMS, OTHER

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


def render_validation(seed):
    rng = np.random.default_rng(seed)
    melodic, drums = _read_cfg()
    basses = [p for p in range(32, 40) if p in melodic]
    others = [p for p in render.OTHER_PROGRAMS if p in melodic]
    segs = render.pattern_segments(rng, 250, DRUMS)
    segs += [(l, c, int(rng.choice(basses)), n, s, t) for (l, c, _, n, s, t) in render.pattern_segments(rng, 250, BASS)]
    segs += render.pattern_segments(rng, 300, OTHER, programs=others)
    segs += render.song_segments(rng, render.SONG_MIDI, per_channel=1)
    return sampler.render_segments(segs, melodic, drums, load_patch)
