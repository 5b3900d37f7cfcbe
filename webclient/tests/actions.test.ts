import { describe, expect, it } from 'vitest';
import * as actions from '../src/model/actions';
import { inputLabel, lanAddress, newPlayerColour, playerColours, playerName } from '../src/model/tables';
import { sampleState } from '../tools/sample-state';

// The keys here are the ones the instrument's parser reads for each command; a misspelt key is
// silently ignored there, so these shapes are worth pinning down.
describe('commands the controls send', () => {
  it.each([
    [actions.setDuck('enabled', true), { type: 'DUCK_SET', enabled: true }],
    [actions.setDuck('bassShape', 1), { type: 'DUCK_SET', bassShape: 1 }],
    [actions.setArp('euclidPulses', 5), { type: 'ARP_SET', euclidPulses: 5 }],
    [actions.setMultiFilter('bass', 3, 4), { type: 'MULTI_SET_FILTER', target: 'bass', param: 3, value: 4 }],
    [actions.setMultiEnvelope('synth', 4, 0.5), { type: 'MULTI_SET_ENV', target: 'synth', param: 4, value: 0.5 }],
    [actions.selectLayers(2, 0x1ff), { type: 'LAYER_SELECT', index: 0xff, playerId: 2 }],
    [actions.setGain(3, 1, 0.5), { type: 'SET_GAIN', index: 1, value: 0.5, playerId: 3 }],
    [actions.setSlotFlag(4, 'duck', true), { type: 'DUCK_CHANNEL', channel: 4, enabled: true }],
    [actions.setPlayerInputFlag(2, 'softClipperEnabled', false), { type: 'SET_SOFT_CLIPPER_ENABLED', enabled: false, playerId: 2 }],
    [actions.setInputFxActive(1, 'delay', true, 0.2, 0.9), { type: 'SET_INPUT_FX_STATE', effect: 'delay', active: true, x: 0.2, y: 0.9, playerId: 1 }],
    [actions.setLengths([2, 8, 0.5, 8]), { type: 'SET_LENGTHS', lengths: [8, 2, 0.5] }],
    [actions.setTransportFlag('quantiseEnabled', false), { type: 'SET_QUANTIZE', enabled: false }],
  ])('%#: %o', (action, command) => {
    expect(action.command).toEqual(command);
  });

  it('shows each change locally where the state carries it', () => {
    const state = sampleState(0);
    expect(actions.setMultiEnvelope('bass', 1, 900).patch!(state).multisampler.bass.ampEnv.releaseMs).toBe(900);
    expect(actions.setMultiEnvelope('bass', 4, 0.1).patch!(state).multisampler.bass.filtEnv.sustain).toBe(0.1);
    expect(actions.setMultiFilter('synth', 0, 300).patch!(state).multisampler.synth.filter.cutoffHz).toBe(300);
    expect(actions.setDuck('thresholdDb', -30).patch!(state).ducking.params.thresholdDb).toBe(-30);
    expect(actions.setInputFxParam(1, 'reverb', 'mix', 0.3).patch!(state).micFx.reverb.mix).toBe(0.3);
  });
});

describe('names', () => {
  it.each([
    [{ id: 2, name: 'Ben' }, 2, 'Ben'],
    [{ id: 1, name: '  ' }, 1, 'Player 1'],
    [undefined, 4, 'Player 4'],
  ])('player %o is called %s', (player, id, name) => {
    expect(playerName(player, id)).toBe(name);
  });

  // One scheme for mono inputs and pairs, whatever the device or host calls them.
  it.each([
    ['stereo_1', 'Inputs 1–2'],
    ['mono_3', 'Input 3'],
    ['stereo_2', 'Inputs 3–4'],
    ['disabled_mono_1', 'Input 1'],
    ['line', 'line'],
  ])('input %s is called %s', (id, name) => {
    expect(inputLabel(id)).toBe(name);
  });

  it('gives a new player a colour unlike any in use, also one that is not the palette’s own', () => {
    // The instrument's first player is #00D4B2, a hair from the palette's teal.
    const second = newPlayerColour(['#00D4B2']);
    expect(second).not.toBe(playerColours[0]);
    const third = newPlayerColour(['#00D4B2', second]);
    expect([playerColours[0], second]).not.toContain(third);
    expect(newPlayerColour([...playerColours])).toMatch(/^#[0-9A-F]{6}$/);
  });

  it.each([
    ['192.168.1.20:3456', '192.168.1.20:3456'],
    ['localhost:3456', ''],
    ['127.0.0.1:3456', ''],
    ['', ''],
  ])('address %s is offered to other devices as %o', (address, offered) => {
    expect(lanAddress(address)).toBe(offered);
  });
});
