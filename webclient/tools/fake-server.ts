// A stand-in for the instrument, for developing and photographing the client without audio:
// it serves the built client, keeps a state, answers commands with deltas and sends telemetry.
//
//   node fake-server.mjs [--port 3456] [--dist path] [--riffs 6] [--no-jam] [--save file] [--state file]
//
// --state starts from a "STATE_FULL" message read from a file, such as one the instrument's own
// state builder wrote.
//
// With --save it keeps its jams and riffs in that file and comes back from it with no jam open,
// as the instrument does after a restart.

import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { WebSocketServer, type WebSocket } from 'ws';
import type { RiffSummary, ServerState } from '../src/model/protocol';
import { sampleRiff, sampleState } from './sample-state';

const args = process.argv.slice(2);
const option = (name: string, fallback: string) => {
  const at = args.indexOf(`--${name}`);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const port = Number(option('port', '3456'));
const dist = option('dist', 'dist');
const riffCount = Number(option('riffs', '6'));

const saveFile = option('save', '');
const saved: { jams: ServerState['jams']; riffs: RiffSummary[] } | null =
  saveFile && existsSync(saveFile) ? JSON.parse(readFileSync(saveFile, 'utf8')) : null;

const stateFile = option('state', '');
let state: ServerState = stateFile ? JSON.parse(readFileSync(stateFile, 'utf8')).data : sampleState(riffCount);
if (args.includes('--no-jam') || saved) state = { ...state, selectedJamId: '' };
if (saved) state = { ...state, jams: saved.jams };
let riffs: RiffSummary[] = stateFile ? (state.riffHistory ?? []) : Array.from({ length: riffCount }, (_, i) => sampleRiff(i + 1));
let nextRiff = riffCount + 1 + (saved?.riffs.length ?? 0);

// A lively moment for pictures: the band is playing, Ben holds a pad, the mix is not flat.
const showcase = args.includes('--showcase');
if (showcase) {
  const levels = [0.92, 0.74, 1.12, 0.66, 1, 1, 1, 1];
  state = {
    ...state,
    transport: { ...state.transport, isPlaying: true, bpm: 96, isRecordFirstLoopMode: false },
    slots: state.slots.map((slot, i) => ({ ...slot, volume: levels[i], muted: i === 3, solo: false, duck: i === 1, volumeTouched: i < 4 })),
    fxOwner: state.fxOwner.map((owner, i) => (i === 4 ? 2 : owner)),
    activeMode: { ...state.activeMode, lastTouchedName: 'Delay', lastTouchedType: [2, 2, 0, 0, 0, 0] },
    modKnobLabels: ['Sync Mode', 'Ping-Pong', 'Damping', 'Wow', '', '', '', ''],
    playerSelectedLayers: [0b111, 0, 0, 0, 0, 0],
    allPlayerMicFx: state.allPlayerMicFx.map((fx, i) => (i === 0 ? { ...fx, reverb: { ...fx.reverb, active: true } } : fx)),
    arp: { ...state.arp, enabled: true },
  };
}

function save() {
  if (saveFile) writeFileSync(saveFile, JSON.stringify({ jams: state.jams, riffs }));
}
let recording = false;
let playhead = 0;

const files = ['assets/html2canvas-pro.esm.js', 'assets/index.css', 'assets/index.js', 'index.html', 'quelto-logo.png', 'sine-icon-demo.html'];
const types: Record<string, string> = { html: 'text/html', js: 'application/javascript', css: 'text/css', png: 'image/png' };

const http = createServer((request, response) => {
  const path = decodeURIComponent((request.url ?? '/').split('?')[0]);
  const name = path === '/' ? 'index.html' : path.slice(1);
  const file = files.find((entry) => name === entry || name.endsWith(`/${entry.split('/').pop()}`)) ?? (name.includes('.') ? null : 'index.html');
  if (!file) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'Content-Type': types[file.split('.').pop()!] ?? 'text/plain', 'Cache-Control': 'no-cache' });
  response.end(readFileSync(join(dist, file)));
});

const sockets = new WebSocketServer({ server: http, path: '/ws' });
const clients = new Set<WebSocket>();
const broadcast = (message: unknown) => {
  const text = JSON.stringify(message);
  for (const client of clients) client.send(text);
};

function withRiffs(s: ServerState): ServerState {
  const window = riffs.slice(-20);
  const selected = window[window.length - 1];
  return {
    ...s,
    riffHistory: window,
    riffHistoryTotal: riffs.length,
    selectedRiffId: selected?.id,
    contentMask: selected ? (1 << selected.layers) - 1 : 0,
  };
}

/** Sends a delta for every top-level key whose value changed. */
function change(update: (s: ServerState) => ServerState) {
  const before = state;
  state = update(state);
  save();
  setTimeout(() => {
    for (const topic of Object.keys(state) as (keyof ServerState)[]) {
      if (JSON.stringify(before[topic]) !== JSON.stringify(state[topic])) {
        broadcast({ type: 'STATE_DELTA', data: { topic, data: state[topic] } });
      }
    }
  }, 120);
}

const at = <T>(list: T[], index: number, value: T) => list.map((entry, i) => (i === index ? value : entry));

type Command = Record<string, unknown> & { type: string };
const playerSlot = (c: Command) => Math.min(Math.max(Number(c.playerId) || 1, 1), 6) - 1;
const handlers: Record<string, (command: Command, socket: WebSocket) => void> = {
  PLAYER_CONNECTED: (c) => broadcast({ type: 'PLAYER_JOINED', playerId: c.playerId }),
  PLAY_PAUSE: () => change((s) => ({ ...s, transport: { ...s.transport, isPlaying: !s.transport.isPlaying } })),
  SET_BPM: (c) => change((s) => ({ ...s, transport: { ...s.transport, bpm: Number(c.bpm) } })),
  SET_VOLUME: (c) => change((s) => ({ ...s, slots: at(s.slots, Number(c.channel), { ...s.slots[Number(c.channel)], volume: Number(c.value), volumeTouched: true }) })),
  MUTE_CHANNEL: (c) => change((s) => ({ ...s, slots: at(s.slots, Number(c.channel), { ...s.slots[Number(c.channel)], muted: !!c.enabled }) })),
  SOLO_CHANNEL: (c) => change((s) => ({ ...s, slots: at(s.slots, Number(c.channel), { ...s.slots[Number(c.channel)], solo: !!c.enabled }) })),
  FX_PAD: (c) =>
    change((s) => ({
      ...s,
      fxOwner: at(s.fxOwner, Number(c.index), c.active ? Number(c.playerId) : -1),
      fxLock: { owner: Number(c.playerId), active: true },
      activeMode: {
        ...s.activeMode,
        lastTouchedName: ['Lowpass', 'Highpass', 'Reverb'][Number(c.index)] ?? 'Delay',
        lastTouchedType: at(s.activeMode.lastTouchedType, playerSlot(c), 2),
      },
    })),
  SET_TAB: (c) => change((s) => ({ ...s, activeMode: { ...s.activeMode, activeTab: at(s.activeMode.activeTab, playerSlot(c), Number(c.tab)) } })),
  SET_RECORD_FIRST_LOOP_MODE: (c) => change((s) => ({ ...s, transport: { ...s.transport, isRecordFirstLoopMode: !!c.enabled } })),
  STOP_TRANSPORT_AND_CLEAR: () => change((s) => ({ ...s, transport: { ...s.transport, isPlaying: false, isRecordFirstLoopMode: true } })),
  START_FIRST_LOOP_RECORD: () => {
    recording = true;
    change((s) => ({ ...s, transport: { ...s.transport, isPlaying: true } }));
  },
  STOP_FIRST_LOOP_RECORD: () => {
    if (!recording) return;
    recording = false;
    riffs = [...riffs, sampleRiff(nextRiff++, 1)];
    change((s) => withRiffs({ ...s, transport: { ...s.transport, isRecordFirstLoopMode: false } }));
  },
  TRIGGER_SECTION: (c) => {
    const last = riffs[riffs.length - 1];
    if (!last) {
      broadcast({ type: 'ERROR', code: 2051, msg: 'ERR_BUFFER_EMPTY', reqId: c.reqId });
      return;
    }
    const grown = sampleRiff(nextRiff++, Math.min(last.layers + 1, 8));
    riffs = [...riffs, grown];
    change(withRiffs);
  },
  LOAD_RIFF: (c) => change((s) => ({ ...s, selectedRiffId: String(c.riffId) })),
  DELETE_RIFF: (c) => {
    riffs = riffs.filter((riff) => riff.id !== c.riffId);
    change(withRiffs);
  },
  EXPORT_RIFF: () =>
    setTimeout(
      () =>
        broadcast({
          type: 'SHOW_TOAST',
          message: 'Export Completed: Riff — /home/quelto/Documents/Quelto/Exports/Riff.zip',
          riff_name: 'Riff',
          action: { label: 'Open Folder', command: { type: 'OPEN_EXPORT_FOLDER', path: '/home/quelto/Documents/Quelto/Exports' } },
        }),
      800,
    ),
  EXPORT_ALS: (c) => {
    const count = (c.riffIds as string[]).length;
    const phases = [['starting', 0], ...Array.from({ length: count }, (_, i) => ['rendering', i]), ['compressing', count], ['done', count]];
    phases.forEach(([phase, riffIndex], step) =>
      setTimeout(() => broadcast({ type: 'EXPORT_PROGRESS', phase, elapsedMs: step * 400, riffIndex, riffCount: count, path: phase === 'done' ? '/home/quelto/Documents/Quelto/Exports/Set.als' : '' }), step * 400),
    );
  },
  CREATE_JAM: (c) =>
    change((s) => ({
      ...s,
      jams: [{ id: String(c.name), name: String(c.name), emoji: String(c.emoji || '🎸'), date: '29 Dec 2026' }, ...(s.jams ?? [])],
      selectedJamId: String(c.name),
    })),
  LOAD_JAM: (c) => {
    if (saved && state.selectedJamId === '') riffs = saved.riffs;
    change((s) => withRiffs({ ...s, selectedJamId: String(c.jamId || c.name) }));
  },
  DRUM_TRIGGER: (c) => {
    drumHits.push({ at: Date.now(), level: 0.3 + 0.4 * (Number(c.velocity) / 127 || 0.5) });
    change((s) => ({ ...s, drums: { ...s.drums, flashStamps: at(s.drums.flashStamps, Number(c.slot), Date.now() % 2 ** 31) } }));
  },
  GET_RIFF_PAGE: (c, socket) => {
    const offset = Math.max(Number(c.offset) || 0, 0);
    const count = Math.max(Number(c.count) || 0, 0);
    const end = riffs.length - Math.min(offset, riffs.length);
    const page = riffs.slice(Math.max(end - count, 0), end).map(({ waveformPeaks: _, ...rest }) => rest);
    socket.send(JSON.stringify({ type: 'RIFF_PAGE', offset, total: riffs.length, riffs: page }));
  },
  GET_RIFF_PEAKS: (c, socket) => {
    const ids = (c.riffIds as string[]) ?? [];
    const peaks = ids.flatMap((id) => {
      const riff = riffs.find((entry) => entry.id === id);
      return riff?.waveformPeaks ? [{ id, waveformPeaks: riff.waveformPeaks }] : [];
    });
    socket.send(JSON.stringify({ type: 'RIFF_PEAKS', peaks }));
  },
  DOWNLOAD_SOUND_PACK: () => {
    if (!state.addresses?.soundPack) broadcast({ type: 'SHOW_TOAST', message: 'This build has no address to download the sound pack from.', duration: 5000 });
  },
  GET_AUDIO_DEVICE_INFO: () => broadcast({ type: 'STATE_FULL', data: state }),
  MOD_RESET: (c) => broadcast({ type: 'ERROR', code: 1200, msg: 'ERR_UNKNOWN_COMMAND', reqId: c.reqId }),
};

sockets.on('connection', (socket) => {
  clients.add(socket);
  socket.send(JSON.stringify({ type: 'STATE_FULL', data: state }));
  socket.on('message', (data) => {
    let command: Command;
    try {
      command = JSON.parse(String(data));
    } catch {
      return;
    }
    handlers[command.type]?.(command, socket);
  });
  socket.on('close', () => clients.delete(socket));
});

/** Drum pad hits of the last minutes, which the drum buses' strips show as the instrument's do. */
const drumHits: { at: number; level: number }[] = [];
const stripBins = 80;

/** The strips of a history that holds these hits: strip i covers lengths[i + 1] to lengths[i] bars ago. */
function drumStrips(lengths: number[], now: number): number[][] {
  const msPerBar = (60_000 / state.transport.bpm) * 4;
  return lengths.map((bars, i) => {
    const newer = lengths[i + 1] ?? 0;
    const span = Math.max(bars - newer, 0) * msPerBar;
    const end = now - newer * msPerBar;
    const strip = Array.from({ length: stripBins }, () => 0);
    for (const hit of drumHits) {
      const bin = Math.floor(((hit.at - (end - span)) / span) * stripBins);
      if (bin >= 0 && bin < stripBins) strip[bin] = Math.max(strip[bin], hit.level);
    }
    return strip;
  });
}

const wave = (phase: number, bins: number) =>
  Array.from({ length: bins }, (_, i) => Math.abs(Math.sin(i * 0.45 + phase) * Math.sin(i * 0.07 + phase * 0.3)) * 0.8);

setInterval(() => {
  if (clients.size === 0) return;
  if (state.transport.isPlaying) playhead += (state.transport.bpm / 60) * 0.033;
  const t = Date.now() / 1000;
  const lengths = state.settings.activeLengths ?? [];
  const level = (offset: number) => 0.15 + 0.5 * Math.abs(Math.sin(t * 2.1 + offset));
  broadcast({
    type: 'telemetry',
    inputs: [level(0), level(1), 0, 0],
    allPlayerInputs: Array.from({ length: 6 }, (_, p) => (p < 2 ? [level(p), level(p + 1), 0, 0] : [0, 0, 0, 0])),
    allPlayerInputsBass: Array.from({ length: 6 }, () => [0, 0, 0, 0]),
    master: [level(3), level(3.2)],
    masterBass: [level(4), level(4.1)],
    duck: { bass: 0.3 * Math.abs(Math.sin(t * 4)), other: 0.15 * Math.abs(Math.sin(t * 4)) },
    riffs: Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`riff${i + 1}`, i < 3 ? level(i + 5) : 0])),
    playhead,
    // The players sing only in the pictures; the stand-in has no inputs, as the application on a silent clock.
    allPlayerRetroWaveforms: Array.from({ length: 6 }, (_, p) => lengths.map((_, i) => (p < 2 && showcase ? wave(t + i + p, stripBins) : []))),
    drumRetroWaveforms: [drumStrips(lengths, Date.now()), drumStrips(lengths, Date.now()).map((strip) => strip.map((v) => v * 0.6))],
  });
}, 33);

http.listen(port, '127.0.0.1', () => console.log(`fake instrument on http://127.0.0.1:${port}/`));
