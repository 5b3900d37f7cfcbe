"""Our own physical models of strings: plucked basses, guitars and harps, and struck strings.

A note is the sum of its string's modes. Mode k sounds at k·f0·sqrt(1 + B·k²), B being the string's
stiffness; its amplitude follows from where and how the string is set going (a finger, a pick, a slapping
thumb, a hammer) and where it is heard (a pickup, or the bridge that drives a body), and it decays the
faster the higher it lies. A note's end damps the string as a player's hand or a damper would. Bodies,
pickups, tone controls, amplifiers and cabinets colour what comes off the strings.

Basses: finger, pick, slap, fretless and upright, five-string low notes, palm-muted dub lines. "Other" in
the bass register: acoustic and electric guitars (bass lines an octave up, low chords, power chords through
distortion), struck strings in the left hand's register, and harps.
"""

import numpy as np
from scipy.signal import fftconvolve, lfilter

from augment import _biquad
from patterns import BASS, OTHER, bass_loop, other_loop

RATE = 44100


def _hz(pitch):
    return 440.0 * 2.0 ** ((pitch - 69) / 12.0)


def _filter(x, kind, f, gain_db=0.0, q=0.707):
    b, a = _biquad(kind, f, gain_db, q)
    return lfilter(b, a, x)


def _mode_sum(rng, s, pitch, dur, vel):
    """One note of the string described by `s`: its modes, decays, excitation and hearing point."""
    f0 = _hz(pitch)
    ring = dur + 5.0 * s["release"] + 0.01
    n = int(ring * RATE)
    t = np.arange(n) / RATE
    count = int(max(1, min(s["modes"], s["top"] / f0)))
    k = np.arange(1, count + 1, dtype=np.float64)[:, None]
    stretch = k * np.sqrt(1.0 + s["stiffness"] * k * k)
    fk = f0 * stretch
    loud = vel / 127.0
    amp = np.sin(np.pi * k * s["pluck_at"]) / k ** s["slope"]
    amp = amp * np.exp(-fk / (s["bright"] * (0.4 + 0.9 * loud)))
    if s["pickups"]:
        w = s["pickup_blend"]
        amp = amp * (w * np.sin(np.pi * k * s["pickups"][0]) + (1 - w) * np.sin(np.pi * k * s["pickups"][-1]))
    rate = 6.91 / s["t60"] + 6.91 / s["t60_high"] * (fk / 2000.0) ** 2
    damp = 6.91 / s["release"] * (1.0 + fk / 800.0)
    env = np.exp(-rate * t[None, :])
    if s["double_decay"]:  # coupled strings: a quick first decay, then a long aftersound
        w = s["double_decay"]
        env = (1 - w) * env + w * np.exp(-rate * 0.2 * t[None, :])
    after = np.maximum(0.0, t - dur)
    env *= np.exp(-damp * after[None, :])
    glide = np.zeros(n)
    if s["glide"] and rng.random() < s["glide"]:
        glide = rng.uniform(-2.0, -0.5) * np.exp(-t / rng.uniform(0.03, 0.15))
    if s["vibrato"]:
        glide = glide + s["vibrato"] * np.sin(2 * np.pi * rng.uniform(4, 6.5) * t) * np.minimum(1.0, t / 0.4)
    phase = 2 * np.pi * np.cumsum(f0 * 2.0 ** (glide / 12.0)) / RATE
    x = np.zeros(n)
    detunes = s["unison"]
    for d in detunes:
        start = rng.uniform(0, 0.3, (count, 1))
        x += np.sum(amp * env * np.sin((stretch * (1.0 + d)) * phase[None, :] + start), axis=0)
    x /= len(detunes)
    attack = max(int(s["attack"] * RATE), 1)
    x[:attack] *= np.linspace(0.0, 1.0, attack, endpoint=False)
    if s["noise"]:  # finger, pick, hammer or slap transient
        m = min(n, int(s["noise_len"] * RATE) + 1)
        burst = rng.standard_normal(m) * np.exp(-np.arange(m) / (s["noise_len"] * RATE / 4.0))
        burst = _filter(burst, s["noise_kind"], s["noise_f"])
        x[:m] += s["noise"] * loud * burst * np.sqrt(np.mean(x[: max(m, 64)] ** 2) + 1e-12) * 3
    if s["buzz"]:  # the string slapping against the frets
        peak = np.abs(x).max() + 1e-9
        x = np.tanh(s["buzz"] * x / peak) * peak / s["buzz"] * (1 + 0.2 * s["buzz"])
    return x * loud


def _render(rng, s, notes, seconds, mono=False):
    """Plays a note list on one kind of string. A monophonic player cuts the ringing note at the next."""
    out = np.zeros(int((seconds + 1.5) * RATE))
    notes = sorted(notes)
    for i, (on, dur, pitch, vel) in enumerate(notes):
        if mono and i + 1 < len(notes):
            dur = min(dur, max(0.03, notes[i + 1][0] - on))
        if s["ghosts"] and rng.random() < s["ghosts"]:  # a dead note: the string touched, not fretted
            ghost = dict(s, t60=rng.uniform(0.03, 0.08), release=0.02)
            v = _mode_sum(rng, ghost, pitch, 0.04, vel * 0.6)
        else:
            v = _mode_sum(rng, s, pitch, dur, vel)
        j = int(on * RATE)
        if j >= len(out):
            continue
        v = v[: len(out) - j]
        out[j:j + len(v)] += v
    return out


def _body(rng, x, modes, decay):
    """A wooden body or soundboard: a few resonant modes and a short diffuse tail, mixed with the string."""
    n = int(decay * 3 * RATE)
    t = np.arange(n) / RATE
    ir = np.zeros(n)
    for f in modes:
        ir += rng.uniform(0.4, 1.0) * np.sin(2 * np.pi * f * t) * np.exp(-t / rng.uniform(0.3, 1.0) / decay)
    ir += 0.5 * _filter(rng.standard_normal(n), "lp", rng.uniform(1500, 5000)) * np.exp(-t / (decay / 2))
    ir /= np.sqrt(np.sum(ir ** 2)) + 1e-12
    wet = fftconvolve(x, ir)[: len(x)]
    wet *= np.sqrt(np.mean(x ** 2) / (np.mean(wet ** 2) + 1e-18))
    mix = rng.uniform(0.25, 0.7)
    return (1 - mix) * x + mix * wet


def _compress(rng, x):
    env = lfilter([0.002], [1, -0.998], np.abs(x))
    thr = env.max() * 10 ** (-rng.uniform(6, 24) / 20) + 1e-12
    ratio = rng.uniform(2, 8)
    gain = (np.maximum(env, thr) / thr) ** (1.0 / ratio - 1.0)
    return x * gain


def _cabinet(rng, x, low=40, high=(2500, 6000)):
    x = _filter(x, "hp", rng.uniform(low, low * 2))
    x = _filter(x, "peak", rng.uniform(80, 220), rng.uniform(1, 6), rng.uniform(0.7, 1.5))
    x = _filter(x, "peak", rng.uniform(350, 1000), rng.uniform(-8, 5), rng.uniform(0.6, 2))
    lp = rng.uniform(*high)
    return _filter(_filter(x, "lp", lp), "lp", lp * rng.uniform(1, 1.5))


def _drive(rng, x, lo, hi):
    g = rng.uniform(lo, hi)
    x = x / (np.abs(x).max() + 1e-9)
    bias = rng.uniform(0, 0.2)
    return np.tanh(g * (x + bias)) - np.tanh(g * bias)


def _electric_chain(rng, x, drive=(1.5, 6), heavy=(8, 40), heavy_share=0.0):
    """Pickup resonance and tone control, then a direct line, a compressor, an amplifier or a distortion."""
    x = _filter(x, "peak", rng.uniform(1500, 5000), rng.uniform(2, 9), rng.uniform(1, 3))
    if rng.random() < 0.7:
        x = _filter(x, "lp", rng.uniform(700, 8000))
    r = rng.random()
    if r < heavy_share:
        x = _cabinet(rng, _drive(rng, _filter(x, "hp", rng.uniform(80, 300)), *heavy), 70, (2500, 5000))
    elif r < heavy_share + (1 - heavy_share) * 0.35:
        pass  # straight into the desk
    elif r < heavy_share + (1 - heavy_share) * 0.6:
        x = _compress(rng, x)
    elif r < heavy_share + (1 - heavy_share) * 0.85:
        x = _cabinet(rng, _drive(rng, x, 0.5, 2.0))
    else:
        x = _cabinet(rng, _drive(rng, x, *drive))
    return x


def _bass_string(rng, kind):
    s = dict(modes=64, top=7000.0, stiffness=10 ** rng.uniform(-4.3, -3.2), pluck_at=rng.uniform(0.06, 0.25),
             slope=2.0, bright=rng.uniform(800, 3000), pickups=[rng.uniform(0.04, 0.12), rng.uniform(0.15, 0.3)],
             pickup_blend=rng.uniform(0, 1), t60=rng.uniform(2, 8), t60_high=rng.uniform(0.15, 1.0),
             release=rng.uniform(0.02, 0.12), double_decay=0.0, glide=0.0, vibrato=0.0, unison=[0.0],
             attack=rng.uniform(0.001, 0.004), noise=rng.uniform(0, 0.4), noise_len=rng.uniform(0.004, 0.015),
             noise_kind="lp", noise_f=rng.uniform(300, 1500), buzz=0.0, ghosts=rng.uniform(0, 0.08))
    if kind == "pick":
        s.update(slope=1.5, bright=rng.uniform(2000, 6000), pluck_at=rng.uniform(0.04, 0.12), attack=0.0005,
                 noise=rng.uniform(0.2, 0.8), noise_len=rng.uniform(0.001, 0.004), noise_kind="hp",
                 noise_f=rng.uniform(1500, 5000))
    elif kind == "slap":
        s.update(slope=1.0, bright=rng.uniform(2500, 7000), pluck_at=rng.uniform(0.02, 0.1), attack=0.0003,
                 noise=rng.uniform(0.3, 1.0), noise_len=rng.uniform(0.003, 0.01), noise_kind="peak",
                 noise_f=rng.uniform(1500, 4000), buzz=rng.uniform(1.5, 5), t60=rng.uniform(1, 4),
                 ghosts=rng.uniform(0.05, 0.25))
    elif kind == "fretless":
        s.update(bright=rng.uniform(1200, 4000), t60_high=rng.uniform(0.6, 2.5), glide=rng.uniform(0.2, 0.6),
                 vibrato=rng.uniform(0, 0.15), stiffness=10 ** rng.uniform(-4.8, -3.8), attack=0.006)
    elif kind == "upright":
        s.update(pickups=[], pluck_at=rng.uniform(0.15, 0.35), bright=rng.uniform(400, 1500),
                 t60=rng.uniform(0.5, 2.5), t60_high=rng.uniform(0.08, 0.4), attack=rng.uniform(0.003, 0.012),
                 noise=rng.uniform(0.2, 0.8), noise_len=rng.uniform(0.01, 0.03), noise_f=rng.uniform(150, 600),
                 glide=rng.uniform(0, 0.2), vibrato=rng.uniform(0, 0.1), release=rng.uniform(0.05, 0.3))
    elif kind == "muted":  # palm or felt mute: a short, round note
        s.update(t60=rng.uniform(0.15, 0.6), t60_high=rng.uniform(0.03, 0.15), bright=rng.uniform(400, 1500))
    return s


def make_bass(rng, tempo, seconds):
    kind = rng.choice(["finger", "pick", "slap", "fretless", "upright", "muted"], p=[.3, .18, .14, .12, .14, .12])
    s = _bass_string(rng, kind)
    shift = int(rng.choice([0, 0, 0, 0, -5, 12])) if kind != "upright" else int(rng.choice([0, 0, 12]))
    notes = [(on, d, p + shift, v) for on, d, p, v in bass_loop(rng, tempo, seconds)]
    if kind == "slap":  # thumb on the low notes, popped octaves
        pop = dict(s, slope=0.8, bright=s["bright"] * 1.5, pluck_at=s["pluck_at"] * 0.5)
        low = min(p for _, _, p, _ in notes) if notes else 0
        x = _render(rng, s, [n for n in notes if n[2] < low + 10], seconds, mono=True) + \
            _render(rng, pop, [n for n in notes if n[2] >= low + 10], seconds, mono=True)
    else:
        x = _render(rng, s, notes, seconds, mono=True)
    if kind == "upright":
        x = _body(rng, x, rng.uniform(55, 130, 2).tolist() + rng.uniform(180, 450, 2).tolist(), rng.uniform(0.03, 0.1))
        if rng.random() < 0.5:  # a piezo under the bridge instead of a microphone
            x = _filter(x, "peak", rng.uniform(800, 3000), rng.uniform(2, 8), 1.0)
        return x
    return _electric_chain(rng, x)


def _guitar_string(rng, kind):
    s = dict(modes=48, top=9000.0, stiffness=10 ** rng.uniform(-5.3, -4.0), pluck_at=rng.uniform(0.08, 0.22),
             slope=1.7, bright=rng.uniform(2000, 6000), pickups=[], pickup_blend=0.5, t60=rng.uniform(2, 6),
             t60_high=rng.uniform(0.2, 1.2), release=rng.uniform(0.05, 0.4), double_decay=0.0, glide=0.0,
             vibrato=0.0, unison=[0.0], attack=0.0008, noise=rng.uniform(0.1, 0.6),
             noise_len=rng.uniform(0.002, 0.006), noise_kind="hp", noise_f=rng.uniform(1500, 5000), buzz=0.0,
             ghosts=0.0)
    if kind == "nylon":
        s.update(bright=rng.uniform(1000, 2500), slope=2.0, noise_kind="lp", noise_f=rng.uniform(600, 2000))
    elif kind == "electric":
        s.update(pickups=[rng.uniform(0.04, 0.1), rng.uniform(0.15, 0.28)], pickup_blend=rng.uniform(0, 1))
    if rng.random() < 0.3:  # palm muting
        s.update(t60=rng.uniform(0.15, 0.5), t60_high=rng.uniform(0.03, 0.2), release=0.03)
    return s


def _struck_string(rng):
    return dict(modes=48, top=9000.0, stiffness=10 ** rng.uniform(-4.0, -3.0), pluck_at=rng.uniform(1 / 9, 1 / 7),
                slope=rng.uniform(0.5, 1.0), bright=rng.uniform(900, 4000), pickups=[], pickup_blend=0.5,
                t60=rng.uniform(4, 15), t60_high=rng.uniform(0.3, 1.5),
                release=rng.choice([rng.uniform(0.08, 0.3), rng.uniform(1.0, 2.5)]),
                double_decay=rng.uniform(0.2, 0.6), glide=0.0, vibrato=0.0,
                unison=[0.0, rng.uniform(0.0003, 0.0015)] + ([-rng.uniform(0.0003, 0.0015)] if rng.random() < .5 else []),
                attack=0.0015, noise=rng.uniform(0.1, 0.5), noise_len=rng.uniform(0.01, 0.03), noise_kind="lp",
                noise_f=rng.uniform(200, 1000), buzz=0.0, ghosts=0.0)


def _harp_string(rng):
    return dict(modes=40, top=8000.0, stiffness=10 ** rng.uniform(-5.5, -4.5), pluck_at=rng.uniform(0.3, 0.5),
                slope=2.0, bright=rng.uniform(1200, 4000), pickups=[], pickup_blend=0.5, t60=rng.uniform(3, 9),
                t60_high=rng.uniform(0.3, 1.5), release=rng.uniform(0.5, 2.0), double_decay=0.0, glide=0.0,
                vibrato=0.0, unison=[0.0], attack=0.002, noise=rng.uniform(0, 0.3), noise_len=0.005,
                noise_kind="lp", noise_f=1500.0, buzz=0.0, ghosts=0.0)


def make_other(rng, tempo, seconds):
    """Plucked and struck strings at and just above a bass's register: all "other"."""
    kind = rng.choice(["steel", "nylon", "electric", "struck", "harp"], p=[.2, .15, .3, .25, .1])
    if kind == "struck":
        s = _struck_string(rng)
    elif kind == "harp":
        s = _harp_string(rng)
    else:
        s = _guitar_string(rng, kind)
    if rng.random() < 0.4:  # a bass line played an octave or two up, or in the left hand
        shift = int(rng.choice([12, 12, 24])) if kind in ("steel", "nylon", "electric") else int(rng.choice([0, 12, 12]))
        notes = [(on, d, p + shift, v) for on, d, p, v in bass_loop(rng, tempo, seconds)]
        mono = kind != "struck"
    else:
        program = 24 if kind != "struck" else 0  # low guitar chords, or the keyboard's own register
        notes = other_loop(rng, tempo, seconds, program)
        if kind in ("struck", "harp") and rng.random() < 0.6:
            notes = [(on, d, p - 12, v) for on, d, p, v in notes]
        mono = False
    x = _render(rng, s, notes, seconds, mono=mono)
    if kind == "electric":
        return _electric_chain(rng, x, heavy_share=0.35)
    modes = {"struck": (rng.uniform(80, 200, 3).tolist() + rng.uniform(300, 900, 3).tolist(), 0.15),
             "harp": (rng.uniform(100, 400, 3).tolist(), 0.08)}.get(kind, (
                 [rng.uniform(90, 120), rng.uniform(180, 240), rng.uniform(350, 500)], 0.05))
    x = _body(rng, x, modes[0], rng.uniform(0.5, 1.5) * modes[1])
    if kind in ("steel", "nylon") and rng.random() < 0.3:  # through a pickup and an amplifier after all
        x = _electric_chain(rng, x)
    return x


def make(rng, label, tempo, seconds):
    return (make_bass if label == BASS else make_other)(rng, tempo, seconds).astype(np.float32)
