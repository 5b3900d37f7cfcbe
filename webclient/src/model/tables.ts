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

/** What to call an input: its device name, else a name made from its id ("mono_3", "stereo_2"). */
export function inputLabel(id: string, available: readonly { id: string; name: string }[]): string {
  const known = available.find((input) => input.id === id);
  if (known) return known.name;
  const match = /^(mono|stereo)_(\d+)$/.exec(id);
  if (!match) return id;
  const n = Number(match[2]);
  return match[1] === 'mono' ? `Input ${n}` : `Inputs ${2 * n - 1}-${2 * n}`;
}
