"""Renders the raw material of the training and validation sets into clip banks.

A bank is an .npz of mono 44.1 kHz int16 clips with a label and a tempo each. Nothing rendered here is
kept in the repository: run `make_data.py`, which calls these, to rebuild it all from the installed packages.
"""

import glob
import os
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ET

import numpy as np

import midi
import synth
from patterns import (BASS, BASS_PROGRAMS, DRUMS, OTHER, OTHER_PROGRAMS, bass_loop, drum_loop,
                      other_loop)

RATE = 44100
GAP = 2.5  # seconds of silence between rendered segments, for release tails
DRUM_KITS = (0, 8, 16, 24, 25, 32, 40, 48)

FLUID = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
MUSESCORE = "/usr/share/sounds/sf3/MuseScore_General_Full.sf3"
AVL = ("/usr/share/sounds/sf2/Black_Pearl_4_LV2.sf2", "/usr/share/sounds/sf2/Red_Zeppelin_4_LV2.sf2")
TIMGM = "/usr/share/sounds/sf2/TimGM6mb.sf2"
FREEPATS = "/usr/share/midi/freepats"
HYDROGEN = "/usr/share/hydrogen/data/drumkits"
SONG_MIDI = sorted(glob.glob("/usr/share/games/openttd/baseset/openmsx/*.mid")
                   + glob.glob("/usr/share/planetblupi/music/*.mid"))
STEMS = sorted(glob.glob("/usr/share/games/fretsonfire/data/songs/*/*/guitar.ogg"))


def decode(path, rate=RATE):
    raw = subprocess.run(["sox", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1",
                          "-r", str(rate), "-"], capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.float32).copy()


def save_bank(path, clips):
    """clips: (audio float, label, tempo)."""
    audio = [np.clip(c[0] / max(1e-9, np.abs(c[0]).max()) * 0.9, -1, 1) for c in clips]
    lengths = np.array([len(a) for a in audio], dtype=np.int64)
    data = np.concatenate([(a * 32767).astype(np.int16) for a in audio]) if audio else np.zeros(0, np.int16)
    np.savez(path, audio=data, lengths=lengths, labels=np.array([c[1] for c in clips], np.int8),
             tempos=np.array([c[2] for c in clips], np.float32))


def pattern_segments(rng, count, label, drum_programs=DRUM_KITS, programs=None):
    """Random loops as segments: (label, channel, program, notes, seconds, tempo)."""
    segs = []
    for _ in range(count):
        tempo = float(rng.uniform(70, 170))
        seconds = float(rng.uniform(5.0, 8.0))
        if label == DRUMS:
            segs.append((DRUMS, 9, int(rng.choice(drum_programs)), drum_loop(rng, tempo, seconds), seconds, tempo))
        elif label == BASS:
            segs.append((BASS, 0, int(rng.choice(BASS_PROGRAMS)), bass_loop(rng, tempo, seconds), seconds, tempo))
        else:
            program = int(rng.choice(programs or OTHER_PROGRAMS))
            segs.append((OTHER, 0, program, other_loop(rng, tempo, seconds, program), seconds, tempo))
    return segs


def song_segments(rng, paths, per_channel=3, seconds=7.0):
    """Windows of single channels of the packaged MIDI songs, labelled by channel and program."""
    segs = []
    for path in paths:
        try:
            song = midi.read(path)
        except (IndexError, ValueError):
            continue
        for ch, entry in song.items():
            program = entry["program"]
            if ch == 9:
                label = DRUMS
            elif program in BASS_PROGRAMS:
                label = BASS
            elif program in OTHER_PROGRAMS:
                label = OTHER
            else:
                continue
            notes = sorted(entry["notes"])
            end = max(n[0] for n in notes)
            for _ in range(per_channel):
                start = rng.uniform(0, max(0.0, end - seconds))
                window = [(n[0] - start, min(n[1], seconds + 1 - (n[0] - start)), n[2], n[3])
                          for n in notes if start <= n[0] < start + seconds]
                if len(window) >= 6 and window[-1][0] - window[0][0] > seconds * 0.5:
                    segs.append((label, 9 if label == DRUMS else 0, program, window, seconds, 120.0))
    return segs


def render_soundfont(sf, segs, gain=0.6):
    """Renders every segment in one pass and cuts the clips back out."""
    events, starts, t = [], [], 0.5
    for label, ch, program, notes, seconds, _ in segs:
        events += midi.notes_to_events(notes, ch, program, start=t)
        events.append((t + seconds + 1.2, bytes([0xB0 | ch, 123, 0])))
        starts.append(t)
        t += seconds + GAP
    with tempfile.TemporaryDirectory() as tmp:
        mid, wav = os.path.join(tmp, "in.mid"), os.path.join(tmp, "out.raw")
        midi.write(mid, events)
        subprocess.run(["fluidsynth", "-ni", "-q", "-R", "0", "-C", "0", "-g", str(gain), "-r", str(RATE),
                        "-o", "synth.cpu-cores=1", "-o", "synth.polyphony=256", "-T", "raw", "-O", "s16",
                        "-F", wav, sf, mid], check=True, capture_output=True)
        audio = np.fromfile(wav, dtype=np.int16).reshape(-1, 2).astype(np.float32).mean(axis=1) / 32768.0
    clips = []
    for (label, _, _, _, seconds, tempo), start in zip(segs, starts):
        a = audio[int(start * RATE):int((start + seconds + 0.8) * RATE)]
        if len(a) > RATE and np.sqrt(np.mean(a ** 2)) > 1e-4:
            clips.append((a, label, tempo))
    return clips


# Drum kits of folders of samples (hydrogen kits): instrument names mapped onto the pattern's notes.
_KIT_WORDS = ((36, r"kick|bd|bass ?drum|bassdrum"), (38, r"snare|sd|rim"), (39, r"clap"),
              (46, r"open"), (42, r"hat|hh"), (49, r"crash|splash|china"), (51, r"ride|bell"),
              (45, r"tom"), (60, r"conga|bongo|djemb|tabla|perc|cajon|darbuk"), (70, r"shak|tamb|mara"),
              (56, r"cow|block|clav|agogo"))


def load_hydrogen_kit(folder):
    """Returns {gm_pitch: [sample arrays]} for one kit folder."""
    xml = os.path.join(folder, "drumkit.xml")
    if not os.path.exists(xml):
        return {}
    text = re.sub(r'xmlns="[^"]+"', "", open(xml, encoding="utf-8", errors="replace").read())
    root = ET.fromstring(text)
    kit = {}
    for inst in root.iter("instrument"):
        name = (inst.findtext("name") or "").lower()
        files = [f.text for f in inst.iter("filename") if f.text]
        if not files:
            continue
        pitch = next((p for p, words in _KIT_WORDS if re.search(words, name)), None)
        if pitch is None:
            continue
        try:
            sample = decode(os.path.join(folder, files[len(files) // 2]))
        except subprocess.CalledProcessError:
            continue
        if len(sample) > 16:
            kit.setdefault(pitch, []).append(sample[: int(RATE * 1.5)])
    return kit


def kit_hit(kit, rng):
    fallback = {35: 36, 40: 38, 37: 38, 44: 42, 57: 49, 53: 51, 59: 51, 41: 45, 43: 45, 47: 45, 48: 45,
                50: 45, 61: 60, 62: 60, 63: 60, 64: 60, 65: 60, 66: 60, 54: 70, 69: 70, 82: 70, 75: 56,
                76: 56, 77: 56, 67: 56, 68: 56}

    def hit(pitch):
        choices = kit.get(pitch) or kit.get(fallback.get(pitch, -1))
        if not choices:
            return None
        s = choices[rng.integers(len(choices))]
        if pitch in (41, 43, 47, 48, 50) and 45 in kit:  # one tom sample, retuned
            ratio = 2 ** ((pitch - 45) / 12)
            s = np.interp(np.arange(0, len(s) - 1, ratio), np.arange(len(s)), s)
        return s
    return hit


def render_hydrogen(rng, count):
    kits = [k for k in (load_hydrogen_kit(f) for f in sorted(glob.glob(HYDROGEN + "/*"))) if 36 in k or 38 in k]
    clips = []
    for _ in range(count):
        kit = kits[rng.integers(len(kits))]
        tempo, seconds = float(rng.uniform(70, 170)), float(rng.uniform(5, 8))
        a = synth.render_drums(rng, drum_loop(rng, tempo, seconds), seconds, hit=kit_hit(kit, rng))
        if np.abs(a).max() > 1e-4:
            clips.append((a, DRUMS, tempo))
    return clips


def render_synth(rng, count, label, make=synth.make):
    clips = []
    for _ in range(count):
        tempo, seconds = float(rng.uniform(70, 170)), float(rng.uniform(5, 8))
        a = make(rng, label, tempo, seconds)
        if np.abs(a).max() > 1e-4:
            clips.append((a, label, tempo))
    return clips


def render_low_synth(rng, count, label):
    return render_synth(rng, count, label, synth.make_low)


def render_stems(rng, per_stem, seconds=8.0):
    """Windows of the recorded guitar stems that hold playing."""
    clips = []
    for path in STEMS:
        a = decode(path)
        n = int(seconds * RATE)
        tries = 0
        got = 0
        while got < per_stem and tries < per_stem * 6 and len(a) > n:
            tries += 1
            start = int(rng.integers(0, len(a) - n))
            w = a[start:start + n]
            if np.sqrt(np.mean(w ** 2)) > 0.02:
                clips.append((w.copy(), OTHER, 120.0))
                got += 1
    return clips
