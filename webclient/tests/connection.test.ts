import { beforeEach, describe, expect, it } from 'vitest';
import { Client, exportSilenceMs, exportToastKey, exportUnheardText, peaksRepeatMs, riffPageGapMs, sectionGapMs } from '../src/model/client';
import { ReconnectPolicy } from '../src/model/connection';
import { sampleRiff, sampleState } from '../tools/sample-state';
import { FakeSocket, fixedIds, ManualClock } from './fakes';

describe('reconnect policy', () => {
  it('waits 3 s between attempts, gives up after 20 in a row and starts again after a connection', () => {
    const policy = new ReconnectPolicy();
    const delays = Array.from({ length: 21 }, () => policy.next());
    expect(delays.slice(0, 20).every((delay) => delay === 3000)).toBe(true);
    expect(delays[20]).toBeNull();
    policy.connected();
    expect(policy.next()).toBe(3000);
  });
});

describe('client', () => {
  let clock: ManualClock;
  let client: Client;
  const socket = () => FakeSocket.all[FakeSocket.all.length - 1];

  beforeEach(() => {
    FakeSocket.all = [];
    clock = new ManualClock();
    client = new Client({
      url: 'ws://localhost:3456/ws',
      playerId: 3,
      createSocket: (url) => new FakeSocket(url),
      clock,
      ids: fixedIds(clock, 'uuid-1'),
    });
    client.start();
    socket().open();
  });

  it('greets with the bare player number, then switches to the first listed player', () => {
    expect(socket().sent[0]).toBe('{"type":"PLAYER_CONNECTED","playerId":3}');
    socket().receive({ type: 'STATE_FULL', data: sampleState(0) });
    clock.advance(20);
    expect(client.playerId).toBe(1);
    expect(socket().sent[1]).toBe('{"type":"PLAYER_CONNECTED","playerId":1}');
  });

  it('applies deltas that arrive together in one step', () => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(0) });
    clock.advance(20);
    let notified = 0;
    client.store.subscribe(() => notified++);
    socket().receive({ type: 'STATE_DELTA', data: { topic: 'pitchOffset', data: 1 } });
    socket().receive({ type: 'STATE_DELTA', data: { topic: 'reverbAlgorithm', data: 2 } });
    socket().receive({ type: 'telemetry', inputs: [0.5, 0, 0, 0], playhead: 3 });
    clock.advance(20);
    expect(notified).toBe(1);
    expect(client.store.state.server).toMatchObject({ pitchOffset: 1, reverbAlgorithm: 2 });
    expect(client.telemetry.latest?.playhead).toBe(3);
  });

  it('tries again 3 s after a close, greets again, and gives up after 20 failures', () => {
    socket().drop();
    expect(client.store.state.status).toBe('reconnecting');
    clock.advance(3000);
    expect(FakeSocket.all).toHaveLength(2);
    socket().open();
    expect(socket().sent[0]).toContain('PLAYER_CONNECTED');

    for (let attempt = 0; attempt < 20; attempt++) {
      socket().drop();
      clock.advance(3000);
    }
    const count = FakeSocket.all.length;
    socket().drop();
    clock.advance(60_000);
    expect(FakeSocket.all).toHaveLength(count);
    expect(client.store.state.status).toBe('offline');
  });

  it('tells a socket that is closed unheard twice in a row from a lost one', () => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(0) });
    clock.advance(20);
    socket().drop();
    clock.advance(3000);
    expect(client.store.state.status).toBe('reconnecting');
    socket().open();
    socket().drop();
    expect(client.store.state.status).toBe('reconnecting');
    clock.advance(3000);
    socket().open();
    socket().drop();
    expect(client.store.state.status).toBe('turnedAway');
    clock.advance(3000);
    socket().open();
    socket().receive({ type: 'STATE_FULL', data: sampleState(0) });
    clock.advance(20);
    expect(client.store.state.status).toBe('open');
  });

  it('closes its socket while asleep and opens a fresh one when woken', () => {
    let released = 0;
    client.hold('pad-3', () => released++);
    client.sleep();
    expect(released).toBe(1);
    expect(client.store.state.status).toBe('asleep');
    clock.advance(10_000);
    expect(FakeSocket.all).toHaveLength(1);
    client.wake();
    expect(FakeSocket.all).toHaveLength(2);
  });

  it('asks for the device info after an error that answers its own request only', () => {
    client.send({ type: 'MOD_RESET' });
    const reqId = socket().commands()[1].reqId;
    socket().receive({ type: 'ERROR', code: 1200, msg: 'ERR_UNKNOWN_COMMAND', reqId: 'someone-else' });
    clock.advance(20);
    expect(socket().commands()).toHaveLength(2);
    socket().receive({ type: 'ERROR', code: 1200, msg: 'ERR_UNKNOWN_COMMAND', reqId });
    clock.advance(20);
    expect(socket().commands()[2].type).toBe('GET_AUDIO_DEVICE_INFO');
    expect(client.store.state.toasts).toHaveLength(1);

    // A burst of refused pad hits shows one notice, not one per hit.
    client.send({ type: 'DRUM_TRIGGER', slot: 0, velocity: 100 });
    socket().receive({ type: 'ERROR', code: 1200, msg: 'ERR_UNKNOWN_COMMAND', reqId: socket().commands()[3].reqId });
    clock.advance(20);
    expect(client.store.state.toasts).toHaveLength(1);
  });

  it('pages older riffs from the number it holds, at most every 500 ms', () => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(50) });
    clock.advance(20);
    client.requestOlderRiffs();
    client.requestOlderRiffs();
    const pages = () => socket().commands().filter((command) => command.type === 'GET_RIFF_PAGE');
    expect(pages()).toHaveLength(1);
    expect(pages()[0]).toMatchObject({ offset: 20, count: 40 });
    clock.advance(riffPageGapMs);
    client.requestOlderRiffs();
    expect(pages()).toHaveLength(2);
  });

  it('gathers peak requests for 300 ms and asks for a riff at most every 3 s', () => {
    const peaks = () => socket().commands().filter((command) => command.type === 'GET_RIFF_PEAKS');
    client.wantPeaks(['a', 'b']);
    client.wantPeaks(['b', 'c']);
    clock.advance(300);
    expect(peaks().map((command) => command.riffIds)).toEqual([['a', 'b', 'c']]);
    client.wantPeaks(['a']);
    clock.advance(300);
    expect(peaks()).toHaveLength(1);
    clock.advance(peaksRepeatMs);
    client.wantPeaks(['a']);
    clock.advance(300);
    expect(peaks().map((command) => command.riffIds)).toEqual([['a', 'b', 'c'], ['a']]);
  });

  it('limits section taps from the strips but not from the number keys', () => {
    const sections = () => socket().commands().filter((command) => command.type === 'TRIGGER_SECTION');
    expect(client.triggerSection(4, false)).toBe(true);
    expect(client.triggerSection(4, false)).toBe(false);
    client.triggerSection(2, true);
    client.triggerSection(2, true);
    expect(sections()).toHaveLength(3);
    clock.advance(sectionGapMs);
    expect(client.triggerSection(1, false)).toBe(true);
    expect(sections()[0]).toMatchObject({ bars: 4, playerId: 3, priority: 'realtime', reqId: 'uuid-1' });
  });

  it('opens the jam again when the instrument comes back without one, and only then', () => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(0) });
    clock.advance(20);
    socket().drop();
    clock.advance(3000);
    socket().open();
    socket().receive({ type: 'STATE_FULL', data: { ...sampleState(0), selectedJamId: '' } });
    clock.advance(20);
    const loads = () => socket().commands().filter((command) => command.type === 'LOAD_JAM');
    expect(loads().map((command) => command.jamId)).toEqual(['Tuesday night']);

    // A jam that is gone from the list (trashed meanwhile) is not brought back.
    socket().receive({ type: 'STATE_FULL', data: { ...sampleState(0), selectedJamId: 'Garage' } });
    socket().receive({ type: 'STATE_FULL', data: { ...sampleState(0), selectedJamId: '', jams: [] } });
    clock.advance(20);
    expect(loads()).toHaveLength(1);
  });

  it('takes a riff page and fetches the waveforms the page leaves out', () => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(25) });
    clock.advance(20);
    const page = [1, 2, 3, 4, 5].map((i) => {
      const { waveformPeaks: _, ...rest } = sampleRiff(i);
      return rest;
    });
    socket().receive({ type: 'RIFF_PAGE', offset: 20, total: 25, riffs: page });
    clock.advance(20 + 300);
    expect(client.store.state.riffs.riffs).toHaveLength(25);
    const asked = socket().commands().find((command) => command.type === 'GET_RIFF_PEAKS');
    expect(asked?.riffIds).toEqual(page.map((riff) => riff.id));
  });

  it('shows a finished export by its file name, keeps the path, and takes the place of the notice that it started', () => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(1) });
    clock.advance(20);
    client.store.toast('Exporting…', 'info', 60_000, { key: exportToastKey });
    const folder = '/home/ana/Documents/Quelto/Exports';
    const action = { label: 'Open Folder', command: { type: 'OPEN_EXPORT_FOLDER', path: folder } };
    socket().receive({ type: 'SHOW_TOAST', message: `Export Completed: Riff 3 — ${folder}/Riff 3.zip`, riff_name: 'Riff 3', action });
    clock.advance(20);
    const toasts = client.store.state.toasts;
    expect(toasts).toHaveLength(1);
    expect(toasts[0]).toMatchObject({ message: 'Export Completed: Riff 3 — Riff 3.zip', path: `${folder}/Riff 3.zip`, action });
    // A notice that is not an export keeps its words whole.
    socket().receive({ type: 'SHOW_TOAST', message: 'Sample download failed — /tmp', duration: 5000 });
    clock.advance(20);
    expect(client.store.state.toasts[1]).toMatchObject({ message: 'Sample download failed — /tmp', path: undefined });
  });

  // The notice that an export started ends with the instrument's word on it, or says that none came.
  it.each([
    ['finishes', { message: 'Export Completed: Riff 3 — /x/Riff 3.zip', riff_name: 'Riff 3' }, 'Export Completed: Riff 3 — Riff 3.zip', 'info'],
    ['fails', { message: 'Export of Riff 3 failed: a stem could not be written', duration: 6000 }, 'Export of Riff 3 failed: a stem could not be written', 'error'],
    ['waits in vain for audio', { message: "Export failed: The riff's audio did not load in time", duration: 6000 }, "Export failed: The riff's audio did not load in time", 'error'],
    ['is never heard of', null, exportUnheardText, 'error'],
  ] as const)('an export that %s leaves one notice saying so', (_, reply, said, tone) => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(1) });
    clock.advance(20);
    expect(client.exportRiff('0'.repeat(32), 30)).toBe(true);
    expect(socket().commands().at(-1)).toMatchObject({ type: 'EXPORT_RIFF', riffId: '0'.repeat(32), duration: 30 });
    clock.advance(exportSilenceMs - 1000);
    expect(client.store.state.toasts.map((toast) => toast.message)).toEqual(['Exporting… you will be told when it is ready.']);
    if (reply) socket().receive({ type: 'SHOW_TOAST', ...reply });
    clock.advance(2000);
    expect(client.store.state.toasts).toHaveLength(1);
    expect(client.store.state.toasts[0]).toMatchObject({ message: said, tone, key: exportToastKey });
  });

  it('lets a failed Live set take its progress away', () => {
    socket().receive({ type: 'STATE_FULL', data: sampleState(1) });
    socket().receive({ type: 'EXPORT_PROGRESS', phase: 'rendering', elapsedMs: 40, riffIndex: 0, riffCount: 2, path: '' });
    clock.advance(20);
    expect(client.store.state.exportProgress?.phase).toBe('rendering');
    socket().receive({ type: 'SHOW_TOAST', message: 'Live set export failed: the set could not be written', duration: 6000 });
    clock.advance(20);
    expect(client.store.state.exportProgress).toBeNull();
    expect(client.store.state.toasts[0]).toMatchObject({ tone: 'error' });
  });
});
