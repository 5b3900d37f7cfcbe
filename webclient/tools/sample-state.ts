import type { MicFx, MixerSlot, Player, ReverbSettings, RiffSummary, ServerState } from '../src/model/protocol';

// A plausible instrument state, for the development server and the tests.

const micFx = (): MicFx => ({
  autotune: { active: false, blend: 0.793, retuneSpeed: 0.86, noteTransition: 0.5, humanize: 0.5 },
  choir: { active: false, mix: 0.507, spread: 0.853, v1Interval: 3, v2Interval: 7 },
  chorus: { active: false, mix: 0.793, rate: 1, depth: 0.5, feedback: 0.373 },
  delay: { active: false, x: 0.5, y: 0.5, sync: 0, pingPong: 0, damping: 0.5, wow: 0 },
  reverb: { active: false, size: 0.5, mix: 0.513, damping: 0.06, width: 1, algorithm: 1 },
  pitchShift: { active: false, pitch: -12, formant: -12, mix: 1 },
});

const drumFx = (): ReverbSettings => ({ active: false, size: 0.6, mix: 0.5133, damping: 0.06, width: 1, algorithm: 0 });

const slot = (): MixerSlot => ({
  volume: 1,
  volumeTouched: false,
  locked: false,
  muted: false,
  solo: false,
  duck: false,
  reverse: false,
  pulseMs: 0,
});

export const samplePlayers: Player[] = [
  { id: 1, name: 'Ana', color: '#26D0BE', emoji: '🎤', assignedInputs: ['stereo_1'], beatsPerBar: 8, nudgePct: 0 },
  { id: 2, name: 'Ben', color: '#FFB040', emoji: '🥁', assignedInputs: ['stereo_2'], beatsPerBar: 8, nudgePct: 0 },
];

export function sampleRiff(index: number, layers = 3): RiffSummary {
  const id = index.toString(16).padStart(32, '0');
  const peaks = Array.from({ length: layers }, (_, layer) =>
    Array.from({ length: 64 }, (_, i) => Math.abs(Math.sin((i + layer * 7 + index) * 0.35)) * (0.4 + 0.15 * layer)),
  );
  return {
    id,
    layers,
    bpm: 96 + (index % 5) * 4,
    isLoaded: true,
    waveformPeaks: peaks,
    layerPlayerIds: Array.from({ length: layers }, (_, layer) => (layer % 2) + 1),
    layerOrder: Array.from({ length: layers }, (_, layer) => layer),
    layerLocked: Array.from({ length: layers }, () => false),
    layerInstrumentCategories: Array.from({ length: layers }, (_, layer) => [1, 2, 3][layer % 3]),
    layerClassificationOrigins: Array.from({ length: layers }, () => 0),
    layerCompositeRoles: Array.from({ length: layers }, () => 0),
    layerKickOrigin: Array.from({ length: layers }, () => false),
    layerKickMidi: Array.from({ length: layers }, () => []),
  };
}

export function sampleState(riffCount = 0): ServerState {
  const riffs = Array.from({ length: riffCount }, (_, i) => sampleRiff(i + 1));
  const window = riffs.slice(-20);
  return {
    meta: {
      revisionId: 0,
      protocolVersion: 1,
      mode: 'NORMAL',
      isVstMode: false,
      showFadeToast: false,
      hostBufferSize: 512,
      fadeMultiplier: 1,
    },
    transport: {
      bpm: 120,
      isPlaying: false,
      linkEnabled: false,
      linkPeers: 0,
      metronomeEnabled: false,
      quantiseEnabled: true,
      isRecordFirstLoopMode: riffCount === 0,
      firstLoopLatencyMs: 7,
      rootNote: 2,
      scale: 1,
      playbackMode: 'pitch',
      loopLengthBars: 4,
    },
    activeMode: {
      category: 'MIC',
      inputMode: 0,
      activeTab: [0, 0, 0, 0, 0, 0],
      lastTouchedName: '',
      lastTouchedType: [0, 0, 0, 0, 0, 0],
      lastTouchedLayerId: -1,
    },
    fxOwner: Array.from({ length: 24 }, () => -1),
    fxLock: { owner: -1, active: false },
    modKnobLabels: ['Drive', 'LFO Rate', 'LFO Depth', 'Env Fllw', 'Res Atten', '', '', ''],
    modKnobValues: [0.5, 0.2, 0, 0.3, 0, 1, 0.5, 1],
    allSlotModParams: Array.from({ length: 24 }, () => [0.5, 0.2, 0, 0.3, 0, 1, 0.5, 1]),
    activeFX: { historyFxArmed: false, isActive: false, xyPosition: { x: 0.5, y: 0.5 } },
    pitchOffset: 0,
    inputs: [{ gain: 1 }, { gain: 1 }, { gain: 1 }, { gain: 1 }],
    allPlayerInputs: Array.from({ length: 6 }, () => ({
      inputs: [{ gain: 1 }, { gain: 1 }, { gain: 1 }, { gain: 1 }],
      levelRiderEnabled: false,
      levelRiderSpeed: 0.5,
      levelRiderTarget: -12,
      softClipperEnabled: true,
      monitorOn: false,
    })),
    micFx: micFx(),
    allPlayerMicFx: Array.from({ length: 6 }, micFx),
    allDrumFx: Array.from({ length: 6 }, drumFx),
    settings: {
      activeLengths: [8, 4, 2, 1],
      eightChannelMode: false,
      autoSelectNewLayers: true,
      autoDrumConsolidateEnabled: false,
      drumConsolidateThreshold: 3,
      autoBassConsolidateEnabled: false,
      bassConsolidateThreshold: 3,
      keyRoot: 2,
      keyScale: 1,
      midiRoutingMode: 0,
      midiChannelDrums: 1,
      midiChannelSynth: 2,
      midiChannelBass: 3,
      autoLevelEnabled: true,
      softClipperEnabled: true,
      pumpDepth: 0.5,
      themeColor: '#26D0BE',
      audioDeviceSettings: {
        currentType: 'Host Managed',
        currentInput: 'Managed by Host',
        currentOutput: 'Managed by Host',
        currentSampleRate: 48000,
        currentBufferSize: 256,
        availableSampleRates: [48000],
        availableBufferSizes: [256],
        availableInputs: ['Managed by Host'],
        availableOutputs: ['Managed by Host'],
        availableTypes: ['Host Managed'],
      },
    },
    drums: {
      slotAssignments: Array.from({ length: 16 }, (_, i) => i % 4),
      canUndo: false,
      canRedo: false,
      historyDepth: 0,
      flashStamps: Array.from({ length: 16 }, () => 0),
    },
    multisampler: {
      synth: {
        loaded: true,
        patchId: 0,
        patchName: 'Glass Keys',
        sampleCount: 24,
        filter: { cutoffHz: 8000, resonance: 0.2, poles: 2, envDepth: 1 },
        ampEnv: { attackMs: 5, releaseMs: 400 },
        filtEnv: { attackMs: 10, decayMs: 300, sustain: 0.6 },
        activeVoices: 0,
      },
      bass: {
        loaded: true,
        patchId: 1,
        patchName: 'Round Bass',
        sampleCount: 12,
        filter: { cutoffHz: 1200, resonance: 0.3, poles: 4, envDepth: 0.5 },
        ampEnv: { attackMs: 2, releaseMs: 120 },
        filtEnv: { attackMs: 5, decayMs: 200, sustain: 0.4 },
        activeVoices: 0,
      },
    },
    soundPack: { status: 'ready', progress: 1, error: '' },
    ducking: {
      params: {
        enabled: false,
        bassAmountDb: 9,
        otherAmountDb: 4,
        bassReleaseMs: 180,
        otherReleaseMs: 120,
        bassShape: 0,
        otherShape: 1,
        thresholdDb: -24,
        attackMs: 2,
      },
    },
    arp: { enabled: false, mode: 0, rate: 3, gate: 0.5, direction: 0, euclidSteps: 8, euclidPulses: 3, euclidRotation: 0 },
    players: samplePlayers,
    jams: [
      { id: 'Tuesday night', name: 'Tuesday night', emoji: '🌙', date: '29 Dec 2026' },
      { id: 'Garage', name: 'Garage', emoji: '🎸', date: '12 Dec 2026' },
    ],
    selectedJamId: 'Tuesday night',
    studioScenes: [{ id: 'default', name: 'Default', deviceName: '', deviceDetected: false }],
    activeSceneId: 'default',
    trashJams: [{ id: 'Old demo', name: 'Old demo', emoji: '🎸', date: '01 Nov 2026' }],
    availableInputs: Array.from({ length: 8 }, (_, i) => ({
      id: `stereo_${i + 1}`,
      name: `Stereo ${2 * i + 1}-${2 * i + 2}`,
      type: 'stereo' as const,
    })),
    networkAddress: '192.0.2.10:3456',
    usbAddress: '',
    usbUnauthorized: false,
    slots: Array.from({ length: 8 }, slot),
    performance: { highPass: false, lowPass: false, reverse: false, repeatDivision: 0 },
    riffHistory: window,
    riffHistoryTotal: riffs.length,
    ...(window.length > 0 ? { selectedRiffId: window[window.length - 1].id } : {}),
    contentMask: window.length > 0 ? 0b111 : 0,
    playerSelectedLayers: [255, 255, 255, 255, 255, 255],
    reverbAlgorithm: 1,
    layerColors: ['#26D0BE', '#FFB040', '#26D0BE', '#FFB040', '#26D0BE', '#FFB040', '#26D0BE', '#FFB040'],
    system: {},
    // A build is given none of these by default.
    addresses: { soundPack: false, releasePage: false, update: false },
  };
}
