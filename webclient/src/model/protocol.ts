// The wire format between the instrument and its browser clients: what the server sends, what
// a client may send, and the keys every command carries.

export type Colour = string; // "#RRGGBB"

export interface Meta {
  revisionId: number;
  protocolVersion: number;
  mode: string;
  isVstMode: boolean;
  showFadeToast: boolean;
  hostBufferSize: number;
  fadeMultiplier: number;
}

export interface Transport {
  bpm: number;
  isPlaying: boolean;
  linkEnabled: boolean;
  linkPeers: number;
  metronomeEnabled: boolean;
  quantiseEnabled: boolean;
  isRecordFirstLoopMode: boolean;
  firstLoopLatencyMs: number;
  rootNote: number;
  scale: number;
  playbackMode: 'pitch' | 'timestretch';
  loopLengthBars: number;
}

export interface ActiveMode {
  category: string;
  inputMode: number;
  activeTab: number[];
  lastTouchedName: string;
  lastTouchedType: number[];
  lastTouchedLayerId: number;
}

export interface PlayerInputs {
  inputs: { gain: number }[];
  levelRiderEnabled: boolean;
  levelRiderSpeed: number;
  levelRiderTarget: number;
  softClipperEnabled: boolean;
  monitorOn: boolean;
}

export interface ReverbSettings {
  active: boolean;
  size: number;
  mix: number;
  damping: number;
  width: number;
  algorithm: number;
}

export interface MicFx {
  autotune: { active: boolean; blend: number; retuneSpeed: number; noteTransition: number; humanize: number };
  choir: { active: boolean; mix: number; spread: number; v1Interval: number; v2Interval: number };
  chorus: { active: boolean; mix: number; rate: number; depth: number; feedback: number };
  delay: { active: boolean; x: number; y: number; sync: number; pingPong: number; damping: number; wow: number };
  reverb: ReverbSettings;
  pitchShift: { active: boolean; pitch: number; formant: number; mix: number };
}

export type InputEffect = keyof MicFx;

export interface AudioDeviceInfo {
  currentType: string;
  currentInput: string;
  currentOutput: string;
  currentSampleRate: number;
  currentBufferSize: number;
  availableSampleRates: number[];
  availableBufferSizes: number[];
  availableInputs: string[];
  availableOutputs: string[];
  availableTypes: string[];
}

export interface Settings {
  activeLengths?: number[];
  eightChannelMode: boolean;
  autoSelectNewLayers: boolean;
  autoDrumConsolidateEnabled: boolean;
  drumConsolidateThreshold: number;
  autoBassConsolidateEnabled: boolean;
  bassConsolidateThreshold: number;
  keyRoot: number;
  keyScale: number;
  midiRoutingMode: number;
  midiChannelDrums: number;
  midiChannelSynth: number;
  midiChannelBass: number;
  autoLevelEnabled: boolean;
  softClipperEnabled: boolean;
  pumpDepth: number;
  themeColor: Colour;
  audioDeviceSettings?: AudioDeviceInfo;
}

export interface Drums {
  slotAssignments: number[];
  canUndo: boolean;
  canRedo: boolean;
  historyDepth?: number;
  flashStamps: number[];
}

export interface MultiTargetState {
  loaded: boolean;
  patchId: number;
  patchName: string;
  sampleCount: number;
  filter: { cutoffHz: number; resonance: number; poles: number; envDepth: number };
  ampEnv: { attackMs: number; releaseMs: number };
  filtEnv: { attackMs: number; decayMs: number; sustain: number };
  activeVoices: number;
}

export type MultiTarget = 'synth' | 'bass';

export interface SoundPack {
  status: 'idle' | 'downloading' | 'extracting' | 'ready' | 'error';
  progress: number;
  error: string;
}

/** What this build can reach: a build is given none of these addresses by default. */
export interface BuildAddresses {
  soundPack: boolean;
  releasePage: boolean;
  update: boolean;
}

/** An instrument that does not say what its build can reach is taken to reach everything, as before it could say. */
const unsaidAddresses: BuildAddresses = { soundPack: true, releasePage: true, update: true };
export const buildAddresses = (server: ServerState): BuildAddresses => server.addresses ?? unsaidAddresses;

export interface DuckParams {
  enabled: boolean;
  bassAmountDb: number;
  otherAmountDb: number;
  bassReleaseMs: number;
  otherReleaseMs: number;
  bassShape: number;
  otherShape: number;
  thresholdDb: number;
  attackMs: number;
}

export interface Arp {
  enabled: boolean;
  mode: number;
  rate: number;
  gate: number;
  direction: number;
  euclidSteps: number;
  euclidPulses: number;
  euclidRotation: number;
}

export interface Player {
  id: number;
  name: string;
  color: Colour;
  emoji: string;
  assignedInputs: string[];
  beatsPerBar: number;
  nudgePct: number;
}

export interface Jam {
  id: string;
  name: string;
  players?: unknown;
  emoji: string;
  date: string;
}

export interface StudioSceneEntry {
  id: string;
  name: string;
  deviceName: string;
  deviceDetected: boolean;
}

export interface InputChoice {
  id: string;
  name: string;
  type: 'mono' | 'stereo';
}

export interface MixerSlot {
  volume: number;
  volumeTouched: boolean;
  locked: boolean;
  muted: boolean;
  solo: boolean;
  duck: boolean;
  reverse: boolean;
  pulseMs: number;
}

export interface Performance {
  highPass: boolean;
  lowPass: boolean;
  reverse: boolean;
  repeatDivision: number;
}

/** One riff as the full state, its deltas and the riff pages describe it. */
export interface RiffSummary {
  id: string;
  layers: number;
  bpm: number;
  isLoaded: boolean;
  waveformPeaks?: number[][];
  layerPlayerIds: number[];
  layerOrder: number[];
  layerLocked: boolean[];
  layerInstrumentCategories: number[];
  layerClassificationOrigins: number[];
  layerCompositeRoles: number[];
  layerKickOrigin?: boolean[];
  layerKickMidi?: { pos: number; vel: number }[][];
}

/** The "data" of "STATE_FULL"; keys whose getter the server lacks are absent. */
export interface ServerState {
  meta: Meta;
  transport: Transport;
  activeMode: ActiveMode;
  fxOwner: number[];
  fxLock: { owner: number; active: boolean };
  modKnobLabels?: string[];
  modKnobValues?: number[];
  allSlotModParams?: number[][];
  activeFX: { historyFxArmed: boolean; isActive: boolean; xyPosition: { x: number; y: number } };
  pitchOffset: number;
  inputs: { gain: number }[];
  allPlayerInputs: PlayerInputs[];
  micFx: MicFx;
  allPlayerMicFx: MicFx[];
  allDrumFx: ReverbSettings[];
  settings: Settings;
  drums: Drums;
  multisampler: Record<MultiTarget, MultiTargetState>;
  soundPack: SoundPack;
  ducking: { params: DuckParams };
  arp: Arp;
  players?: Player[];
  jams?: Jam[];
  selectedJamId?: string;
  studioScenes?: StudioSceneEntry[];
  activeSceneId: string;
  trashJams?: Jam[];
  availableInputs?: InputChoice[];
  networkAddress?: string;
  usbAddress: string;
  usbUnauthorized: boolean;
  slots: MixerSlot[];
  performance: Performance;
  riffHistory?: RiffSummary[];
  riffHistoryTotal?: number;
  selectedRiffId?: string;
  contentMask: number;
  playerSelectedLayers: number[];
  reverbAlgorithm: number;
  layerColors: Colour[];
  system: Record<string, never>;
  addresses?: BuildAddresses;
}

export type Topic = keyof ServerState;

export interface Telemetry {
  type: 'telemetry';
  inputs: number[];
  allPlayerInputs: number[][];
  allPlayerInputsBass: number[][];
  master: number[];
  masterBass: number[];
  duck?: { bass: number; other: number };
  riffs: Record<string, number>;
  playhead: number;
  retroWaveform?: number[][];
  allPlayerRetroWaveforms?: number[][][];
  drumRetroWaveforms?: number[][][];
}

export interface ToastAction {
  label: string;
  command: { type: string; [key: string]: unknown };
}

export type ServerMessage =
  | { type: 'STATE_FULL'; data: ServerState }
  | { type: 'STATE_DELTA'; data: { topic: string; data: unknown } }
  | { type: 'AUDIO_DEVICE_INFO_UPDATE'; data: AudioDeviceInfo }
  | { type: 'RIFF_PAGE'; offset: number; total: number; riffs: RiffSummary[] }
  | { type: 'RIFF_PEAKS'; peaks: { id: string; waveformPeaks: number[][] }[] }
  | { type: 'PLAYER_JOINED'; playerId: number }
  | { type: 'ERROR'; code: number; msg: string; reqId?: string }
  | { type: 'SHOW_TOAST'; message: string; duration?: number; riff_name?: string; action?: ToastAction }
  | {
      type: 'EXPORT_PROGRESS';
      phase: 'starting' | 'rendering' | 'compressing' | 'done';
      elapsedMs: number;
      riffIndex: number;
      riffCount: number;
      path: string;
    }
  | Telemetry;

const knownServerTypes = new Set([
  'STATE_FULL',
  'STATE_DELTA',
  'AUDIO_DEVICE_INFO_UPDATE',
  'RIFF_PAGE',
  'RIFF_PEAKS',
  'PLAYER_JOINED',
  'ERROR',
  'SHOW_TOAST',
  'EXPORT_PROGRESS',
  'telemetry',
]);

/** Reads one frame; anything that is not a message this client knows gives null. */
export function parseServerMessage(text: string): ServerMessage | null {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const type = (value as { type?: unknown }).type;
  return typeof type === 'string' && knownServerTypes.has(type) ? (value as ServerMessage) : null;
}

// ---- Commands ----------------------------------------------------------------------------

/** A command as the views build it: its type and its own fields. */
export interface Command {
  type: string;
  [field: string]: unknown;
}

/** Commands that must be timed as closely as the network allows. */
export const realtimeCommandTypes: ReadonlySet<string> = new Set([
  'START_FIRST_LOOP_RECORD',
  'STOP_FIRST_LOOP_RECORD',
  'NEW_RIFF',
  'SET_RECORD_FIRST_LOOP_MODE',
  'TRIGGER_SECTION',
  'PANIC',
  'STOP_TRANSPORT_AND_CLEAR',
  'FX_PAD',
]);

export interface ShapedCommand extends Command {
  timestamp: number;
  reqId: string;
  priority: 'realtime' | 'normal';
}

export interface IdSource {
  now(): number;
  /** A random UUID, or undefined where the page lacks one (plain-HTTP LAN addresses). */
  randomUuid(): string | undefined;
  random(): number;
}

export function makeRequestId(ids: IdSource): string {
  const uuid = ids.randomUuid();
  if (uuid) return uuid;
  return `req-${ids.now().toString(36)}-${Math.floor(ids.random() * 36 ** 8).toString(36)}`;
}

/** Adds the keys every command except the greeting carries. */
export function shapeCommand(command: Command, ids: IdSource): ShapedCommand {
  return {
    ...command,
    timestamp: ids.now(),
    reqId: makeRequestId(ids),
    priority: realtimeCommandTypes.has(command.type) ? 'realtime' : 'normal',
  };
}

export function greeting(playerId: number): string {
  return JSON.stringify({ type: 'PLAYER_CONNECTED', playerId });
}

export const browserIds: IdSource = {
  now: () => Date.now(),
  // crypto.randomUUID exists only in secure contexts; a LAN address over HTTP is not one.
  randomUuid: () =>
    typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function' ? crypto.randomUUID() : undefined,
  random: () => Math.random(),
};

// ---- Addresses ---------------------------------------------------------------------------

const defaultPort = '3456';
const developmentPort = '5173';

export function socketUrl(location: { hostname: string; port: string }): string {
  const port = location.port === '' || location.port === developmentPort ? defaultPort : location.port;
  return `ws://${location.hostname}:${port}/ws`;
}

export interface PageOptions {
  playerId: number;
  secondaryInstance: boolean;
}

export function pageOptions(search: string): PageOptions {
  const query = new URLSearchParams(search);
  const asked = Number.parseInt(query.get('player_id') ?? '', 10);
  return {
    playerId: Number.isFinite(asked) ? asked : 1,
    secondaryInstance: query.get('secondary_instance') === 'true',
  };
}
