"""Writes the captured layers behind a split's network inputs as audio, for the plug-in's own classifiers.

    /usr/bin/python3 tools/classifier/dump_captures.py DATA_DIR val

Replays the same random choices as make_data.py, so each layer is exactly the one whose map the trainer
saw. Writes DATA_DIR/captures-SPLIT.f32 (mono float samples back to back) and DATA_DIR/captures-SPLIT.txt,
one line per layer: "offset length rate label source".
"""

import glob
import os
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import augment  # noqa: E402
from make_data import VIEWS  # noqa: E402


def main():
    data, split = sys.argv[1], sys.argv[2]
    os.nice(10)
    offset = 0
    with open(os.path.join(data, f"captures-{split}.f32"), "wb") as audio_out, \
            open(os.path.join(data, f"captures-{split}.txt"), "w") as index:
        for bank in sorted(glob.glob(os.path.join(data, "banks", split + "-*.npz"))):
            name = os.path.basename(bank)[:-4]
            b = np.load(bank)
            audio = b["audio"]
            offsets = np.concatenate([[0], np.cumsum(b["lengths"])])
            rng = np.random.default_rng(zlib.crc32(name.encode()))
            for i in range(len(b["lengths"])):
                clip = audio[offsets[i]:offsets[i + 1]].astype(np.float32) / 32767.0
                for _ in range(VIEWS[split]):
                    layer, rate = augment.capture(rng, clip, float(b["tempos"][i]))
                    layer.astype("<f4").tofile(audio_out)
                    index.write(f"{offset} {len(layer)} {rate} {int(b['labels'][i])} {name}\n")
                    offset += len(layer)


if __name__ == "__main__":
    main()
