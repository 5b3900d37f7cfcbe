"""Renders the clip banks and their network inputs, four processes at a time.

    /usr/bin/python3 tools/classifier/make_data.py OUT_DIR [train|val|all|extra|strings|plain|lofi]

"extra" adds to the training set more song windows, soundfont keys, strings, winds and guitars playing bass
lines (as "other"), and our own synthesis of both sides of the bass register: keys, organs, strings and pads
playing bass lines and low chords ("other"), and detuned, driven and higher basses ("bass"). "strings" adds
our physical models of strings (strings.py): plucked basses of every kind ("bass"), and guitars, struck
strings and harps in and above the bass register ("other"). "plain" plays loops of all three classes, song
windows and low lines on the raw samples of a soundfont (sampler.py), without its envelopes. "lofi" adds one more view of every clip of the
banks where basses and their neighbours meet, reduced first to what a small, old sample set would give
(augment.lofi). CLASSIFIER_PROCESSES sets how many processes render (four by default).
"""

import glob
import os
import zlib
import sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import augment  # noqa: E402
import render  # noqa: E402
from patterns import BASS, DRUMS, GUITARS, OTHER  # noqa: E402

GUITAR_AND_KEYS = tuple(range(0, 8)) + tuple(range(24, 32)) + tuple(range(16, 24))


# Keys, organs, strings, brass and reeds that play in a bass register: still "other".
LOW_LINE_PROGRAMS = tuple(range(0, 8)) + tuple(range(16, 24)) + (40, 41, 42, 44, 45, 46, 48, 49, 50) + \
    tuple(range(56, 72))


# A soundfont played by the plain sample player (sampler.py) instead of the synthesiser: its raw samples,
# looped and gated, without the envelopes and filters that the synthesiser applies.
PLAIN = ("plain", render.FLUID)


def _render(sf, segs):
    if sf == PLAIN:
        import sampler
        return sampler.render_soundfont(sf[1], segs)
    return [c for i in range(0, len(segs), 150) for c in render.render_soundfont(sf, segs[i:i + 150])]


def _low_lines(seed, sf, count):
    rng = np.random.default_rng(seed)
    segs = []
    for (_, ch, _, notes, seconds, tempo) in render.pattern_segments(rng, count, BASS):
        shift = int(rng.choice([0, 12, 12, 24]))
        segs.append((OTHER, ch, int(rng.choice(LOW_LINE_PROGRAMS)),
                     [(on, d, p + shift, v) for on, d, p, v in notes], seconds, tempo))
    return _render(sf, segs)


def _low_guitars(seed, sf, count):
    """Guitars playing bass lines an octave up, from their lowest string: still "other"."""
    rng = np.random.default_rng(seed)
    segs = []
    for (_, ch, _, notes, seconds, tempo) in render.pattern_segments(rng, count, BASS):
        shift = int(rng.choice([12, 12, 24]))
        segs.append((OTHER, ch, int(rng.choice(GUITARS)), [(on, d, p + shift, v) for on, d, p, v in notes],
                     seconds, tempo))
    return _render(sf, segs)


def _songs(seed, sf, half):
    rng = np.random.default_rng(seed)
    paths = render.SONG_MIDI[half::2] if half is not None else render.SONG_MIDI
    segs = render.song_segments(rng, paths, per_channel=3)
    return _render(sf, segs)


def _patterns(seed, sf, label, count, programs=None, kits=render.DRUM_KITS, drum_channel=9):
    rng = np.random.default_rng(seed)
    segs = render.pattern_segments(rng, count, label, drum_programs=kits, programs=programs)
    if label == DRUMS and drum_channel != 9:
        segs = [(l, drum_channel, p, n, s, t) for (l, _, p, n, s, t) in segs]
    return _render(sf, segs)


def _kits(seed):
    return render.render_hydrogen(np.random.default_rng(seed), 250)


def _synth(seed, label, count):
    return render.render_synth(np.random.default_rng(seed), count, label)


def _low_synth(seed, label, count):
    return render.render_low_synth(np.random.default_rng(seed), count, label)


def _strings(seed, label, count):
    import strings
    return render.render_synth(np.random.default_rng(seed), count, label, strings.make)


def _stems(seed):
    return render.render_stems(np.random.default_rng(seed), 15)


def _freepats(seed):
    import freepats
    return freepats.render_validation(seed)


def jobs(split):
    j = []
    if split in ("train", "all", "extra"):
        s = 1000
        for sf_name, sf in (("fluid", render.FLUID), ("muse", render.MUSESCORE)):
            for part in range(2):
                s += 1
                j.append((f"train-{sf_name}-drums{part}", _patterns, (s, sf, DRUMS, 250)))
                s += 1
                j.append((f"train-{sf_name}-bass{part}", _patterns, (s, sf, BASS, 350)))
                s += 1
                j.append((f"train-{sf_name}-other{part}", _patterns, (s, sf, OTHER, 400)))
            s += 1
            j.append((f"train-{sf_name}-lowkeys", _patterns, (s, sf, OTHER, 250, GUITAR_AND_KEYS)))
            s += 1
            j.append((f"train-{sf_name}-songs", _songs, (s, sf, None)))
            if split == "extra":
                j.append((f"train-{sf_name}-songs2", _songs, (s + 51, sf, None)))
                j.append((f"train-{sf_name}-lowlines", _low_lines, (s + 52, sf, 350)))
                j.append((f"train-{sf_name}-lowguitars", _low_guitars, (s + 53, sf, 300)))
        for i, sf in enumerate(render.AVL):
            j.append((f"train-avl{i}", _patterns, (1100 + i, sf, DRUMS, 200, None, (0,), 0)))
        for part in range(3):
            j.append((f"train-kits{part}", _kits, (1200 + part,)))
        for part in range(2):
            for label, count in ((DRUMS, 200), (BASS, 350), (OTHER, 250)):
                j.append((f"train-synth{label}-{part}", _synth, (1300 + 10 * part + label, label, count)))
        j.append(("train-stems", _stems, (1400,)))
        if split == "extra":
            for part in range(2):
                for label, count in ((BASS, 250), (OTHER, 350)):
                    j.append((f"train-lowsynth{label}-{part}", _low_synth, (1500 + 10 * part + label, label, count)))
    if split == "plain":
        s = 1700
        for part in range(2):
            for label, count in ((DRUMS, 150), (BASS, 350), (OTHER, 300)):
                s += 1
                j.append((f"train-plain-{label}-{part}", _patterns, (s, PLAIN, label, count)))
        j.append(("train-plain-lowkeys", _patterns, (1711, PLAIN, OTHER, 250, GUITAR_AND_KEYS)))
        j.append(("train-plain-lowlines", _low_lines, (1712, PLAIN, 300)))
        j.append(("train-plain-lowguitars", _low_guitars, (1713, PLAIN, 250)))
        j.append(("train-plain-songs", _songs, (1714, PLAIN, None)))
    if split == "strings":
        for part in range(2):
            for label, count in ((BASS, 450), (OTHER, 350)):
                j.append((f"train-strings{label}-{part}", _strings, (1600 + 10 * part + label, label, count)))
    if split in ("val", "all"):
        s = 5000
        for label, count in ((DRUMS, 250), (BASS, 250), (OTHER, 300)):
            s += 1
            j.append((f"val-timgm-{label}", _patterns, (s, render.TIMGM, label, count)))
        j.append(("val-timgm-songs", _songs, (5100, render.TIMGM, None)))
        j.append(("val-freepats", _freepats, (5200,)))
    return j


# Views per clip: training sees each clip coloured three ways, validation once.
VIEWS = {"train": 3, "val": 1}


def run(task):
    name, fn, args, out = task
    os.nice(10)
    bank = os.path.join(out, "banks", name + ".npz")
    feats = os.path.join(out, "feats", name + ".npz")
    if not os.path.exists(bank):
        render.save_bank(bank, fn(*args))
    if not os.path.exists(feats):
        b = np.load(bank)
        audio = b["audio"]  # read once: every item access of an .npz reads the whole array again
        offsets = np.concatenate([[0], np.cumsum(b["lengths"])])
        rng = np.random.default_rng(zlib.crc32(name.encode()))
        views = VIEWS[name.split("-")[0]]
        xs, ys = [], []
        for i in range(len(b["lengths"])):
            clip = audio[offsets[i]:offsets[i + 1]].astype(np.float32) / 32767.0
            for _ in range(views):
                xs.append(augment.example(rng, clip, float(b["tempos"][i])).astype(np.float16))
                ys.append(b["labels"][i])
        np.savez(feats, x=np.stack(xs) if xs else np.zeros((0, 64, 345), np.float16), y=np.array(ys, np.int8))
    return name


# Banks that also get a low-fidelity view of every clip ("lofi"): those where a bass and the instruments
# nearest to it meet.
LOFI_BANKS = ("fluid-bass", "muse-bass", "fluid-other", "muse-other", "songs", "lowkeys", "lowlines", "lowguitars",
              "synth1-", "synth2-", "strings1-", "plain-1-", "plain-2-")


def run_lofi(task):
    """One more view of each clip of a bank, first reduced by augment.lofi, then captured as usual."""
    name, out = task
    os.nice(10)
    feats = os.path.join(out, "feats", name + "~lofi.npz")
    if not os.path.exists(feats):
        b = np.load(os.path.join(out, "banks", name + ".npz"))
        audio = b["audio"]
        offsets = np.concatenate([[0], np.cumsum(b["lengths"])])
        rng = np.random.default_rng(zlib.crc32((name + "~lofi").encode()))
        xs = []
        for i in range(len(b["lengths"])):
            clip = augment.lofi(rng, audio[offsets[i]:offsets[i + 1]].astype(np.float32) / 32767.0)
            xs.append(augment.example(rng, clip, float(b["tempos"][i])).astype(np.float16))
        np.savez(feats, x=np.stack(xs), y=b["labels"].astype(np.int8), clip=np.arange(len(xs)))
    return name


def main():
    out = sys.argv[1]
    split = sys.argv[2] if len(sys.argv) > 2 else "all"
    os.makedirs(os.path.join(out, "banks"), exist_ok=True)
    os.makedirs(os.path.join(out, "feats"), exist_ok=True)
    if split == "lofi":
        banks = sorted(os.path.basename(p)[:-4] for p in glob.glob(os.path.join(out, "banks", "train-*.npz")))
        work, tasks = run_lofi, [(n, out) for n in banks if any(word in n for word in LOFI_BANKS)]
    else:
        work, tasks = run, [(n, f, a, out) for n, f, a in jobs(split)]
    with Pool(int(os.environ.get("CLASSIFIER_PROCESSES", "4"))) as pool:
        for name in pool.imap_unordered(work, tasks):
            print("done", name, flush=True)


if __name__ == "__main__":
    for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS"):
        os.environ[var] = "1"
    main()
