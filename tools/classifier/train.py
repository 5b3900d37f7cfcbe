"""Trains the instrument network and writes its weight tables and parity fixture.

    /usr/bin/python3 tools/classifier/train.py DATA_DIR [--epochs N] [--average N] [--init CHECKPOINT]
    /usr/bin/python3 tools/classifier/train.py DATA_DIR --mean-of CHECKPOINT... | --export-only CHECKPOINT
    /usr/bin/python3 tools/classifier/train.py DATA_DIR --check CHECKPOINT...

DATA_DIR is what make_data.py wrote. A fixed share of the training clips is held out, and the weights (an
epoch's, the mean of the last few, or the mean of several runs) are chosen on it alone; the validation sources are reported at every
epoch but not used to choose (unless --choose validation, the way the first shipped weights were chosen). The trained tables go to src/analysis/NeuralWeights.cpp and the parity
fixture to tests/analysis/NeuralParityFixture.h; figures for the documentation are printed.
"""

import argparse
import glob
import hashlib
import os
import sys
import time
import zlib

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import frontend  # noqa: E402
from make_data import VIEWS  # noqa: E402
from patterns import CLASS_NAMES  # noqa: E402

SEED = 20261229


class Net(nn.Module):
    def __init__(self):
        super().__init__()
        self.conv1 = nn.Conv2d(1, 32, 3, stride=2, padding=1)
        self.bn1 = nn.BatchNorm2d(32, eps=1e-5)
        self.conv2 = nn.Conv2d(32, 64, 3, padding=1)
        self.bn2 = nn.BatchNorm2d(64, eps=1e-5)
        self.conv3 = nn.Conv2d(64, 128, 3, padding=1)
        self.bn3 = nn.BatchNorm2d(128, eps=1e-5)
        self.fc1 = nn.Linear(128, 64)
        self.fc2 = nn.Linear(64, 3)
        self.drop = nn.Dropout(0.2)

    def forward(self, x):
        x = F.max_pool2d(F.relu(self.bn1(self.conv1(x))), 2)
        x = F.max_pool2d(F.relu(self.bn2(self.conv2(x))), 2)
        x = F.relu(self.bn3(self.conv3(x)))
        x = x.mean(dim=(2, 3))
        return self.fc2(self.drop(F.relu(self.fc1(x))))


def tensors(net):
    """The 22 tensors in the order and under the names of the plug-in's weight tables."""
    out = []
    for i, (conv, bn) in enumerate(((net.conv1, net.bn1), (net.conv2, net.bn2), (net.conv3, net.bn3)), 1):
        out += [(f"conv{i}.weight", conv.weight), (f"conv{i}.bias", conv.bias), (f"bn{i}.gamma", bn.weight),
                (f"bn{i}.beta", bn.bias), (f"bn{i}.mean", bn.running_mean), (f"bn{i}.var", bn.running_var)]
    out += [("fc1.weight", net.fc1.weight), ("fc1.bias", net.fc1.bias), ("fc2.weight", net.fc2.weight),
            ("fc2.bias", net.fc2.bias)]
    return [(n, t.detach().cpu().numpy().astype(np.float32).ravel()) for n, t in out]


def load(data, split, leave_out=()):
    """The maps of a split, their labels, the bank each came from and its clip's number in that bank."""
    xs, ys, names, clips = [], [], [], []
    for path in sorted(glob.glob(os.path.join(data, "feats", split + "-*.npz"))):
        if any(word in os.path.basename(path) for word in leave_out):
            continue
        d = np.load(path)
        if len(d["y"]):
            xs.append(d["x"])
            ys.append(d["y"].astype(np.int64))
            # Further views of a bank ("NAME~lofi") count as its clips, so a held-out clip stays out in all views.
            names += [os.path.basename(path)[:-4].split("~")[0]] * len(d["y"])
            clips.append(d["clip"] if "clip" in d else np.arange(len(d["y"])) // VIEWS[split])
    return np.concatenate(xs), np.concatenate(ys), np.array(names), np.concatenate(clips)


def held_out(names, clips, percent):
    """A fixed share of the training clips, all views of each, kept apart to choose the weights on."""
    return np.array([zlib.crc32(f"{n}:{c}".encode()) % 100 < percent for n, c in zip(names, clips)], bool)


def mask(x, rng):
    """Blanks a few bands and frames (the map's mean is 0)."""
    b = x.shape[0]
    for _ in range(2):
        f0 = rng.integers(0, 64, b)
        fw = rng.integers(0, 8, b)
        t0 = rng.integers(0, 345, b)
        tw = rng.integers(0, 40, b)
        for i in range(b):
            x[i, 0, f0[i]:f0[i] + fw[i], :] = 0
            x[i, 0, :, t0[i]:t0[i] + tw[i]] = 0
    return x


def evaluate(net, x, y, batch=256):
    net.eval()
    preds = []
    with torch.no_grad():
        for i in range(0, len(x), batch):
            xb = torch.from_numpy(x[i:i + batch].astype(np.float32)).unsqueeze(1)
            preds.append(net(xb).argmax(1).numpy())
    p = np.concatenate(preds)
    confusion = np.zeros((3, 3), np.int64)
    for t, q in zip(y, p):
        confusion[t, q] += 1
    return p, confusion


def report(title, confusion):
    per = confusion.diagonal() / np.maximum(1, confusion.sum(1))
    print(f"{title}: {confusion.trace() / max(1, confusion.sum()):.4f} overall;",
          " ".join(f"{CLASS_NAMES[i]} {per[i]:.4f}" for i in range(3)), flush=True)
    print("  true \\ said  " + " ".join(f"{n:>7}" for n in CLASS_NAMES))
    for i in range(3):
        print(f"  {CLASS_NAMES[i]:>11}  " + " ".join(f"{v:7d}" for v in confusion[i]))
    return per.min(), confusion.trace() / max(1, confusion.sum())


def score(confusion):
    """What the weights are chosen by: the mean of the three classes' shares right, then the overall share."""
    per = confusion.diagonal() / np.maximum(1, confusion.sum(1))
    return per.mean(), confusion.trace() / max(1, confusion.sum())


def datasets(args):
    """The training maps without the held-out clips, the held-out clips, the validation maps, and how often
    each training map is drawn relative to the others of its class."""
    x, y, names, clips = load(args.data, "train", args.leave_out)
    tune = held_out(names, clips, args.hold_out)
    tx, ty = x[tune], y[tune]
    x, y = x[~tune], y[~tune]
    # Song channels are the nearest to what a band plays: they are drawn more often within their class.
    boost = np.where([("songs" in n) for n in names[~tune]], args.song_weight, 1.0)
    vx, vy, _, _ = load(args.data, "val")
    print(f"train {len(y)} ({np.bincount(y, minlength=3)}), held out {len(ty)} ({np.bincount(ty, minlength=3)}), "
          f"val {len(vy)} ({np.bincount(vy, minlength=3)})", flush=True)
    return x, y, tx, ty, vx, vy, boost


def mean_of(args):
    """The mean of the weights of several runs that started from the same weights, reported as an epoch is."""
    torch.set_num_threads(args.threads)
    x, _, tx, ty, vx, vy, _ = datasets(args)
    path = average(args, x, args.mean_of)
    net = Net()
    net.load_state_dict(torch.load(path))
    print("mean of " + ", ".join(args.mean_of) + ":", flush=True)
    check(net, tx, ty, vx, vy, args.choose)
    return path


def check_only(args):
    """Reports checkpoints on the held-out clips of this data, so that runs on other data can be compared."""
    torch.set_num_threads(args.threads)
    _, _, tx, ty, vx, vy, _ = datasets(args)
    for path in args.check:
        net = Net()
        net.load_state_dict(torch.load(path))
        print(path + ":", flush=True)
        print(f"  score {check(net, tx, ty, vx, vy, args.choose)[0]:.4f}", flush=True)


def train(args):
    torch.manual_seed(SEED)
    rng = np.random.default_rng(SEED)
    torch.set_num_threads(args.threads)
    x, y, tx, ty, vx, vy, boost = datasets(args)
    net = Net()
    if args.init:
        net.load_state_dict(torch.load(args.init))
    opt = torch.optim.AdamW(net.parameters(), lr=2e-3, weight_decay=1e-3)
    steps_per_epoch = len(y) // args.batch
    sched = torch.optim.lr_scheduler.OneCycleLR(opt, max_lr=args.max_lr, total_steps=args.epochs * steps_per_epoch,
                                                pct_start=0.15)
    weights = boost / np.bincount(y, weights=boost, minlength=3)[y]  # each class a third of every batch
    weights /= weights.sum()
    # A class's weight in the loss moves the lines between the classes towards the others' side of them.
    class_weight = torch.tensor(args.class_weight, dtype=torch.float32)
    candidates = []
    for epoch in range(args.epochs):
        net.train()
        order = rng.choice(len(y), size=steps_per_epoch * args.batch, p=weights)
        t0, total = time.time(), 0.0
        for s in range(steps_per_epoch):
            idx = order[s * args.batch:(s + 1) * args.batch]
            xb = mask(x[idx].astype(np.float32)[:, None], rng)
            yb = torch.from_numpy(y[idx])
            if args.mixup:  # blends pairs of maps, and their answers in the same shares
                share = float(rng.beta(args.mixup, args.mixup))
                pair = rng.permutation(len(idx))
                logits = net(torch.from_numpy(share * xb + (1 - share) * xb[pair]))
                loss = share * F.cross_entropy(logits, yb, class_weight, label_smoothing=0.05) + \
                    (1 - share) * F.cross_entropy(logits, yb[pair], class_weight, label_smoothing=0.05)
            else:
                loss = F.cross_entropy(net(torch.from_numpy(xb)), yb, class_weight, label_smoothing=0.05)
            opt.zero_grad()
            loss.backward()
            opt.step()
            sched.step()
            total += loss.item()
        print(f"epoch {epoch + 1}: loss {total / steps_per_epoch:.4f} ({time.time() - t0:.0f} s)", flush=True)
        path = os.path.join(args.work, f"epoch-{epoch + 1}.pt")
        torch.save(net.state_dict(), path)
        candidates.append((path, check(net, tx, ty, vx, vy, args.choose)))
    if args.average:
        path = average(args, x, [os.path.join(args.work, f"epoch-{e}.pt")
                                 for e in range(args.epochs - args.average + 1, args.epochs + 1)])
        net.load_state_dict(torch.load(path))
        print(f"mean of the last {args.average} epochs:", flush=True)
        candidates.append((path, check(net, tx, ty, vx, vy, args.choose)))
    chosen = max(candidates, key=lambda c: c[1])[0] if args.choose != "last" else candidates[-1][0]
    print(f"chosen ({args.choose}):", os.path.basename(chosen), flush=True)
    return chosen


def check(net, tx, ty, vx, vy, choose):
    """Reports the held-out training clips and the validation set; gives the score to choose by."""
    held = (0.0, 0.0)
    if len(ty):
        confusion = evaluate(net, tx, ty)[1]
        report("  held out", confusion)
        held = score(confusion)
    if len(vy):
        worst, overall = report("  validation" + ("" if choose == "validation" else " (not used to choose)"),
                                evaluate(net, vx, vy)[1])
        if choose == "validation":  # how the first weights were chosen: optimistic for unseen sources
            return worst >= 0.88, overall
    return held


def average(args, x, paths):
    """The mean of several checkpoints' weights, with the batch statistics measured again on training maps."""
    states = [torch.load(p) for p in paths]
    mean = {k: sum(s[k].float() for s in states) / len(states) for k in states[0]}
    net = Net()
    net.load_state_dict(mean)
    for bn in (net.bn1, net.bn2, net.bn3):
        bn.reset_running_stats()
        bn.momentum = None  # a plain average over the batches below
    rng = np.random.default_rng(SEED + 1)
    net.train()
    with torch.no_grad():
        for _ in range(60):
            idx = rng.choice(len(x), size=args.batch)
            net(torch.from_numpy(x[idx].astype(np.float32)[:, None]))
    path = os.path.join(args.work, "averaged.pt")
    torch.save(net.state_dict(), path)
    return path


def summarise(net, data):
    vx, vy, vnames, _ = load(data, "val")
    p, confusion = evaluate(net, vx, vy)
    report("validation, all", confusion)
    for source in sorted(set(n.split("-")[1] for n in vnames)):
        sel = np.array([n.split("-")[1] == source for n in vnames])
        c = np.zeros((3, 3), np.int64)
        for t, q in zip(vy[sel], p[sel]):
            c[t, q] += 1
        report(f"validation, {source}", c)


# Parity fixture: signals that both the trainer and the plug-in's tests make from a formula.
def fixture_signals():
    sigs = []
    t = np.arange(int(2.5 * 48000)) / 48000.0
    left = 0.5 * np.sin(2 * np.pi * 110.0 * t) + 0.2 * np.sin(2 * np.pi * 220.0 * t)
    sigs.append(("tone", 48000.0, np.stack([left, 0.5 * left]).astype(np.float32)))
    n = 6 * 44100
    state, noise = 12345, np.empty(n)
    for i in range(n):
        state = (1664525 * state + 1013904223) % 2 ** 32
        noise[i] = (state >> 8) / 16777216.0 * 2.0 - 1.0
    since = (np.arange(n) % 22050) / 44100.0
    sigs.append(("clicks", 44100.0, (noise * np.exp(-since / 0.03))[None].astype(np.float32)))
    t = np.arange(3 * 44100) / 44100.0
    chord = sum(np.sin(2 * np.pi * f * t) for f in (261.63, 329.63, 392.0)) * 0.2 * np.exp(-t / 1.5)
    sigs.append(("chord", 44100.0, chord[None].astype(np.float32)))
    return sigs


def c_float(v):
    """A C++ float literal that reads back as the same float."""
    text = f"{float(v):.9g}"
    if not any(ch in text for ch in ".en"):
        text += ".0"
    return text + "f"


def export(net):
    net.eval()
    parts_sizes = [288] + [32] * 5 + [9216] * 2 + [64] * 5 + [14746] * 3 + [14745] * 2 + [128] * 5 + [8192, 64, 192, 3]
    flat = np.concatenate([t for _, t in tensors(net)])
    assert len(flat) == 102019 == sum(parts_sizes)
    fingerprint = hashlib.sha256(flat.tobytes()).hexdigest()[:32]
    lines = ["// Trained instrument network weights, written by tools/classifier/train.py. Do not edit.",
             "// clang-format off", "", '#include "analysis/NeuralWeights.h"', "", "namespace nnw", "{", ""]
    pos = 0
    for i, size in enumerate(parts_sizes):
        lines.append(f"const float kP{i}[{size}] = {{")
        values = flat[pos:pos + size]
        for j in range(0, size, 8):
            lines.append("    " + ", ".join(c_float(v) for v in values[j:j + 8]) + ",")
        lines.append("};")
        pos += size
    lines.append("")
    lines.append("const Part kParts[kPartCount] = {")
    lines += [f"    {{kP{i}, {s}u}}," for i, s in enumerate(parts_sizes)]
    lines.append("};")
    lines.append("")
    lines.append(f'const char* const kFingerprint = "{fingerprint}";')
    lines.append("")
    lines.append("} // namespace nnw")
    with open(os.path.join(REPO, "src", "analysis", "NeuralWeights.cpp"), "w") as f:
        f.write("\n".join(lines) + "\n")

    rows = []
    with torch.no_grad():
        for name, rate, audio in fixture_signals():
            m = frontend.features(audio, rate)
            logits = net(torch.from_numpy(m)[None, None]).numpy()[0]
            rows.append(f'    {{"{name}", {{{", ".join(c_float(v) for v in logits)}}}, '
                        f'{{{", ".join(c_float(v) for v in (m[0, 0], m[31, 172], m[63, 344], float(m.mean(1)[10])))}}}}},')
    header = ["// Logits and map samples of the trained network on the formula signals of the parity test,",
              "// written by tools/classifier/train.py together with the weights they belong to.", "// clang-format off",
              "#pragma once", "",
              "namespace quelto::test", "{", "",
              "struct ParityCase", "{", "    const char* signal;", "    float logits[3];",
              "    // map[0][0], map[31][172], map[63][344] and the mean of band 10", "    float mapProbes[4];", "};", "",
              f'inline constexpr const char* kParityFingerprint = "{fingerprint}";', "",
              "inline constexpr ParityCase kParityCases[] = {"] + rows + ["};", "", "} // namespace quelto::test"]
    with open(os.path.join(REPO, "tests", "analysis", "NeuralParityFixture.h"), "w") as f:
        f.write("\n".join(header) + "\n")
    print("fingerprint", fingerprint, flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data")
    ap.add_argument("--epochs", type=int, default=14)
    ap.add_argument("--max-lr", type=float, default=3e-3)
    ap.add_argument("--average", type=int, default=0, help="average the weights of the last N epochs")
    ap.add_argument("--batch", type=int, default=64)
    ap.add_argument("--song-weight", type=float, default=2.0,
                    help="how much more often a song window is drawn than another clip of its class")
    ap.add_argument("--hold-out", type=int, default=8,
                    help="percent of the training clips kept apart to choose the epoch on")
    ap.add_argument("--choose", choices=("held-out", "validation", "last"), default="held-out",
                    help="what the weights are chosen on")
    ap.add_argument("--leave-out", nargs="*", default=[], help="training banks whose names hold any of these")
    ap.add_argument("--work", help="where the checkpoints go (DATA_DIR by default)")
    ap.add_argument("--export-only")
    ap.add_argument("--init", help="start from these weights instead of random ones")
    ap.add_argument("--mixup", type=float, default=0.0,
                    help="blend pairs of training maps, the share drawn from Beta(a, a); 0 blends none")
    ap.add_argument("--class-weight", type=float, nargs=3, default=[1.0, 1.0, 1.0], metavar=("DRUMS", "BASS", "OTHER"),
                    help="each class's weight in the loss (the batches stay balanced)")
    ap.add_argument("--mean-of", nargs="+", help="average these checkpoints' weights instead of training")
    ap.add_argument("--check", nargs="+", help="only report these checkpoints on the held-out clips and validation")
    ap.add_argument("--threads", type=int, default=4, help="threads for the network's arithmetic")
    args = ap.parse_args()
    args.work = args.work or args.data
    os.makedirs(args.work, exist_ok=True)
    os.nice(10)
    if args.check:
        return check_only(args)
    checkpoint = args.export_only or (mean_of(args) if args.mean_of else train(args))
    net = Net()
    net.load_state_dict(torch.load(checkpoint))
    net.eval()
    export(net)
    summarise(net, args.data)


if __name__ == "__main__":
    main()
