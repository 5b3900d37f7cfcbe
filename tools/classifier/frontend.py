"""The classifier's log-mel front end, step for step as the plug-in computes it.

The network only means something on maps made exactly this way: any change here must be made in
src/analysis/LogMelFrontEnd.cpp as well, and the parity fixture regenerated.
"""

import numpy as np

RATE = 44100
WINDOW = 176400
FFT_SIZE = 2048
HOP = 512
FRAMES = 345
PAD = 1024
BINS = 1025
BANDS = 64
LOG_FLOOR = 1e-5
STD_GUARD = 1e-6


def mono_mixdown(channels):
    """channels: array (C, N) or (N,). Returns float32 mono."""
    x = np.asarray(channels, dtype=np.float32)
    if x.ndim == 1:
        return x.copy()
    if x.shape[0] == 1:
        return x[0].copy()
    acc = np.zeros(x.shape[1], dtype=np.float32)
    for c in range(x.shape[0]):
        acc += x[c]
    return acc * np.float32(1.0 / x.shape[0])


def resample_to_44k1(x, rate):
    n = len(x)
    if abs(rate - RATE) < 1e-9 or n < 2:
        return x
    n2 = int(n * RATE / rate)
    if n2 <= 0:
        return np.zeros(0, dtype=np.float32)
    if n2 == 1:
        return x[:1].copy()
    step = (n - 1) / (n2 - 1)
    t = np.arange(n2, dtype=np.float64) * step
    i0 = t.astype(np.int64)
    f = t - i0
    i1 = np.minimum(n - 1, i0 + 1)
    xd = x.astype(np.float64)
    return (xd[i0] * (1.0 - f) + xd[i1] * f).astype(np.float32)


def center_crop_or_pad(x):
    w = np.zeros(WINDOW, dtype=np.float32)
    n = len(x)
    if n > WINDOW:
        start = (n - WINDOW) // 2
        w[:] = x[start:start + WINDOW]
    elif n > 0:
        off = (WINDOW - n) // 2
        w[off:off + n] = x
    return w


def hann_periodic():
    angle = (2.0 * np.pi * np.arange(FFT_SIZE, dtype=np.float64) / FFT_SIZE).astype(np.float32)
    return (np.float32(0.5) * (np.float32(1.0) - np.cos(angle))).astype(np.float32)


def _hz_to_mel(f):
    return 2595.0 * np.log10(1.0 + f / 700.0)


def _mel_to_hz(m):
    return 700.0 * (10.0 ** (m / 2595.0) - 1.0)


def mel_basis():
    lo, hi = _hz_to_mel(20.0), _hz_to_mel(11025.0)
    mels = lo + np.arange(BANDS + 2, dtype=np.float64) * (hi - lo) / (BANDS + 1)
    edges = np.floor(_mel_to_hz(mels) * (FFT_SIZE + 1) / RATE).astype(np.int64)
    basis = np.zeros((BANDS, BINS), dtype=np.float64)
    for j in range(BANDS):
        left, centre, right = edges[j], edges[j + 1], edges[j + 2]
        for k in range(left, centre):
            basis[j, k] = (k - left) / (centre - left)
        for k in range(centre, right):
            basis[j, k] = (right - k) / (right - centre)
    return basis.astype(np.float32)


_HANN = hann_periodic()
_BASIS = mel_basis()


def log_mel(window):
    padded = np.pad(window, PAD, mode="reflect")
    idx = np.arange(FRAMES)[:, None] * HOP + np.arange(FFT_SIZE)[None, :]
    frames = padded[idx] * _HANN[None, :]
    mags = np.abs(np.fft.rfft(frames.astype(np.float64), n=FFT_SIZE, axis=1))
    mags = mags.astype(np.float32)
    energies = (mags @ _BASIS.T).T  # bands x frames
    m = np.log(np.maximum(energies, np.float32(LOG_FLOOR))).astype(np.float32)
    mean = m.astype(np.float64).sum() / m.size
    var = ((m.astype(np.float64) - mean) ** 2).sum() / (m.size - 1)
    sigma = np.float32(np.sqrt(var))
    scale = np.float32(1.0) / (sigma + np.float32(STD_GUARD))
    return ((m - np.float32(mean)) * scale).astype(np.float32)


def features(channels, rate):
    """Audio (C, N) at `rate` Hz to the network's 64 x 345 input map."""
    x = resample_to_44k1(mono_mixdown(channels), rate)
    return log_mel(center_crop_or_pad(x))
