"""Just enough Standard MIDI File reading and writing for the training renders."""

import struct

TICKS_PER_SECOND = 960  # 480 ticks per quarter at the default 120 bpm


def _varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


def write(path, events):
    """events: (time_s, bytes) messages; written as one track at 120 bpm."""
    data = bytearray()
    now = 0
    for t, msg in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        tick = max(now, int(round(t * TICKS_PER_SECOND)))
        data += _varlen(tick - now) + bytes(msg)
        now = tick
    data += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480))
        f.write(b"MTrk" + struct.pack(">I", len(data)) + data)


def notes_to_events(notes, channel, program=None, start=0.0):
    """notes: (onset_s, duration_s, pitch, velocity). Adds a program change when given."""
    ev = []
    if program is not None:
        ev.append((start, bytes([0xC0 | channel, program & 0x7F])))
    for on, dur, pitch, vel in notes:
        if not 0 <= pitch <= 127:
            continue
        ev.append((start + on, bytes([0x90 | channel, pitch, max(1, min(127, int(vel)))])))
        ev.append((start + on + max(0.01, dur), bytes([0x80 | channel, pitch, 0])))
    return ev


def _quantity(data, i):
    """Reads the variable-length quantity at i: seven bits a byte, high bit set on all but the last."""
    value = 0
    while True:
        b = data[i]
        i += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, i


def read(path):
    """Returns {channel: {"program": int, "notes": [(onset_s, dur_s, pitch, vel)]}} with tempo applied."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"MThd":
        return {}
    _, fmt, ntracks, division = struct.unpack(">IHHH", raw[4:14])
    if division & 0x8000:
        return {}
    pos = 14
    timed = []  # (tick, order, kind, data)
    order = 0
    for _ in range(ntracks):
        if raw[pos:pos + 4] != b"MTrk":
            break
        length = struct.unpack(">I", raw[pos + 4:pos + 8])[0]
        track = raw[pos + 8:pos + 8 + length]
        pos += 8 + length
        i, tick, status = 0, 0, 0
        while i < len(track):
            delta, i = _quantity(track, i)
            tick += delta
            b = track[i]
            if b & 0x80:
                status = b
                i += 1
            if status == 0xFF:
                kind = track[i]
                i += 1
                n, i = _quantity(track, i)
                if kind == 0x51 and n == 3:
                    timed.append((tick, order, "tempo", int.from_bytes(track[i:i + 3], "big")))
                i += n
            elif status in (0xF0, 0xF7):
                n, i = _quantity(track, i)
                i += n
            else:
                hi = status & 0xF0
                size = 1 if hi in (0xC0, 0xD0) else 2
                timed.append((tick, order, "msg", (status, bytes(track[i:i + size]))))
                i += size
            order += 1
    timed.sort(key=lambda e: (e[0], e[1]))
    tempo, last_tick, seconds = 500000, 0, 0.0
    channels = {}
    active = {}
    for tick, _, kind, data in timed:
        seconds += (tick - last_tick) * tempo / 1e6 / division
        last_tick = tick
        if kind == "tempo":
            tempo = data
            continue
        status, body = data
        ch, hi = status & 0x0F, status & 0xF0
        entry = channels.setdefault(ch, {"program": 0, "notes": []})
        if hi == 0xC0:
            entry["program"] = body[0]
        elif hi == 0x90 and body[1] > 0:
            active[(ch, body[0])] = (seconds, body[1])
        elif hi == 0x80 or (hi == 0x90 and body[1] == 0):
            started = active.pop((ch, body[0]), None)
            if started:
                entry["notes"].append((started[0], seconds - started[0], body[0], started[1]))
    return {ch: e for ch, e in channels.items() if e["notes"]}
