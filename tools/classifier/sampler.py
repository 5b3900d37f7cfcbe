"""A plain sample player: each note the sample whose range holds it, read at its pitch by linear
interpolation, looped while the note is held, a 4 ms attack and a short release, and no other envelope or
filter. It plays the packaged patch-file set for validation (freepats.py) and, for training, the samples of
a soundfont read straight from its file, the way a small sample player without envelopes sounds.

A sample is a dict: audio (float), rate, low, high and root (frequencies in thousandths of a hertz), loop,
ls and le (the loop's first and end frame).
"""

import struct

import numpy as np

RATE = 44100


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


def render_segments(segs, melodic, drums, load):
    """segs as render.pattern_segments makes them; melodic maps a program and drums a drum note to a key
    that load turns into that instrument's samples (an empty list for none)."""
    cache = {}
    clips = []
    for label, ch, program, notes, seconds, tempo in segs:
        out = np.zeros(int((seconds + 0.8) * RATE))
        for on, dur, pitch, vel in notes:
            key = drums.get(pitch) if ch == 9 else melodic.get(program)
            if key is None:
                continue
            if key not in cache:
                cache[key] = load(key)
            if not cache[key]:
                continue
            v = play(cache[key], pitch, dur, ch == 9) * (vel / 127.0) ** 2
            i = int(on * RATE)
            if i < len(out):
                v = v[: len(out) - i]
                out[i:i + len(v)] += v
        if np.sqrt(np.mean(out ** 2)) > 1e-4:
            clips.append((out.astype(np.float32), label, tempo))
    return clips


# Generators of a soundfont zone that the player reads.
_KEY_RANGE, _VEL_RANGE, _INSTRUMENT, _SAMPLE, _COARSE, _FINE, _MODES, _ROOT = 43, 44, 41, 53, 51, 52, 54, 58
_OFFSETS = (0, 1, 2, 3, 4, 12, 45, 50)  # start, end, loop start, loop end; their coarse parts in 32768 frames


def _mhz(key):
    return 440000.0 * 2 ** ((key - 69) / 12)


class SoundFont:
    """The presets of an uncompressed soundfont file, as sample lists for the player."""

    def __init__(self, path):
        raw = open(path, "rb").read()
        if raw[:4] != b"RIFF" or raw[8:12] != b"sfbk":
            raise ValueError(f"{path}: not a soundfont")
        self.chunks = {}
        self._walk(raw, 12, len(raw))
        pcm = self.chunks[b"smpl"]
        self.pcm = np.frombuffer(pcm[: len(pcm) // 2 * 2], dtype="<i2")
        self.presets = {}
        phdr = self._records(b"phdr", 38)
        for i in range(len(phdr) - 1):  # the last record only ends the list
            program, bank, first = struct.unpack("<HHH", phdr[i][20:26])
            self.presets[(bank, program)] = (first, struct.unpack("<H", phdr[i + 1][24:26])[0])

    def _walk(self, raw, pos, end):
        while pos + 8 <= end:
            tag, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
            if tag == b"LIST":
                self._walk(raw, pos + 12, pos + 8 + size)
            else:
                self.chunks[tag] = raw[pos + 8:pos + 8 + size]
            pos += 8 + size + (size & 1)

    def _records(self, tag, size):
        data = self.chunks[tag]
        return [data[i:i + size] for i in range(0, len(data) - size + 1, size)]

    def _zones(self, bags, gens, first, end):
        """The generator lists of zones first..end-1, each merged over its list's global zone."""
        zones = []
        for b in range(first, end):
            g0, g1 = struct.unpack("<H", bags[b][:2])[0], struct.unpack("<H", bags[b + 1][:2])[0]
            zone = {}
            for g in gens[g0:g1]:
                op = struct.unpack("<H", g[:2])[0]
                zone[op] = (g[2], g[3]) if op in (_KEY_RANGE, _VEL_RANGE) else struct.unpack("<h", g[2:4])[0]
            zones.append(zone)
        if zones and _INSTRUMENT not in zones[0] and _SAMPLE not in zones[0]:
            base = zones.pop(0)
            zones = [{**base, **z} for z in zones]
        return zones

    def samples(self, bank, program, keys=None):
        """The samples of one preset at full velocity, each with its key range (or only those that hold one
        of keys), for play."""
        if (bank, program) not in self.presets:
            return []
        pbag, pgen = self._records(b"pbag", 4), self._records(b"pgen", 4)
        ibag, igen = self._records(b"ibag", 4), self._records(b"igen", 4)
        inst, shdr = self._records(b"inst", 22), self._records(b"shdr", 46)
        out = []
        for pz in self._zones(pbag, pgen, *self.presets[(bank, program)]):
            if _INSTRUMENT not in pz:
                continue
            i = pz[_INSTRUMENT] & 0xFFFF
            first, end = struct.unpack("<H", inst[i][20:22])[0], struct.unpack("<H", inst[i + 1][20:22])[0]
            plo, phi = pz.get(_KEY_RANGE, (0, 127))
            for z in self._zones(ibag, igen, first, end):
                vlo, vhi = z.get(_VEL_RANGE, (0, 127))
                if _SAMPLE not in z or not vlo <= 100 <= vhi:
                    continue
                lo, hi = z.get(_KEY_RANGE, (0, 127))
                lo, hi = max(lo, plo), min(hi, phi)
                if lo > hi or (keys is not None and not any(lo <= k <= hi for k in keys)):
                    continue
                s = self._sample(shdr[z[_SAMPLE] & 0xFFFF], z, pz, lo, hi)
                if s is not None:
                    out.append(s)
        return out

    def _sample(self, header, z, pz, lo, hi):
        start, end, ls, le, rate = struct.unpack("<IIIII", header[20:40])
        original, correction = header[40], struct.unpack("<b", header[41:42])[0]
        kind = struct.unpack("<H", header[44:46])[0]
        if kind & 0x8000 or rate <= 0:  # samples in ROM are not in the file
            return None
        off = [z.get(g, 0) for g in _OFFSETS]
        start += off[0] + 32768 * off[4]
        end += off[1] + 32768 * off[6]
        ls += off[2] + 32768 * off[5]
        le += off[3] + 32768 * off[7]
        if not 0 <= start < end <= len(self.pcm):
            return None
        root = z.get(_ROOT, -1)
        root = original if not 0 <= root <= 127 else root
        cents = 100 * (z.get(_COARSE, 0) + pz.get(_COARSE, 0)) + z.get(_FINE, 0) + pz.get(_FINE, 0) + correction
        return dict(audio=self.pcm[start:end].astype(np.float32) / 32768.0, rate=rate,
                    low=_mhz(lo - 0.5), high=_mhz(hi + 0.5), root=_mhz(root - cents / 100.0),
                    loop=z.get(_MODES, 0) & 1 == 1, ls=ls - start, le=le - start)


def render_soundfont(path, segs):
    """Plays segments on a soundfont's own samples (drum segments on the kit their program names, or the
    first kit)."""
    sf = SoundFont(path)
    melodic = {p: (0, p) for bank, p in sf.presets if bank == 0}
    loaded = {}

    def load(key):
        if key not in loaded:
            bank, program, note = key if len(key) == 3 else (*key, None)
            loaded[key] = sf.samples(bank, program, None if note is None else (note,))
        return loaded[key]

    clips = []
    for seg in segs:
        kit = seg[2] if (128, seg[2]) in sf.presets else 0
        drums = {note: (128, kit, note) for note in range(128)} if seg[1] == 9 else {}
        clips += render_segments([seg], melodic, drums, load)
    return clips
