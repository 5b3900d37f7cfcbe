"""Random loops of what a band plays, as note lists: (onset_s, duration_s, pitch, velocity)."""

import numpy as np

DRUMS, BASS, OTHER = 0, 1, 2
CLASS_NAMES = ("drums", "bass", "other")

KICK, SNARE, RIM, CLAP = 36, 38, 37, 39
HAT, PEDAL, OPEN = 42, 44, 46
TOMS = (41, 43, 45, 47, 48, 50)
CRASH, RIDE, BELL = 49, 51, 53
HAND = (60, 61, 62, 63, 64, 65, 66)  # bongos, congas, timbales
SHAKERS = (54, 69, 70, 82)  # tambourine, cabasa, maracas, shaker
CLICKS = (56, 75, 76, 77, 67, 68)  # cowbell, claves, wood blocks, agogo

BASS_PROGRAMS = tuple(range(32, 40))
# Melodic programs a band might loop; percussive and sound-effect programs are left out, and so are
# the bass programs and those that are bass in all but name (contrabass, bass-and-lead).
OTHER_PROGRAMS = tuple(p for p in range(0, 112) if p not in BASS_PROGRAMS and p not in (43, 47, 55, 87))
GUITARS = tuple(range(24, 32))


def _human(rng, t, amount=0.008):
    return max(0.0, t + rng.normal(0.0, amount))


def _vel(rng, base, spread=12):
    return int(np.clip(rng.normal(base, spread), 20, 127))


def drum_loop(rng, tempo, seconds):
    beat = 60.0 / tempo
    sixteenth = beat / 4
    steps = int(seconds / sixteenth)
    style = rng.choice(["rock", "pop16", "four", "hiphop", "break", "half", "jazz", "hand",
                        "single", "toms", "shaker", "sparse"],
                       p=[.13, .1, .12, .1, .1, .07, .06, .1, .08, .05, .05, .04])
    swing = rng.uniform(0, 0.33) if style in ("hiphop", "jazz", "hand") else rng.uniform(0, 0.1)
    notes = []

    def hit(step, pitch, vel, dur=0.1):
        t = step * sixteenth + (swing * sixteenth if step % 2 else 0.0)
        notes.append((_human(rng, t), dur, pitch, _vel(rng, vel)))

    kick_pat = rng.random(16) < 0.25
    kick_pat[0] = True
    snare_pat = rng.random(16) < 0.12
    hat = rng.choice([HAT, HAT, PEDAL, RIDE, OPEN])
    single = rng.choice([KICK, SNARE, RIM, CLAP, HAT, OPEN, RIDE, CRASH, TOMS[rng.integers(6)],
                         HAND[rng.integers(7)], SHAKERS[rng.integers(4)], CLICKS[rng.integers(6)]])
    single_pat = rng.random(16) < rng.uniform(0.15, 0.6)
    single_pat[0] = True
    for s in range(steps):
        p = s % 16
        bar_end = (s % 64) >= 60
        if style == "rock":
            if p in (0, 8) or (p == 10 and rng.random() < .3): hit(s, KICK, 105)
            if p in (4, 12): hit(s, SNARE, 110)
            if p % 2 == 0: hit(s, hat, 80 if p % 4 else 95)
            if bar_end and rng.random() < .4: hit(s, TOMS[rng.integers(6)], 100)
        elif style == "pop16":
            if kick_pat[p] or p == 0: hit(s, KICK, 105)
            if p in (4, 12): hit(s, rng.choice([SNARE, CLAP]) if p == 4 else SNARE, 105)
            hit(s, hat, 85 if p % 4 == 0 else 60)
        elif style == "four":
            if p % 4 == 0: hit(s, KICK, 115)
            if p % 4 == 2: hit(s, OPEN if rng.random() < .7 else HAT, 85)
            if p in (4, 12): hit(s, CLAP, 100)
            if rng.random() < .3: hit(s, HAT, 55)
        elif style == "hiphop":
            if kick_pat[p]: hit(s, KICK, 110)
            if p in (4, 12): hit(s, SNARE, 112)
            if p % 2 == 0: hit(s, HAT, 70)
        elif style == "break":
            if kick_pat[p]: hit(s, KICK, 110)
            if snare_pat[p] or p in (4, 12): hit(s, SNARE, 95 if p not in (4, 12) else 115)
            if p % 2 == 0 or rng.random() < .2: hit(s, hat, 75)
        elif style == "half":
            if p == 0 or (p == 11 and rng.random() < .5): hit(s, KICK, 110)
            if p == 8: hit(s, SNARE, 115)
            if p % 2 == 0: hit(s, hat, 70)
        elif style == "jazz":
            if p in (0, 4, 6, 8, 12, 14): hit(s, RIDE, 80)
            if p in (4, 12): hit(s, PEDAL, 70)
            if rng.random() < .06: hit(s, SNARE, 60)
            if rng.random() < .04: hit(s, KICK, 70)
        elif style == "hand":
            a, b = HAND[rng.integers(7)], HAND[rng.integers(7)]
            if single_pat[p]: hit(s, a, 95)
            if kick_pat[p] and not single_pat[p]: hit(s, b, 85)
            if rng.random() < .5: hit(s, SHAKERS[(s // 64) % 4], 60)
        elif style == "single":
            if single_pat[p]: hit(s, single, 100)
        elif style == "toms":
            if single_pat[p]: hit(s, TOMS[(s // 3) % 6], 105)
            if p == 0: hit(s, KICK, 100)
        elif style == "shaker":
            if p % 2 == 0 or rng.random() < .6: hit(s, SHAKERS[rng.integers(4)] if s == 0 else single, 80)
        else:  # sparse
            if p == 0: hit(s, KICK, 110)
            if p == 8 and rng.random() < .7: hit(s, SNARE, 110)
            if p % 4 == 0 and rng.random() < .5: hit(s, CRASH if s == 0 else hat, 80)
    return notes


def _progression(rng, low, high):
    root = int(rng.integers(low, high))
    steps = rng.choice([[0, 5, 7, 5], [0, -2, -4, -5], [0, 3, 5, 7], [0, 0, 5, 5], [0, 7, 9, 5], [0, 0, 0, 0]])
    return [root + s for s in steps]


def bass_loop(rng, tempo, seconds):
    beat = 60.0 / tempo
    roots = _progression(rng, 28, 45)
    style = rng.choice(["eighths", "quarters", "sync", "walk", "long", "octave", "slap", "sparse", "dub"],
                       p=[.16, .12, .14, .1, .12, .1, .1, .08, .08])
    legato = rng.uniform(0.35, 0.98)
    notes = []
    t_bar = 4 * beat
    bars = int(np.ceil(seconds / t_bar))
    sync = rng.random(16) < 0.4
    sync[0] = True
    for b in range(bars):
        root = roots[b % len(roots)]
        base = b * t_bar

        def n(step16, length16, pitch, vel=95):
            notes.append((_human(rng, base + step16 * beat / 4), length16 * beat / 4 * legato, pitch, _vel(rng, vel)))

        if style == "eighths":
            for k in range(8): n(2 * k, 2, root + (12 if rng.random() < .1 else 0))
        elif style == "quarters":
            for k in range(4): n(4 * k, 4, root + rng.choice([0, 0, 7, 12]))
        elif style == "sync":
            for k in range(16):
                if sync[k]: n(k, 2, root + rng.choice([0, 0, 0, 7, 10, 12]))
        elif style == "walk":
            scale = [0, 2, 4, 5, 7, 9, 10, 12]
            for k in range(4): n(4 * k, 4, root + scale[rng.integers(8)])
        elif style == "long":
            n(0, 16 if rng.random() < .5 else 8, root, 100)
            if rng.random() < .5: n(8, 8, root + rng.choice([0, 5, 7]))
        elif style == "octave":
            for k in range(8): n(2 * k, 1.5, root + (12 if k % 2 else 0))
        elif style == "slap":
            for k in range(16):
                if sync[k] or rng.random() < .2: n(k, 0.8, root + (12 if rng.random() < .35 else 0), 110)
        elif style == "sparse":
            n(0, 3, root, 105)
            if rng.random() < .6: n(10, 2, root + rng.choice([0, 7, 12]))
        else:  # dub: root, rest, fifth, slides
            n(0, 6, root, 105); n(6, 2, root + 7); n(10, 4, root + rng.choice([3, 5, 10]))
    return [x for x in notes if x[0] < seconds]


CHORDS = ([0, 4, 7], [0, 3, 7], [0, 4, 7, 11], [0, 3, 7, 10], [0, 5, 7], [0, 7, 12], [0, 4, 7, 14])


def other_loop(rng, tempo, seconds, program):
    beat = 60.0 / tempo
    guitar = program in GUITARS
    low_guitar = guitar and rng.random() < .5
    roots = _progression(rng, 40 if low_guitar else 48, 52 if low_guitar else 66)
    style = rng.choice(["chords", "pad", "arp", "melody", "strum", "stabs", "riff"],
                       p=[.18, .14, .16, .18, .14 if guitar else .06, .1, .1 if guitar else .18])
    chord = CHORDS[rng.integers(len(CHORDS))]
    if low_guitar and rng.random() < .6:
        chord = [0, 7, 12]  # power chord
    notes = []
    t_bar = 4 * beat
    bars = int(np.ceil(seconds / t_bar))
    for b in range(bars):
        root = roots[b % len(roots)]
        base = b * t_bar
        if style in ("chords", "strum", "stabs"):
            hits = [0, 8] if style == "chords" else ([0, 3, 6, 8, 11, 14] if style == "strum" else [0, 3, 10])
            for h in hits:
                length = (8 if style == "chords" else 2.5) * beat / 4
                for i, iv in enumerate(chord):
                    roll = i * rng.uniform(0.008, 0.025) if style == "strum" else 0.0
                    notes.append((_human(rng, base + h * beat / 4 + roll), length, root + iv, _vel(rng, 90)))
        elif style == "pad":
            for iv in chord:
                notes.append((base, t_bar * rng.uniform(0.8, 1.0), root + 12 + iv, _vel(rng, 80)))
        elif style == "arp":
            seq = [root + 12 + chord[i % len(chord)] + 12 * (i // len(chord) % 2) for i in range(16)]
            for k in range(16 if rng.random() < .5 else 8):
                step = k if len(seq) else 0
                notes.append((_human(rng, base + k * t_bar / (16 if rng.random() < .5 else 8)),
                              t_bar / 10, seq[step % 16], _vel(rng, 85)))
        elif style == "melody":
            scale = [0, 2, 4, 5, 7, 9, 11, 12, 14]
            t = 0.0
            while t < t_bar:
                d = rng.choice([1, 2, 2, 4, 6]) * beat / 4
                if rng.random() < .85:
                    notes.append((_human(rng, base + t), d * .9, root + 12 + scale[rng.integers(9)], _vel(rng, 90)))
                t += d
        else:  # riff: single notes in the instrument's low-middle register
            for k in range(8):
                if rng.random() < .75:
                    notes.append((_human(rng, base + k * beat / 2), beat / 2 * .8,
                                  root + rng.choice([0, 3, 5, 7, 10, 12]), _vel(rng, 95)))
    return [x for x in notes if x[0] < seconds]
