import { describe, expect, it } from 'vitest';
import { captureTake, captureTakeText, layerRanges, takesDrums, takesPlayer } from '../src/model/capture';
import { editorTabs } from '../src/model/tables';
import { sampleState } from '../tools/sample-state';

// What the strips say a tap keeps follows what the instrument records for the player on each page.
describe('what a capture takes', () => {
  const on = (tab: number, mask: number, touched: number) => {
    const server = sampleState(0);
    return {
      ...server,
      activeMode: { ...server.activeMode, activeTab: [0, tab, 0, 0, 0, 0], lastTouchedType: [0, touched, 0, 0, 0, 0] },
      playerSelectedLayers: [0, mask, 0, 0, 0, 0],
    };
  };

  it.each([
    // The synth and bass sound in the lowest-numbered player's history, here Ana's, not in Ben's.
    ['the Mic page', editorTabs.mic, 0b11, 0, { kind: 'playing', instrumentsWith: 'Ana' }, true, true],
    ['the Mixer page', editorTabs.mixer, 0, 0, { kind: 'playing', instrumentsWith: 'Ana' }, true, true],
    ['the FX page with layers selected', editorTabs.fx, 0b101, 0, { kind: 'bounce', layers: [0, 2] }, true, false],
    ['the FX page with none', editorTabs.fx, 0, 0, { kind: 'loop' }, true, true],
    ['the Mod page after an effect pad', editorTabs.mod, 0b1, 2, { kind: 'loop' }, true, true],
    ['the Mod page before one', editorTabs.mod, 0b1, 1, { kind: 'drumsOnly' }, false, true],
  ])('on %s', (_, tab, mask, touched, take, player, drums) => {
    const found = captureTake(on(tab, mask, touched), 2);
    expect(found).toEqual(take);
    expect(takesPlayer(found)).toBe(player);
    expect(takesDrums(found)).toBe(drums);
  });

  it('tells the player whose sound carries the synth and bass that a tap keeps them, and the others where they went', () => {
    const server = sampleState(0);
    expect(captureTake(server, 1)).toEqual({ kind: 'playing' });
    expect(captureTakeText(captureTake(server, 1))).toBe('A tap keeps what you just played, and the drums');
    expect(captureTakeText(captureTake(server, 2))).toBe('A tap keeps your inputs and the drums; the synth and bass go to Ana’s strips');
    // Without player 1 the lowest-numbered player left carries them.
    const withoutAna = { ...server, players: server.players?.filter((player) => player.id !== 1) };
    expect(captureTake(withoutAna, 2)).toEqual({ kind: 'playing' });
  });

  it('names the layers a bounce replaces as ranges', () => {
    expect(layerRanges([0, 2, 3, 4, 7])).toBe('1, 3–5, 8');
    expect(captureTakeText({ kind: 'bounce', layers: [0, 1, 2, 3, 4, 5, 6, 7] })).toContain('layers 1–8');
  });
});
