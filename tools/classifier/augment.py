"""Turns rendered clips into captured layers as the instrument would see them, then into network input."""

import numpy as np
from scipy.signal import fftconvolve, lfilter, resample_poly

import frontend

RATE = 44100
ENGINE_RATES = ((44100, 0.45), (48000, 0.4), (96000, 0.1), (88200, 0.05))


def condition(x):
    """The capture's level conditioning: soft clip, -15 dBFS RMS (gain 0.25 to 2), -1 dBFS ceiling."""
    x = np.where(np.isfinite(x), x, 0.0).astype(np.float64)
    big = np.abs(x) > 1
    y = x[big]
    y2 = y * y
    x[big] = y * (135135 + 17325 * y2 + 378 * y2 ** 2 + y2 ** 3) / (135135 + 62370 * y2 + 3150 * y2 ** 2 + 28 * y2 ** 3)
    rms = np.sqrt(np.sum(x * x) / max(len(x), 1))
    if rms > 0.001:
        x *= np.clip(0.17782794 / rms, 0.25, 2.0)
    peak = np.abs(x).max() if len(x) else 0.0
    if peak > 0.8912509:
        x *= 0.8912509 / peak
    return x.astype(np.float32)


def _biquad(kind, f, gain_db, q=0.707):
    a_ = 10 ** (gain_db / 40)
    w = 2 * np.pi * f / RATE
    c, s = np.cos(w), np.sin(w)
    al = s / (2 * q)
    if kind == "peak":
        b = [1 + al * a_, -2 * c, 1 - al * a_]
        a = [1 + al / a_, -2 * c, 1 - al / a_]
    elif kind == "low":
        sq = 2 * np.sqrt(a_) * al
        b = [a_ * ((a_ + 1) - (a_ - 1) * c + sq), 2 * a_ * ((a_ - 1) - (a_ + 1) * c), a_ * ((a_ + 1) - (a_ - 1) * c - sq)]
        a = [(a_ + 1) + (a_ - 1) * c + sq, -2 * ((a_ - 1) + (a_ + 1) * c), (a_ + 1) + (a_ - 1) * c - sq]
    elif kind == "high":
        sq = 2 * np.sqrt(a_) * al
        b = [a_ * ((a_ + 1) + (a_ - 1) * c + sq), -2 * a_ * ((a_ - 1) + (a_ + 1) * c), a_ * ((a_ + 1) + (a_ - 1) * c - sq)]
        a = [(a_ + 1) - (a_ - 1) * c + sq, 2 * ((a_ - 1) - (a_ + 1) * c), (a_ + 1) - (a_ - 1) * c - sq]
    elif kind == "hp":
        b = [(1 + c) / 2, -(1 + c), (1 + c) / 2]
        a = [1 + al, -2 * c, 1 - al]
    else:  # lp
        b = [(1 - c) / 2, 1 - c, (1 - c) / 2]
        a = [1 + al, -2 * c, 1 - al]
    return np.array(b) / a[0], np.array(a) / a[0]


def _eq(rng, x):
    for _ in range(rng.integers(1, 4)):
        kind = rng.choice(["peak", "low", "high", "hp", "lp"], p=[.35, .2, .2, .15, .1])
        if kind == "hp":
            b, a = _biquad(kind, rng.uniform(25, 160), 0)
        elif kind == "lp":
            b, a = _biquad(kind, rng.uniform(2500, 16000), 0)
        elif kind == "low":
            b, a = _biquad(kind, rng.uniform(60, 300), rng.uniform(-10, 10))
        elif kind == "high":
            b, a = _biquad(kind, rng.uniform(2000, 9000), rng.uniform(-12, 10))
        else:
            b, a = _biquad(kind, np.exp(rng.uniform(np.log(120), np.log(6000))), rng.uniform(-9, 9), rng.uniform(.5, 3))
        x = lfilter(b, a, x)
    return x


def _reverb(rng, x):
    rt = rng.uniform(0.2, 2.5)
    n = int(rt * RATE)
    t = np.arange(n) / RATE
    ir = rng.standard_normal(n) * np.exp(-6.9 * t / rt)
    b, a = _biquad("lp", rng.uniform(3000, 12000), 0)
    ir = lfilter(b, a, ir)
    ir /= np.sqrt(np.sum(ir ** 2)) + 1e-12
    wet = fftconvolve(x, ir)[: len(x)]
    mix = rng.uniform(0.08, 0.6)
    return (1 - mix) * x + mix * wet


def _noise(rng, x):
    rms = np.sqrt(np.mean(x ** 2)) + 1e-9
    level = rms * 10 ** (rng.uniform(-60, -28) / 20)
    kind = rng.choice(["white", "pink", "hum"])
    if kind == "white":
        n = rng.standard_normal(len(x))
    elif kind == "pink":
        n = lfilter([0.049922, -0.095993, 0.050612, -0.004408], [1, -2.494956, 2.017265, -0.522189],
                    rng.standard_normal(len(x)))
        n /= np.std(n) + 1e-12
    else:
        f = rng.choice([50.0, 60.0])
        t = np.arange(len(x)) / RATE
        n = sum(np.sin(2 * np.pi * f * h * t + rng.random() * 6) / h for h in (1, 2, 3, 5))
    return x + level * n


def lofi(rng, clip):
    """A clip as small sample sets, cheap converters and old samplers give it: held at a low rate, read back
    with or without an interpolation filter, and sometimes with fewer bits."""
    rate = int(rng.choice([8000, 11025, 16000, 22050, 32000], p=[.1, .25, .25, .3, .1]))
    g = np.gcd(rate, RATE)
    low = resample_poly(clip.astype(np.float64), rate // g, RATE // g)
    if rng.random() < 0.5:
        x = resample_poly(low, RATE // g, rate // g)
    else:  # linear interpolation: images of the spectrum above the low rate's half
        x = np.interp(np.arange(len(clip)) * rate / RATE, np.arange(len(low)), low)
    x = x[: len(clip)]
    if rng.random() < 0.4:
        step = 2.0 ** -(int(rng.integers(7, 12)) - 1) * (np.abs(x).max() + 1e-9)
        x = np.round(x / step) * step
    return x


def capture(rng, clip, tempo, strength=1.0):
    """One captured layer cut from a clip: a loop of whole bars (or a part of one), coloured on the way."""
    x = clip.astype(np.float64)
    if rng.random() < 0.3 * strength:  # varispeed: pitch and tempo together
        ratio = rng.uniform(0.92, 1.08)
        x = np.interp(np.arange(0, len(x) - 1, ratio), np.arange(len(x)), x)
        tempo *= ratio
    bars = rng.choice([0.25, 0.5, 1, 2, 4, 8], p=[.05, .1, .25, .3, .2, .1])
    beats = rng.choice([4, 4, 4, 3])
    n = int(min(len(x), max(0.15 * RATE, bars * beats * 60.0 / tempo * RATE)))
    start = int(rng.integers(0, max(1, len(x) - n)))
    x = x[start:start + n]
    if rng.random() < 0.5:
        x = np.roll(x, int(rng.integers(0, len(x))))
    if rng.random() < 0.7 * strength:
        x = _eq(rng, x)
    if rng.random() < 0.25 * strength:
        g = rng.uniform(1.5, 12)
        x = np.tanh(g * x / (np.abs(x).max() + 1e-9)) / np.tanh(g)
    if rng.random() < 0.35 * strength:
        x = _reverb(rng, x)
    if rng.random() < 0.4 * strength:
        x = _noise(rng, x)
    x = x / (np.abs(x).max() + 1e-9) * 10 ** (rng.uniform(-30, 8) / 20)
    rates, weights = zip(*ENGINE_RATES)
    rate = int(rng.choice(rates, p=weights))
    if rate != RATE:
        g = np.gcd(rate, RATE)
        x = resample_poly(x, rate // g, RATE // g)
    return condition(x.astype(np.float32)), rate


def example(rng, clip, tempo, strength=1.0):
    audio, rate = capture(rng, clip, tempo, strength)
    return frontend.features(audio[None, :], rate)
