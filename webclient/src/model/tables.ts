// Fixed tables that the instrument and the client share.

/** The 24 effect pads in slot order, with whether a pad fires once rather than being held and moved. */
export const fxPads: readonly { name: string; trigger: boolean }[] = [
  ['Lowpass', false],
  ['Highpass', false],
  ['Reverb', false],
  ['P-RST', true],
  ['Delay', false],
  ['Dub Dly', false],
  ['Resonator', false],
  ['P-UP', true],
  ['Distort', false],
  ['Bitcrush', false],
  ['Ringmod', false],
  ['P-DN', true],
  ['Flanger', false],
  ['MultiComb', false],
  ['Scratch', true],
  ['P-Mod', false],
  ['TranceGate', false],
  ['Gate', false],
  ['Stutter', false],
  ['Freezer', false],
  ['Reverse', true],
  ['GoTo 1', true],
  ['GoTo 2', true],
  ['Swap', false],
].map(([name, trigger]) => ({ name: name as string, trigger: trigger as boolean }));

export const drumGroups = ['Kick', 'Hat', 'Open hat', 'Shaker', 'Tom', 'Perc', 'FX'] as const;

/** The 16 drum pads: label, MIDI note, whether it plays the kick bus, and its group. */
export const drumPads: readonly { label: string; note: number; kick: boolean; group: number }[] = [
  ['K.Long', 0],
  ['K.Big', 0],
  ['K.Mid', 0],
  ['Tamb', 3],
  ['Rim', 5],
  ['Snare', 5],
  ['Clap', 5],
  ['Shake', 3],
  ['T.Low', 4],
  ['T.Mid', 4],
  ['HDrum', 5],
  ['Hat', 1],
  ['FX-A', 6],
  ['Pop', 5],
  ['T.High', 4],
  ['O.Hat', 2],
].map(([label, group], pad) => ({ label: label as string, note: 36 + pad, kick: pad < 3, group: group as number }));

export const drumKits = ['Electronic', 'Acoustic', 'Out There'] as const;

export const arpModes = ['Straight', 'Euclidean', 'Bounce'] as const;
export const arpDirections = ['Up', 'Down', 'Up down', 'As played'] as const;
export const arpRates = ['1/4', '1/8', '1/8T', '1/16', '1/16T', '1/32'] as const;

export const keyNames = ['C', 'C♯', 'D', 'E♭', 'E', 'F', 'F♯', 'G', 'A♭', 'A', 'B♭', 'B'] as const;

/** The instrument's 18 scales, in the order of their numbers. */
export const scaleNames = [
  'Major',
  'Minor',
  'Dorian',
  'Phrygian',
  'Lydian',
  'Mixolydian',
  'Locrian',
  'Harmonic minor',
  'Melodic minor',
  'Major pentatonic',
  'Minor pentatonic',
  'Blues',
  'Whole tone',
  'Diminished',
  'Hungarian minor',
  'Phrygian dominant',
  'Japanese',
  'Chromatic',
] as const;

export const reverbAlgorithms = ['Standard', 'Cloud', 'Shimmer'] as const;

export const instrumentCategories = ['—', 'Drums', 'Bass', 'Other', 'Kick'] as const;

/** Page layouts of the native editor that a player's tab mirrors. */
export const editorTabs = { mic: 0, fx: 1, mod: 2, mixer: 3 } as const;
/** The input modes the editor's tab bar knows. */
export const inputModes = { mic: 0, drums: 1, melody: 2, bass: 3, lineIn: 4 } as const;

/** Patches of the factory sound pack, by instrument. */
export const factoryPatches: Record<'synth' | 'bass', readonly string[]> = {
  synth: ['Velvet Pad', 'Glass Keys', 'Bright Lead'],
  bass: ['Round Bass', 'Grit Bass'],
};

/** Section lengths a player can offer on the strips, in bars. */
export const sectionLengthChoices = [0.25, 0.5, 1, 2, 3, 4, 5, 6, 7, 8] as const;

export const playerColours = ['#26D0BE', '#FFB040', '#FF5C7A', '#8C7BFF', '#5CC8FF', '#9BE15D', '#F78FE0', '#F2E35C'] as const;

export const playerEmoji = ['🎤', '🥁', '🎸', '🎹', '🎷', '🎻', '🪗', '🎺', '🪘', '🔊'] as const;
export const jamEmoji = ['🎸', '🌙', '🔥', '🌊', '🌵', '🚀', '🪩', '🍋', '🌈', '⚡'] as const;

/** A layer's colour as the state gives it, or the palette's when the state has none (black). */
export function layerColour(colours: readonly string[], layer: number): string {
  const colour = colours[layer];
  return colour && !/^#0{6}$/.test(colour) ? colour : playerColours[layer % playerColours.length];
}

/** What to call a player: the name given, else the player's number. */
export function playerName(player: { id: number; name: string } | undefined, id: number): string {
  return player?.name.trim() || `Player ${player?.id ?? id}`;
}

/**
 * What to call an input, always by its channels, so that mono inputs and stereo pairs read alike
 * whichever device or host named them: "mono_3" is "Input 3", "stereo_2" is "Inputs 3–4".
 */
export function inputLabel(id: string): string {
  const match = /^(mono|stereo)_(\d+)$/.exec(id.replace(/^disabled_/, ''));
  if (!match) return id;
  const n = Number(match[2]);
  return match[1] === 'mono' ? `Input ${n}` : `Inputs ${2 * n - 1}–${2 * n}`;
}

const rgb = (hex: string) => {
  const value = Number.parseInt(hex.replace('#', ''), 16);
  return Number.isFinite(value) ? [(value >> 16) & 255, (value >> 8) & 255, value & 255] : [0, 0, 0];
};
const distance = (a: string, b: string) => {
  const [x, y] = [rgb(a), rgb(b)];
  return Math.hypot(x[0] - y[0], x[1] - y[1], x[2] - y[2]);
};

/**
 * The colour for a new player: the palette's colour farthest from every colour in use, so that a
 * newcomer never looks like a player already there, even one whose colour is not the palette's own.
 */
export function newPlayerColour(used: readonly string[]): string {
  let best: string = playerColours[0];
  let bestDistance = -1;
  for (const colour of playerColours) {
    const nearest = Math.min(Infinity, ...used.map((other) => distance(colour, other)));
    if (nearest > bestDistance) {
      best = colour;
      bestDistance = nearest;
    }
  }
  return best;
}

/** The address as other devices can use it; one that names this computer only ("localhost", 127.x) is none. */
export function lanAddress(address: string): string {
  const host = address.replace(/:\d+$/, '').toLowerCase();
  return host !== '' && host !== 'localhost' && !host.startsWith('127.') && host !== '[::1]' ? address : '';
}
