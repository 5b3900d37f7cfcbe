import type {
  AudioDeviceInfo,
  RiffSummary,
  ServerState,
  Telemetry,
  ToastAction,
} from './protocol';
import { emptyRiffList, mergePage, mergeWindow, type RiffList } from './riffs';

export type ConnectionStatus =
  | 'connecting' // first attempt, nothing received yet
  | 'open' // the full state has arrived
  | 'reconnecting' // lost, trying again
  | 'offline' // gave up after the allowed attempts
  | 'turnedAway' // the instrument keeps closing the socket at once: a second instance, or still starting
  | 'asleep'; // the page is hidden

export interface Toast {
  id: number;
  message: string;
  tone: 'info' | 'error';
  action?: ToastAction;
  durationMs: number;
  /** A file the notice is about; the notice shows its name, and its full path on a tap. */
  path?: string;
  /** Notices of one matter share a key; a new one takes the place of the old. */
  key?: string;
}

export interface ToastOptions {
  action?: ToastAction;
  path?: string;
  key?: string;
}

/** What separates a finished export's words from the path of its file. */
const pathSeparator = ' — ';

/**
 * Splits a notice that ends in a file's full path ("Export Completed: Riff 3 — /home/…/Riff 3.zip")
 * into its words with the file's name in place of the path, and the path.
 */
export function splitPath(message: string): { message: string; path?: string } {
  const at = message.lastIndexOf(pathSeparator);
  const path = at < 0 ? '' : message.slice(at + pathSeparator.length).trim();
  const name = /^(\/|[A-Za-z]:[\\/])/.test(path) ? fileName(path) : '';
  return name ? { message: message.slice(0, at + pathSeparator.length) + name, path } : { message };
}

/** The last part of a path, whichever separator it uses. */
export function fileName(path: string): string {
  return path.replace(/[\\/]+$/, '').split(/[\\/]/).pop() ?? '';
}

export interface ExportProgress {
  phase: 'starting' | 'rendering' | 'compressing' | 'done';
  riffIndex: number;
  riffCount: number;
  path: string;
}

export interface ClientState {
  status: ConnectionStatus;
  server: ServerState | null;
  riffs: RiffList;
  peaks: Record<string, number[][]>;
  playerId: number;
  deviceInfo: AudioDeviceInfo | null;
  toasts: Toast[];
  exportProgress: ExportProgress | null;
}

export const initialState = (playerId: number): ClientState => ({
  status: 'connecting',
  server: null,
  riffs: emptyRiffList,
  peaks: {},
  playerId,
  deviceInfo: null,
  toasts: [],
  exportProgress: null,
});

export interface Delta {
  topic: string;
  data: unknown;
}

/** A change the client makes to its own copy at once, before the server confirms it. */
export type LocalPatch = (server: ServerState) => ServerState;

// ---- Reducers ----------------------------------------------------------------------------

function peaksOf(riffs: RiffSummary[] | undefined, peaks: Record<string, number[][]>) {
  if (!riffs?.some((riff) => riff.waveformPeaks)) return peaks;
  const next = { ...peaks };
  for (const riff of riffs) if (riff.waveformPeaks) next[riff.id] = riff.waveformPeaks;
  return next;
}

export function applyFullState(state: ClientState, data: ServerState): ClientState {
  const riffs =
    data.riffHistory !== undefined
      ? mergeWindow(state.riffs, data.riffHistory, data.riffHistoryTotal ?? data.riffHistory.length)
      : state.riffs;
  return {
    ...state,
    status: 'open',
    server: data,
    riffs,
    peaks: peaksOf(data.riffHistory, state.peaks),
    deviceInfo: data.settings.audioDeviceSettings ?? state.deviceInfo,
  };
}

/** Topics whose payload leaves out keys that only the full state carries. */
const partialTopics: Partial<Record<string, string>> = { settings: 'audioDeviceSettings', drums: 'historyDepth' };

function applyTopic(server: ServerState, delta: Delta): ServerState {
  const kept = partialTopics[delta.topic];
  if (kept && typeof delta.data === 'object' && delta.data !== null) {
    const previous = (server as unknown as Record<string, Record<string, unknown>>)[delta.topic];
    if (previous && kept in previous) {
      return { ...server, [delta.topic]: { ...(delta.data as object), [kept]: previous[kept] } };
    }
  }
  return { ...server, [delta.topic]: delta.data };
}

/** Applies deltas that arrived together in one step. Before the full state there is nothing to change. */
export function applyDeltas(state: ClientState, deltas: Delta[]): ClientState {
  if (!state.server || deltas.length === 0) return state;
  let server = state.server;
  for (const delta of deltas) server = applyTopic(server, delta);
  let { riffs, peaks } = state;
  const touched = new Set(deltas.map((delta) => delta.topic));
  if (touched.has('riffHistory') || touched.has('riffHistoryTotal')) {
    const window = server.riffHistory ?? [];
    riffs = mergeWindow(riffs, window, touched.has('riffHistoryTotal') ? (server.riffHistoryTotal ?? 0) : totalWithout(riffs, window));
    peaks = peaksOf(window, peaks);
  }
  return { ...state, server, riffs, peaks };
}

/**
 * The total to assume when a new window comes without its total (the two usually arrive
 * together): the riffs it adds are new ones, and the total that follows settles any deletion.
 */
function totalWithout(riffs: RiffList, window: RiffSummary[]): number {
  const held = new Set(riffs.riffs.map((riff) => riff.id));
  return riffs.total + window.filter((riff) => !held.has(riff.id)).length;
}

export function applyRiffPage(state: ClientState, offset: number, total: number, page: RiffSummary[]): ClientState {
  return { ...state, riffs: mergePage(state.riffs, offset, total, page) };
}

export function applyPeaks(state: ClientState, entries: { id: string; waveformPeaks: number[][] }[]): ClientState {
  if (entries.length === 0) return state;
  const peaks = { ...state.peaks };
  for (const entry of entries) peaks[entry.id] = entry.waveformPeaks;
  return { ...state, peaks };
}

// ---- Store -------------------------------------------------------------------------------

export interface Clock {
  now(): number;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const browserClock: Clock = {
  now: () => performance.now(),
  setTimeout: (callback, ms) => window.setTimeout(callback, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

/** How long after the last command the server's deltas wait, so that a control keeps its own value. */
export const deltaHoldMs = 300;
/** However long commands flow, held deltas are applied at least this often, so others' changes still show. */
export const deltaMaxHoldMs = 1000;
/** How long a local change is laid over what the server says, to cover deltas built before it arrived. */
export const localPatchLifetimeMs = 1200;

type Listener = () => void;

/**
 * The client's copy of the instrument. The views read it and send commands through the
 * connection; while commands flow, server deltas are held back and then applied together with
 * the client's own recent changes laid on top, so that a fader never jumps back under a finger.
 */
export class Store {
  private current: ClientState;
  private readonly listeners = new Set<Listener>();
  private heldDeltas: Delta[] = [];
  private heldSince = 0;
  private flushTimer: unknown = null;
  private lastCommandAt = -Infinity;
  private patches: { at: number; patch: LocalPatch }[] = [];
  private nextToastId = 1;

  constructor(
    playerId: number,
    private readonly clock: Clock,
  ) {
    this.current = initialState(playerId);
  }

  get state(): ClientState {
    return this.current;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  update(change: (state: ClientState) => ClientState): void {
    const next = change(this.current);
    if (next === this.current) return;
    this.current = next;
    for (const listener of this.listeners) listener();
  }

  /** Records that a command left, with the change it makes to the local copy, if any. */
  noteCommand(patch?: LocalPatch): void {
    const now = this.clock.now();
    this.lastCommandAt = now;
    if (!patch) return;
    this.patches.push({ at: now, patch });
    this.update((state) => (state.server ? { ...state, server: patch(state.server) } : state));
  }

  receiveFullState(data: ServerState): void {
    this.heldDeltas = [];
    this.update((state) => this.withPatches(applyFullState(state, data)));
  }

  receiveDeltas(deltas: Delta[]): void {
    const now = this.clock.now();
    if (this.heldDeltas.length === 0) this.heldSince = now;
    this.heldDeltas.push(...deltas);
    const wait = Math.min(this.lastCommandAt + deltaHoldMs, this.heldSince + deltaMaxHoldMs) - now;
    if (wait > 0 && this.heldDeltas.length > 0) {
      this.scheduleFlush(wait);
      return;
    }
    this.flush();
  }

  private scheduleFlush(wait: number): void {
    if (this.flushTimer !== null) this.clock.clearTimeout(this.flushTimer);
    this.flushTimer = this.clock.setTimeout(() => {
      this.flushTimer = null;
      this.receiveDeltas([]);
    }, wait);
  }

  private flush(): void {
    const deltas = this.heldDeltas;
    this.heldDeltas = [];
    if (deltas.length > 0) this.update((state) => this.withPatches(applyDeltas(state, deltas)));
  }

  private withPatches(state: ClientState): ClientState {
    const oldest = this.clock.now() - localPatchLifetimeMs;
    this.patches = this.patches.filter((entry) => entry.at >= oldest);
    if (!state.server || this.patches.length === 0) return state;
    let server = state.server;
    for (const entry of this.patches) server = entry.patch(server);
    return { ...state, server };
  }

  /** Shows a notice; one already showing the same words is not repeated, one of the same key is replaced. */
  toast(message: string, tone: Toast['tone'], durationMs: number, options: ToastOptions = {}): void {
    const { action, path, key } = options;
    if (!action && this.current.toasts.some((shown) => shown.message === message && shown.path === path)) return;
    const toast: Toast = { id: this.nextToastId++, message, tone, durationMs, action, path, key };
    const others = (toasts: Toast[]) => (key ? toasts.filter((shown) => shown.key !== key) : toasts);
    this.update((state) => ({ ...state, toasts: [...others(state.toasts).slice(-3), toast] }));
    if (durationMs > 0) this.clock.setTimeout(() => this.dismissToast(toast.id), durationMs);
  }

  dismissToast(id: number): void {
    this.update((state) =>
      state.toasts.some((toast) => toast.id === id)
        ? { ...state, toasts: state.toasts.filter((toast) => toast.id !== id) }
        : state,
    );
  }
}

// ---- Telemetry ---------------------------------------------------------------------------

/**
 * Meters and waveforms change thirty times a second; they bypass the store so that drawing
 * them never re-renders the page. Canvases read `latest` in their own animation frames.
 */
export class TelemetryFeed {
  latest: Telemetry | null = null;
  receivedAt = 0;

  receive(message: Telemetry, at: number): void {
    this.latest = message;
    this.receivedAt = at;
  }
}
