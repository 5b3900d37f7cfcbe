import type { Command, InputEffect, MicFx, MultiTarget, ServerState } from './protocol';
import type { LocalPatch } from './store';

// Each action is the command a control sends and the change it makes to the local copy at once.

export interface Action {
  command: Command;
  patch?: LocalPatch;
}

const at = <T>(list: readonly T[], index: number, value: T): T[] =>
  list.map((entry, i) => (i === index ? value : entry));

const playerIndex = (playerId: number) => Math.min(Math.max(playerId, 1), 6) - 1;

export function setVolume(layer: number, volume: number): Action {
  return {
    command: { type: 'SET_VOLUME', channel: layer, value: volume },
    patch: (s) => ({ ...s, slots: at(s.slots, layer, { ...s.slots[layer], volume, volumeTouched: true }) }),
  };
}

type SlotFlag = 'muted' | 'solo' | 'duck' | 'reverse';
const slotCommands: Record<SlotFlag, string> = {
  muted: 'MUTE_CHANNEL',
  solo: 'SOLO_CHANNEL',
  duck: 'DUCK_CHANNEL',
  reverse: 'CHANNEL_REVERSE',
};

export function setSlotFlag(layer: number, flag: SlotFlag, enabled: boolean): Action {
  return {
    command: { type: slotCommands[flag], channel: layer, enabled },
    patch: (s) => ({ ...s, slots: at(s.slots, layer, { ...s.slots[layer], [flag]: enabled }) }),
  };
}

export function setGain(playerId: number, input: number, gain: number): Action {
  const p = playerIndex(playerId);
  return {
    command: { type: 'SET_GAIN', index: input, value: gain, playerId },
    patch: (s) => {
      const player = s.allPlayerInputs[p];
      const next = { ...player, inputs: at(player.inputs, input, { gain }) };
      return { ...s, allPlayerInputs: at(s.allPlayerInputs, p, next) };
    },
  };
}

type PlayerInputFlag = 'monitorOn' | 'levelRiderEnabled' | 'softClipperEnabled';
const inputFlagCommands: Record<PlayerInputFlag, string> = {
  monitorOn: 'SET_MONITOR',
  levelRiderEnabled: 'SET_LEVEL_RIDER_ENABLED',
  softClipperEnabled: 'SET_SOFT_CLIPPER_ENABLED',
};

export function setPlayerInputFlag(playerId: number, flag: PlayerInputFlag, enabled: boolean): Action {
  const p = playerIndex(playerId);
  return {
    command: { type: inputFlagCommands[flag], enabled, playerId },
    patch: (s) => ({ ...s, allPlayerInputs: at(s.allPlayerInputs, p, { ...s.allPlayerInputs[p], [flag]: enabled }) }),
  };
}

export function setLevelRider(playerId: number, which: 'levelRiderTarget' | 'levelRiderSpeed', value: number): Action {
  const p = playerIndex(playerId);
  return {
    command: { type: which === 'levelRiderTarget' ? 'SET_LEVEL_RIDER_TARGET' : 'SET_LEVEL_RIDER_SPEED', value, playerId },
    patch: (s) => ({ ...s, allPlayerInputs: at(s.allPlayerInputs, p, { ...s.allPlayerInputs[p], [which]: value }) }),
  };
}

function patchMicFx(playerId: number, effect: InputEffect, change: Record<string, unknown>): LocalPatch {
  const p = playerIndex(playerId);
  return (s) => {
    const fx: MicFx = { ...s.allPlayerMicFx[p], [effect]: { ...s.allPlayerMicFx[p][effect], ...change } };
    return { ...s, allPlayerMicFx: at(s.allPlayerMicFx, p, fx), micFx: p === 0 ? fx : s.micFx };
  };
}

export function setInputFxActive(playerId: number, effect: InputEffect, active: boolean, x = 0.5, y = 0.5): Action {
  return {
    command: { type: 'SET_INPUT_FX_STATE', effect, active, x, y, playerId },
    patch: patchMicFx(playerId, effect, effect === 'delay' ? { active, x, y } : { active }),
  };
}

export function setInputFxParam(playerId: number, effect: InputEffect, param: string, value: number): Action {
  return {
    command: { type: 'SET_INPUT_FX_PARAM', effect, param, value, playerId },
    patch: patchMicFx(playerId, effect, { [param]: value }),
  };
}

export function setDrumFxActive(playerId: number, active: boolean): Action {
  const p = playerIndex(playerId);
  return {
    command: { type: 'SET_DRUM_FX_STATE', active, playerId },
    patch: (s) => ({ ...s, allDrumFx: at(s.allDrumFx, p, { ...s.allDrumFx[p], active }) }),
  };
}

export function setDrumFxParam(playerId: number, param: string, value: number): Action {
  const p = playerIndex(playerId);
  return {
    command: { type: 'SET_DRUM_FX_PARAM', param, value, playerId },
    patch: (s) => ({ ...s, allDrumFx: at(s.allDrumFx, p, { ...s.allDrumFx[p], [param]: value }) }),
  };
}

/** The eight kick-ducker settings, each sent under its own key. */
export function setDuck(key: keyof ServerState['ducking']['params'], value: number | boolean): Action {
  return {
    command: { type: 'DUCK_SET', [key]: value },
    patch: (s) => ({ ...s, ducking: { params: { ...s.ducking.params, [key]: value } } }),
  };
}

export function setArp(key: keyof ServerState['arp'], value: number | boolean): Action {
  return { command: { type: 'ARP_SET', [key]: value }, patch: (s) => ({ ...s, arp: { ...s.arp, [key]: value } }) };
}

export const filterParams = ['cutoffHz', 'resonance', 'envDepth', 'poles'] as const;
export const envelopeParams = [
  ['ampEnv', 'attackMs'],
  ['ampEnv', 'releaseMs'],
  ['filtEnv', 'attackMs'],
  ['filtEnv', 'decayMs'],
  ['filtEnv', 'sustain'],
] as const;

export function setMultiFilter(target: MultiTarget, param: number, value: number): Action {
  const key = filterParams[param];
  return {
    command: { type: 'MULTI_SET_FILTER', target, param, value },
    patch: (s) => {
      const t = s.multisampler[target];
      return { ...s, multisampler: { ...s.multisampler, [target]: { ...t, filter: { ...t.filter, [key]: value } } } };
    },
  };
}

export function setMultiEnvelope(target: MultiTarget, param: number, value: number): Action {
  const [group, key] = envelopeParams[param];
  return {
    command: { type: 'MULTI_SET_ENV', target, param, value },
    patch: (s) => {
      const t = s.multisampler[target];
      const next = { ...t, [group]: { ...t[group], [key]: value } };
      return { ...s, multisampler: { ...s.multisampler, [target]: next } };
    },
  };
}

export function setModKnob(playerId: number, knob: number, value: number): Action {
  return {
    command: { type: 'MOD_KNOB', index: knob, value, playerId },
    patch: (s) => (s.modKnobValues ? { ...s, modKnobValues: at(s.modKnobValues, knob, value) } : s),
  };
}

export function selectLayers(playerId: number, mask: number): Action {
  const p = playerIndex(playerId);
  return {
    command: { type: 'LAYER_SELECT', index: mask & 0xff, playerId },
    patch: (s) => ({ ...s, playerSelectedLayers: at(s.playerSelectedLayers, p, mask & 0xff) }),
  };
}

export function setBpm(bpm: number): Action {
  return { command: { type: 'SET_BPM', bpm }, patch: (s) => ({ ...s, transport: { ...s.transport, bpm } }) };
}

type TransportFlag = 'metronomeEnabled' | 'quantiseEnabled' | 'linkEnabled';
const transportCommands: Record<TransportFlag, string> = {
  metronomeEnabled: 'SET_METRONOME',
  quantiseEnabled: 'SET_QUANTIZE',
  linkEnabled: 'TOGGLE_LINK',
};

export function setTransportFlag(flag: TransportFlag, enabled: boolean): Action {
  return {
    command: { type: transportCommands[flag], enabled },
    patch: (s) => ({ ...s, transport: { ...s.transport, [flag]: enabled } }),
  };
}

type SettingsFlag =
  | 'eightChannelMode'
  | 'autoSelectNewLayers'
  | 'autoDrumConsolidateEnabled'
  | 'autoBassConsolidateEnabled'
  | 'autoLevelEnabled';
const settingsCommands: Record<SettingsFlag, string> = {
  eightChannelMode: 'SET_EIGHT_CHANNEL_MODE',
  autoSelectNewLayers: 'SET_AUTO_SELECT_NEW_LAYERS',
  autoDrumConsolidateEnabled: 'SET_AUTO_DRUM_CONSOLIDATE',
  autoBassConsolidateEnabled: 'SET_AUTO_BASS_CONSOLIDATE',
  autoLevelEnabled: 'SET_AUTO_LEVEL_ENABLED',
};

export function setSettingsFlag(flag: SettingsFlag, enabled: boolean): Action {
  return {
    command: { type: settingsCommands[flag], enabled },
    patch: (s) => ({ ...s, settings: { ...s.settings, [flag]: enabled } }),
  };
}

/** Sets the whole list of section lengths, longest first, as the strips show them. */
export function setLengths(lengths: number[]): Action {
  const sorted = [...new Set(lengths)].sort((a, b) => b - a);
  return {
    command: { type: 'SET_LENGTHS', lengths: sorted },
    patch: (s) => ({ ...s, settings: { ...s.settings, activeLengths: sorted } }),
  };
}
