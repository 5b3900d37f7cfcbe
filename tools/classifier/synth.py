"""Our own instruments for the training set: analogue-style basses, keys, pads and drum machines."""

import numpy as np
from scipy.signal import lfilter

from patterns import DRUMS, BASS, OTHER, bass_loop, drum_loop, other_loop

RATE = 44100


def _hz(pitch):
    return 440.0 * 2.0 ** ((pitch - 69) / 12.0)


def _osc(rng, kind, f, n, detune=0.0):
    t = np.arange(n) / RATE
    phase = (f * (1 + detune) * t + rng.random()) % 1.0
    if kind == "saw":
        return 2 * phase - 1
    if kind == "square":
        return np.where(phase < 0.5, 1.0, -1.0)
    if kind == "pulse":
        return np.where(phase < 0.25, 1.0, -0.33)
    if kind == "tri":
        return 4 * np.abs(phase - 0.5) - 1
    return np.sin(2 * np.pi * phase)


def _lowpass(x, cutoff, q, block=64):
    """A resonant low-pass whose cutoff may move (an array), updated every `block` samples."""
    cutoff = np.broadcast_to(np.asarray(cutoff, dtype=np.float64), x.shape)
    out = np.empty_like(x)
    zi = np.zeros(2)
    for i in range(0, len(x), block):
        w = 2 * np.pi * min(max(cutoff[i], 20.0), RATE * 0.45) / RATE
        alpha = np.sin(w) / (2 * q)
        c = np.cos(w)
        b = np.array([(1 - c) / 2, 1 - c, (1 - c) / 2])
        a = np.array([1 + alpha, -2 * c, 1 - alpha])
        out[i:i + block], zi = lfilter(b / a[0], a / a[0], x[i:i + block], zi=zi)
    return out


def _env(n, attack, decay, sustain, release_at, release):
    t = np.arange(n) / RATE
    e = np.where(t < attack, t / max(attack, 1e-4),
                 sustain + (1 - sustain) * np.exp(-(t - attack) / max(decay, 1e-3)))
    rel = t > release_at
    e[rel] *= np.exp(-(t[rel] - release_at) / max(release, 1e-3))
    return e


def _voice(rng, params, pitch, dur):
    n = int((dur + params["release"] * 4 + 0.02) * RATE)
    f = _hz(pitch)
    x = sum(_osc(rng, params["wave"], f, n, d) for d in params["detunes"]) / len(params["detunes"])
    if params["sub"]:
        x = x + params["sub"] * _osc(rng, "sine", f / 2, n)
    env = _env(n, params["attack"], params["decay"], params["sustain"], dur, params["release"])
    if params["cutoff"] is not None:
        fenv = _env(n, 0.002, params["fdecay"], 0.0, dur, params["release"])
        x = _lowpass(x, params["cutoff"] * (1 + params["famount"] * fenv), params["q"])
    return (x * env).astype(np.float32)


def _bass_params(rng):
    kind = rng.choice(["saw", "square", "pulse", "sine", "tri", "acid", "sub", "fm"])
    p = dict(wave="saw", detunes=[0.0], sub=0.0, attack=0.003, decay=rng.uniform(.1, .6),
             sustain=rng.uniform(.3, .9), release=rng.uniform(.02, .15), cutoff=rng.uniform(200, 1200),
             fdecay=rng.uniform(.05, .4), famount=rng.uniform(0, 4), q=rng.uniform(.7, 3))
    if kind in ("saw", "square", "pulse", "tri"):
        p["wave"] = kind
        p["sub"] = rng.choice([0.0, 0.5])
    elif kind == "acid":
        p.update(wave=rng.choice(["saw", "square"]), q=rng.uniform(5, 12), famount=rng.uniform(3, 8),
                 cutoff=rng.uniform(150, 500))
    elif kind in ("sine", "sub"):
        p.update(wave="sine", cutoff=None, sustain=rng.uniform(.6, 1.0))
    else:
        p.update(wave="fm", cutoff=None)
    return p


def _other_params(rng, kind=None):
    if kind is None:
        kind = rng.choice(["pad", "lead", "pluck", "organ", "keys", "strings"])
    p = dict(wave=rng.choice(["saw", "square", "tri"]), detunes=[0.0], sub=0.0, attack=0.005,
             decay=rng.uniform(.1, .8), sustain=rng.uniform(.2, .9), release=rng.uniform(.05, .5),
             cutoff=rng.uniform(1500, 8000), fdecay=rng.uniform(.1, 1), famount=rng.uniform(0, 2), q=rng.uniform(.7, 2))
    if kind in ("pad", "strings"):
        p.update(detunes=[-0.006, 0.0, 0.007], attack=rng.uniform(.1, .6), release=rng.uniform(.3, 1.2),
                 sustain=0.9)
    elif kind == "pluck":
        p.update(sustain=0.0, decay=rng.uniform(.08, .3), famount=rng.uniform(2, 6), cutoff=rng.uniform(600, 2500))
    elif kind == "organ":
        p.update(wave="organ", cutoff=None, sustain=1.0, attack=0.005)
    elif kind == "keys":
        p.update(wave="fm", cutoff=None, sustain=0.1, decay=rng.uniform(.3, 1.2))
    return p


def _render_notes(rng, params, notes, seconds):
    out = np.zeros(int((seconds + 1.5) * RATE), dtype=np.float32)
    for on, dur, pitch, vel in notes:
        if params["wave"] == "fm":
            n = int((dur + params["release"] * 4 + 0.02) * RATE)
            t = np.arange(n) / RATE
            f = _hz(pitch)
            index = rng.uniform(0.5, 3) * np.exp(-t / rng.uniform(.05, .5))
            v = np.sin(2 * np.pi * f * t + index * np.sin(2 * np.pi * f * rng.choice([1, 2, 3]) * t))
            v *= _env(n, 0.002, params["decay"], params["sustain"], dur, params["release"])
        elif params["wave"] == "organ":
            n = int((dur + 0.1) * RATE)
            t = np.arange(n) / RATE
            f = _hz(pitch)
            v = sum(a * np.sin(2 * np.pi * f * h * t) for h, a in ((0.5, .5), (1, 1), (2, .6), (3, .3), (4, .25)))
            v *= _env(n, 0.005, 1, 1, dur, 0.02)
        else:
            v = _voice(rng, params, pitch, dur)
        i = int(on * RATE)
        if i >= len(out):
            continue
        v = v[: len(out) - i]
        out[i:i + len(v)] += v * (vel / 127.0)
    return out


def _noise(rng, n):
    return rng.standard_normal(n)


def _drum_hit(rng, pitch, kit):
    if pitch in (35, 36):
        n = int(kit["kick_len"] * RATE)
        t = np.arange(n) / RATE
        f = kit["kick_f"] * (1 + kit["kick_sweep"] * np.exp(-t / 0.03))
        v = np.sin(2 * np.pi * np.cumsum(f) / RATE) * np.exp(-t / (kit["kick_len"] / 4))
        v += 0.3 * _noise(rng, n) * np.exp(-t / 0.004)
        return np.tanh(kit["kick_drive"] * v)
    if pitch in (38, 40, 37, 39):
        n = int(0.35 * RATE)
        t = np.arange(n) / RATE
        body = np.sin(2 * np.pi * kit["snare_f"] * t) * np.exp(-t / 0.04)
        noise = _noise(rng, n) * np.exp(-t / (0.015 if pitch == 39 else kit["snare_decay"]))
        if pitch == 39:  # clap: three quick bursts
            noise *= 1 + (np.sin(2 * np.pi * 90 * t) > 0.6) * (t < 0.03)
        return 0.5 * body * (pitch != 39) + 0.6 * noise
    if pitch in (42, 44, 46, 51, 53, 49, 57, 54, 69, 70, 82):
        long = pitch in (46, 49, 57, 51)
        n = int((0.8 if long else 0.12) * RATE)
        t = np.arange(n) / RATE
        metal = sum(np.sign(np.sin(2 * np.pi * f * t)) for f in kit["metal"]) / 6
        v = (0.5 * metal + _noise(rng, n)) * np.exp(-t / (0.25 if long else 0.03))
        return np.diff(v, prepend=0.0) * 0.8
    n = int(0.5 * RATE)  # toms, congas, wood and the rest: pitched, decaying bodies
    t = np.arange(n) / RATE
    f = kit["tom_f"] * 2 ** ((pitch - 45) / 12.0)
    return np.sin(2 * np.pi * f * t * (1 + 0.2 * np.exp(-t / 0.02))) * np.exp(-t / 0.12) + \
        0.1 * _noise(rng, n) * np.exp(-t / 0.01)


def _drum_kit(rng):
    return dict(kick_f=rng.uniform(40, 65), kick_sweep=rng.uniform(1, 6), kick_len=rng.uniform(.2, 1.2),
                kick_drive=rng.uniform(1, 4), snare_f=rng.uniform(160, 260), snare_decay=rng.uniform(.05, .2),
                metal=rng.uniform(300, 900, 6) * 1.0, tom_f=rng.uniform(90, 180))


def render_drums(rng, notes, seconds, hit=None):
    kit = _drum_kit(rng)
    cache = {}
    out = np.zeros(int((seconds + 1.5) * RATE), dtype=np.float32)
    for on, _, pitch, vel in notes:
        if pitch not in cache:
            cache[pitch] = (hit or (lambda p: _drum_hit(rng, p, kit)))(pitch)
        v = cache[pitch]
        if v is None:
            continue
        i = int(on * RATE)
        if i >= len(out):
            continue
        v = v[: len(out) - i]
        out[i:i + len(v)] += v.astype(np.float32) * (vel / 127.0)
    return out


def make(rng, label, tempo, seconds):
    if label == DRUMS:
        return render_drums(rng, drum_loop(rng, tempo, seconds), seconds)
    if label == BASS:
        return _render_notes(rng, _bass_params(rng), bass_loop(rng, tempo, seconds), seconds)
    return _render_notes(rng, _other_params(rng), other_loop(rng, tempo, seconds, 0), seconds)


def _drive(rng, x):
    g = rng.uniform(2, 10)
    return np.tanh(g * x / (np.abs(x).max() + 1e-9)) / np.tanh(g)


def make_low(rng, label, tempo, seconds):
    """The bass register from both sides: keys, organs, strings and pads playing bass lines and low chords
    ("other"), and basses beyond the plain ones, detuned, driven or an octave up ("bass")."""
    if label == OTHER:
        params = _other_params(rng, rng.choice(["organ", "keys", "keys", "strings", "pad"]))
        if rng.random() < 0.6:
            shift = int(rng.choice([0, 12, 12, 24]))
            notes = [(on, d, p + shift, v) for on, d, p, v in bass_loop(rng, tempo, seconds)]
        else:
            notes = [(on, d, p - 12, v) for on, d, p, v in other_loop(rng, tempo, seconds, 0)]
        return _render_notes(rng, params, notes, seconds)
    params = _bass_params(rng)
    if rng.random() < 0.35:
        params.update(wave="saw", detunes=[-0.008, 0.0, 0.009], cutoff=rng.uniform(250, 1500))
    shift = 12 if rng.random() < 0.25 else 0
    notes = [(on, d, p + shift, v) for on, d, p, v in bass_loop(rng, tempo, seconds)]
    x = _render_notes(rng, params, notes, seconds)
    return _drive(rng, x) if rng.random() < 0.35 else x
