import type { ServerState } from './protocol';
import { editorTabs, playerName } from './tables';

// What a tap on a section strip keeps. The instrument records each player's history from the page the
// player is on: the player's own sound on most pages, the loop through the effects on the FX page, and on
// the Mod page the same once an effect pad was touched. A player's own sound is its inputs after its voice
// effects; the synth, the bass and the drum pads' effect share sound in the lowest-numbered player's alone,
// whoever plays them. The drum buses are recorded apart and become layers of their own whenever the drums
// were played, except when a bounce replaces layers.

export type CaptureTake =
  // the player's inputs, the drums, and the synth and bass unless they sound in `instrumentsWith`'s
  | { kind: 'playing'; instrumentsWith?: string }
  | { kind: 'bounce'; layers: number[] } // the selected layers through the effects, in their own place
  | { kind: 'loop' } // the loop through the effects, as a new layer, and the drums
  | { kind: 'drumsOnly' }; // nothing of the player's own; the drums still count

/** The last touched control was an effect pad. */
const touchedEffectPad = 2;

export function captureTake(server: ServerState, playerId: number): CaptureTake {
  const index = Math.min(Math.max(playerId, 1), 6) - 1;
  const tab = server.activeMode.activeTab[index] ?? editorTabs.mic;
  const mask = server.playerSelectedLayers[index] ?? 0;
  if (tab === editorTabs.mic || tab === editorTabs.mixer) {
    const instruments = instrumentPlayer(server);
    return instruments && instruments.id !== index + 1 ? { kind: 'playing', instrumentsWith: playerName(instruments, instruments.id) } : { kind: 'playing' };
  }
  if (tab === editorTabs.fx) {
    const layers = Array.from({ length: 8 }, (_, layer) => layer).filter((layer) => (mask & (1 << layer)) !== 0);
    return layers.length > 0 ? { kind: 'bounce', layers } : { kind: 'loop' };
  }
  if (tab === editorTabs.mod && server.activeMode.lastTouchedType[index] === touchedEffectPad) return { kind: 'loop' };
  return { kind: 'drumsOnly' };
}

/** The player whose sound carries the synth, the bass and the drum pads' effect share: the lowest-numbered one. */
function instrumentPlayer(server: ServerState) {
  const players = (server.players ?? []).filter((player) => player.id >= 1 && player.id <= 6);
  return players.reduce<(typeof players)[number] | undefined>((lowest, player) => (!lowest || player.id < lowest.id ? player : lowest), undefined);
}

export function captureTakeText(take: CaptureTake): string {
  switch (take.kind) {
    case 'playing':
      return take.instrumentsWith
        ? `A tap keeps your inputs and the drums; the synth and bass go to ${take.instrumentsWith}’s strips`
        : 'A tap keeps what you just played, and the drums';
    case 'bounce':
      return `A tap takes the loop through the effects in place of layer${take.layers.length === 1 ? '' : 's'} ${layerRanges(take.layers)}`;
    case 'loop':
      return 'A tap takes the loop through the effects as a new layer';
    case 'drumsOnly':
      return 'Touch an effect pad first; until then a tap keeps only the drums';
  }
}

/** Whether the drum buses become layers of the capture as well (they do unless layers are bounced in place). */
export const takesDrums = (take: CaptureTake) => take.kind !== 'bounce';
/** Whether the player's own history is part of the capture. */
export const takesPlayer = (take: CaptureTake) => take.kind !== 'drumsOnly';

/** Layer numbers as the eye reads them: slots 0, 2, 3 and 4 are "1, 3–5". */
export function layerRanges(slots: readonly number[]): string {
  const ranges: string[] = [];
  for (let i = 0; i < slots.length; i++) {
    let end = i;
    while (end + 1 < slots.length && slots[end + 1] === slots[end] + 1) end++;
    ranges.push(end > i ? `${slots[i] + 1}–${slots[end] + 1}` : `${slots[i] + 1}`);
    i = end;
  }
  return ranges.join(', ');
}
