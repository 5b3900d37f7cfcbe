import { describe, expect, it } from 'vitest';
import { setGain, setInputFxParam, setVolume } from '../src/model/actions';
import { filledSlots, mergePage, mergeWindow } from '../src/model/riffs';
import { applyDeltas, applyFullState, deltaHoldMs, initialState, localPatchLifetimeMs, Store } from '../src/model/store';
import { sampleRiff, sampleState } from '../tools/sample-state';
import { ManualClock } from './fakes';

describe('full state and deltas', () => {
  it('takes the full state, its riff window and the peaks it carries', () => {
    const state = applyFullState(initialState(1), sampleState(25));
    expect(state.status).toBe('open');
    expect(state.riffs.total).toBe(25);
    expect(state.riffs.riffs.map((riff) => riff.id)).toEqual(sampleState(25).riffHistory!.map((riff) => riff.id));
    expect(Object.keys(state.peaks)).toHaveLength(20);
    expect(state.deviceInfo?.currentType).toBe('Host Managed');
  });

  it('replaces each topic, keeping what only the full state carries', () => {
    const full = applyFullState(initialState(1), sampleState(0));
    const { audioDeviceSettings: _, ...settings } = { ...full.server!.settings, pumpDepth: 0.9 };
    const { historyDepth: __, ...drums } = { ...full.server!.drums, canUndo: true };
    const next = applyDeltas(full, [
      { topic: 'settings', data: settings },
      { topic: 'drums', data: drums },
      { topic: 'transport', data: { ...full.server!.transport, bpm: 93 } },
      { topic: 'networkAddress', data: '192.0.2.7:3456' },
    ]);
    expect(next.server!.settings.pumpDepth).toBe(0.9);
    expect(next.server!.settings.audioDeviceSettings).toEqual(full.server!.settings.audioDeviceSettings);
    expect(next.server!.drums.canUndo).toBe(true);
    expect(next.server!.drums.historyDepth).toBe(0);
    expect(next.server!.transport.bpm).toBe(93);
    expect(next.server!.networkAddress).toBe('192.0.2.7:3456');
  });

  it('ignores deltas before the full state', () => {
    const before = initialState(1);
    expect(applyDeltas(before, [{ topic: 'pitchOffset', data: 3 }])).toBe(before);
  });

  it('keeps paged riffs when a new window comes apart from its total', () => {
    let state = applyFullState(initialState(1), sampleState(30));
    const older = Array.from({ length: 10 }, (_, i) => sampleRiff(i + 1));
    state = { ...state, riffs: mergePage(state.riffs, 20, 30, older) };
    const window = [...state.server!.riffHistory!.slice(1), sampleRiff(31)];
    state = applyDeltas(state, [{ topic: 'riffHistory', data: window }]);
    expect(state.riffs.riffs).toHaveLength(31);
    state = applyDeltas(state, [{ topic: 'riffHistoryTotal', data: 31 }]);
    expect(state.riffs.riffs).toHaveLength(31);
    expect(state.riffs.total).toBe(31);
  });

  it('follows a new riff window from a delta', () => {
    const full = applyFullState(initialState(1), sampleState(3));
    const window = [...full.server!.riffHistory!, sampleRiff(4)];
    const next = applyDeltas(full, [
      { topic: 'riffHistory', data: window },
      { topic: 'riffHistoryTotal', data: 4 },
    ]);
    expect(next.riffs.riffs.map((riff) => riff.id)).toEqual(window.map((riff) => riff.id));
    expect(next.peaks[sampleRiff(4).id]).toBeDefined();
  });
});

describe('riff list', () => {
  const ids = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => sampleRiff(from + i));
  const idsOf = (list: { riffs: { id: string }[] }) => list.riffs.map((riff) => Number.parseInt(riff.id, 16));

  it('keeps paged riffs and those a new riff pushes out of the window', () => {
    let list = mergeWindow({ riffs: [], total: 0 }, ids(21, 40), 40);
    list = mergePage(list, 20, 40, ids(1, 20));
    expect(idsOf(list)).toEqual(Array.from({ length: 40 }, (_, i) => i + 1));
    list = mergeWindow(list, ids(22, 41), 41);
    expect(idsOf(list)).toEqual(Array.from({ length: 41 }, (_, i) => i + 1));
  });

  it('drops the older riffs when a deletion leaves fewer than it holds', () => {
    let list = mergeWindow({ riffs: [], total: 0 }, ids(21, 40), 40);
    list = mergePage(list, 20, 40, ids(1, 20));
    list = mergeWindow(list, ids(21, 40), 39); // riff 5 was deleted
    expect(idsOf(list)).toEqual(Array.from({ length: 20 }, (_, i) => i + 21));
  });

  it('ignores a page that does not join onto what it holds', () => {
    const list = mergeWindow({ riffs: [], total: 0 }, ids(21, 40), 60);
    expect(mergePage(list, 40, 60, ids(1, 20)).riffs).toHaveLength(20);
  });

  it.each([
    ['the playing riff, by its content mask', [[0.5], [0], [0.4]], 0b101, [0, 2]],
    ['another riff, by its peaks', [[0.5], [0, 0], [0.4]], undefined, [0, 2]],
    ['a riff whose peaks are not here yet', undefined, undefined, [0, 1]],
  ])('names the slots holding layers of %s', (_, peaks, mask, slots) => {
    const riff = { ...sampleRiff(1, 2), layerPlayerIds: [1, 1, 2, 1, 1, 1, 1, 1] };
    expect(filledSlots(riff, peaks, mask)).toEqual(slots);
  });

  it('empties when the jam has no riffs any more', () => {
    const list = mergeWindow({ riffs: [], total: 0 }, ids(1, 5), 5);
    expect(mergeWindow(list, [], 0)).toEqual({ riffs: [], total: 0 });
  });
});

describe('holding deltas back while commands flow', () => {
  const slotsWithVolume = (state: ReturnType<typeof sampleState>, layer: number, volume: number) =>
    state.slots.map((slot, i) => (i === layer ? { ...slot, volume } : slot));

  function openStore() {
    const clock = new ManualClock();
    const store = new Store(1, clock);
    store.receiveFullState(sampleState(1));
    return { clock, store };
  }

  it('shows a fader at its own value and does not let an older delta pull it back', () => {
    const { clock, store } = openStore();
    const { command, patch } = setVolume(2, 0.4);
    expect(command).toEqual({ type: 'SET_VOLUME', channel: 2, value: 0.4 });
    store.noteCommand(patch);
    expect(store.state.server!.slots[2].volume).toBe(0.4);

    // A delta built before the command reached the server, with the old value and another change.
    const stale = slotsWithVolume(sampleState(1), 2, 1).map((slot, i) => (i === 5 ? { ...slot, muted: true } : slot));
    store.receiveDeltas([{ topic: 'slots', data: stale }]);
    expect(store.state.server!.slots[5].muted).toBe(false); // held back
    clock.advance(deltaHoldMs);
    expect(store.state.server!.slots[5].muted).toBe(true);
    expect(store.state.server!.slots[2].volume).toBe(0.4);
  });

  it('still applies held deltas every second while a drag goes on', () => {
    const { clock, store } = openStore();
    for (let t = 0; t < 900; t += 16) {
      store.noteCommand(setVolume(2, 0.4 + t / 10000).patch);
      if (t === 96) store.receiveDeltas([{ topic: 'pitchOffset', data: 5 }]);
      clock.advance(16);
    }
    expect(store.state.server!.pitchOffset).toBe(0);
    for (let t = 0; t < 300; t += 16) {
      store.noteCommand(setVolume(2, 0.5).patch);
      clock.advance(16);
    }
    expect(store.state.server!.pitchOffset).toBe(5);
    expect(store.state.server!.slots[2].volume).toBe(0.5);
  });

  it('lets the server have the last word once the local change has aged', () => {
    const { clock, store } = openStore();
    store.noteCommand(setVolume(2, 0.4).patch);
    clock.advance(localPatchLifetimeMs + 1);
    store.receiveDeltas([{ topic: 'slots', data: slotsWithVolume(sampleState(1), 2, 0.7) }]);
    expect(store.state.server!.slots[2].volume).toBe(0.7);
  });

  it('applies deltas at once when no command was sent lately, in one notification', () => {
    const { store } = openStore();
    let notified = 0;
    store.subscribe(() => notified++);
    store.receiveDeltas([
      { topic: 'pitchOffset', data: 2 },
      { topic: 'reverbAlgorithm', data: 2 },
    ]);
    expect(store.state.server!.pitchOffset).toBe(2);
    expect(store.state.server!.reverbAlgorithm).toBe(2);
    expect(notified).toBe(1);
  });

  it('keeps an effect value that no delta topic carries', () => {
    const { store } = openStore();
    store.noteCommand(setInputFxParam(2, 'chorus', 'mix', 0.2).patch);
    expect(store.state.server!.allPlayerMicFx[1].chorus.mix).toBe(0.2);
    expect(store.state.server!.allPlayerMicFx[0].chorus.mix).not.toBe(0.2);
  });

  it('addresses the player given, with numbers outside 1 to 6 clamped', () => {
    const { store } = openStore();
    store.noteCommand(setGain(9, 1, 2).patch);
    expect(store.state.server!.allPlayerInputs[5].inputs[1].gain).toBe(2);
  });
});
