import { Connection, type SocketLike } from './connection';
import {
  greeting,
  shapeCommand,
  type Command,
  type IdSource,
  type ServerMessage,
  type Telemetry,
} from './protocol';
import { hasOlder } from './riffs';
import { playerName } from './tables';
import {
  applyPeaks,
  applyRiffPage,
  Store,
  TelemetryFeed,
  type Clock,
  type Delta,
  type LocalPatch,
  splitPath,
} from './store';

/** The key of the notices about a riff export: the one that says it started, and the one that ends it. */
export const exportToastKey = 'export';

/**
 * How long the notice that an export started waits for the instrument's word. The instrument waits up to a
 * minute for a riff's audio to load and then renders it; it says nothing of an export it cannot start (a riff
 * deleted meanwhile) or that a restart ended.
 */
export const exportSilenceMs = 120_000;
export const exportUnheardText = 'Quelto has not said that the export finished. Look in its Exports folder, or export the riff again.';

/** The instrument's notice that an export of a riff or of a Live set failed. */
export const isExportFailure = (text: string) => /^(Export( of .+)?|Live set export) failed: /.test(text);

/** Lets an action through at most once per gap. */
export class RateGate {
  private last = -Infinity;

  constructor(
    private readonly gapMs: number,
    private readonly clock: Clock,
  ) {}

  allow(): boolean {
    const now = this.clock.now();
    if (now - this.last < this.gapMs) return false;
    this.last = now;
    return true;
  }
}

export const riffPageSize = 40;
export const riffPageGapMs = 500;
export const peaksGatherMs = 300;
export const peaksRepeatMs = 3000;
export const sectionGapMs = 200;
const rememberedRequests = 256;

/**
 * Collects riff ids whose waveforms are wanted and asks for them together, never asking for
 * one riff more often than every few seconds.
 */
export class PeaksRequester {
  private pending = new Set<string>();
  private askedAt = new Map<string, number>();
  private timer: unknown = null;

  constructor(
    private readonly clock: Clock,
    private readonly ask: (ids: string[]) => void,
  ) {}

  want(ids: Iterable<string>): void {
    const now = this.clock.now();
    for (const id of ids) {
      const last = this.askedAt.get(id);
      if (last !== undefined && now - last < peaksRepeatMs) continue;
      this.pending.add(id);
    }
    if (this.pending.size > 0 && this.timer === null) {
      this.timer = this.clock.setTimeout(() => this.sendPending(), peaksGatherMs);
    }
  }

  private sendPending(): void {
    this.timer = null;
    const now = this.clock.now();
    const ids = [...this.pending].filter((id) => {
      const last = this.askedAt.get(id);
      return last === undefined || now - last >= peaksRepeatMs;
    });
    this.pending.clear();
    if (ids.length === 0) return;
    for (const id of ids) this.askedAt.set(id, now);
    this.ask(ids);
  }
}

export interface ClientDeps {
  url: string;
  playerId: number;
  createSocket: (url: string) => SocketLike;
  clock: Clock;
  ids: IdSource;
}

/**
 * The instrument as the views see it: the store, the telemetry feed, and the commands that go
 * out, each shaped with its time stamp, request id and priority.
 */
export class Client {
  readonly store: Store;
  readonly telemetry = new TelemetryFeed();
  private readonly connection: Connection;
  private readonly sentRequests: string[] = [];
  private readonly pageGate: RateGate;
  private readonly sectionGate: RateGate;
  private readonly peaks: PeaksRequester;
  private readonly releasers = new Map<string, () => void>();
  private turnedAwayInARow = 0;
  private readonly joinedAt = new Map<number, number>();
  private exportWatch: unknown = null;

  constructor(private readonly deps: ClientDeps) {
    this.store = new Store(deps.playerId, deps.clock);
    this.pageGate = new RateGate(riffPageGapMs, deps.clock);
    this.sectionGate = new RateGate(sectionGapMs, deps.clock);
    this.peaks = new PeaksRequester(deps.clock, (riffIds) => this.send({ type: 'GET_RIFF_PEAKS', riffIds }));
    this.connection = new Connection(deps.url, deps.createSocket, deps.clock, {
      opened: () => this.connection.send(greeting(this.store.state.playerId)),
      lost: (retrying, turnedAway) => this.lost(retrying, turnedAway),
      messages: (batch) => this.receive(batch),
    });
  }

  get playerId(): number {
    return this.store.state.playerId;
  }

  start(): void {
    this.store.update((state) => ({ ...state, status: state.server ? 'reconnecting' : 'connecting' }));
    this.connection.start();
  }

  /** A hidden page lets go of what it holds and closes its socket, so that it stalls nobody. */
  sleep(): void {
    this.releaseAll();
    this.connection.stop();
    this.store.update((state) => ({ ...state, status: 'asleep' }));
  }

  wake(): void {
    if (this.store.state.status === 'asleep' || this.store.state.status === 'offline') this.start();
  }

  setPlayer(playerId: number): void {
    if (playerId === this.playerId) return;
    this.releaseAll();
    this.store.update((state) => ({ ...state, playerId }));
    this.connection.send(greeting(playerId));
  }

  /** Sends one command; `patch` shows its effect locally at once. False when offline. */
  send(command: Command, patch?: LocalPatch): boolean {
    const shaped = shapeCommand(command, this.deps.ids);
    const sent = this.connection.send(JSON.stringify(shaped));
    if (!sent) return false;
    this.sentRequests.push(shaped.reqId);
    if (this.sentRequests.length > rememberedRequests) this.sentRequests.shift();
    if (command.type !== 'GET_RIFF_PEAKS' && command.type !== 'GET_RIFF_PAGE') this.store.noteCommand(patch);
    return true;
  }

  /** Exports a riff; a notice says so until the instrument tells how it went, or until it has been silent too long. */
  exportRiff(riffId: string, seconds: number): boolean {
    if (!this.send({ type: 'EXPORT_RIFF', riffId, duration: seconds })) return false;
    this.store.toast('Exporting… you will be told when it is ready.', 'info', 0, { key: exportToastKey });
    this.stopExportWatch();
    this.exportWatch = this.deps.clock.setTimeout(() => {
      this.exportWatch = null;
      this.store.toast(exportUnheardText, 'error', 15_000, { key: exportToastKey });
    }, exportSilenceMs);
    return true;
  }

  private stopExportWatch(): void {
    if (this.exportWatch !== null) this.deps.clock.clearTimeout(this.exportWatch);
    this.exportWatch = null;
  }

  /** Captures the player's last bars; the strips are rate-limited, the number keys are not. */
  triggerSection(bars: number, fromKeyboard: boolean): boolean {
    if (!fromKeyboard && !this.sectionGate.allow()) return false;
    return this.send({ type: 'TRIGGER_SECTION', bars, playerId: this.playerId });
  }

  /** Called as the performer scrolls toward older riffs. */
  requestOlderRiffs(): void {
    const riffs = this.store.state.riffs;
    if (!hasOlder(riffs) || !this.pageGate.allow()) return;
    this.send({ type: 'GET_RIFF_PAGE', offset: riffs.riffs.length, count: riffPageSize });
  }

  wantPeaks(ids: Iterable<string>): void {
    const known = this.store.state.peaks;
    this.peaks.want([...ids].filter((id) => !known[id]));
  }

  /** Registers something held (a pad, a note) and how to let it go. */
  hold(key: string, release: () => void): void {
    this.releasers.set(key, release);
  }

  let(key: string): void {
    this.releasers.delete(key);
  }

  releaseAll(): void {
    const releasers = [...this.releasers.values()];
    this.releasers.clear();
    for (const release of releasers) release();
  }

  private receive(batch: ServerMessage[]): void {
    let deltas: Delta[] = [];
    const flushDeltas = () => {
      if (deltas.length > 0) this.store.receiveDeltas(deltas);
      deltas = [];
    };
    for (const message of batch) {
      if (message.type === 'STATE_DELTA') {
        deltas.push(message.data);
        continue;
      }
      flushDeltas();
      this.handle(message);
    }
    flushDeltas();
  }

  private handle(message: Exclude<ServerMessage, { type: 'STATE_DELTA' }>): void {
    const store = this.store;
    switch (message.type) {
      case 'STATE_FULL': {
        const previousJam = store.state.server?.selectedJamId;
        store.receiveFullState(message.data);
        this.reopenJam(previousJam);
        this.choosePlayer();
        return;
      }
      case 'telemetry':
        this.telemetry.receive(message as Telemetry, this.deps.clock.now());
        return;
      case 'RIFF_PAGE':
        store.update((state) => applyRiffPage(state, message.offset, message.total, message.riffs ?? []));
        this.wantPeaks(message.riffs?.map((riff) => riff.id) ?? []);
        return;
      case 'RIFF_PEAKS':
        store.update((state) => applyPeaks(state, message.peaks ?? []));
        return;
      case 'AUDIO_DEVICE_INFO_UPDATE':
        store.update((state) => ({ ...state, deviceInfo: message.data }));
        return;
      case 'ERROR':
        this.onError(message.code, message.msg, message.reqId);
        return;
      case 'SHOW_TOAST': {
        // A finished export names its file by its full path: the notice shows the name and keeps the path.
        const exported = message.riff_name !== undefined;
        const failed = !exported && isExportFailure(message.message);
        const { message: text, path } = exported ? splitPath(message.message) : { message: message.message, path: undefined };
        if (exported || failed) this.stopExportWatch();
        // A failed Live set goes no further than the step its progress shows.
        if (failed && store.state.exportProgress?.phase !== 'done') store.update((state) => ({ ...state, exportProgress: null }));
        store.toast(text, failed ? 'error' : 'info', message.action ? 12000 : (message.duration ?? 5000), {
          action: message.action,
          path,
          key: exported || failed ? exportToastKey : undefined,
        });
        return;
      }
      case 'EXPORT_PROGRESS':
        store.update((state) => ({
          ...state,
          exportProgress: {
            phase: message.phase,
            riffIndex: message.riffIndex,
            riffCount: message.riffCount,
            path: message.path,
          },
        }));
        return;
      case 'PLAYER_JOINED':
        this.onPlayerJoined(message.playerId);
        return;
    }
  }

  /**
   * An instrument that restarted comes back with no jam open; the band's jam is opened again,
   * so that a crash on stage costs a moment, not the set.
   */
  private reopenJam(previousJam: string | undefined): void {
    const server = this.store.state.server;
    if (!previousJam || !server || server.selectedJamId !== '') return;
    if (server.jams?.some((jam) => jam.id === previousJam)) this.send({ type: 'LOAD_JAM', jamId: previousJam });
  }

  private lost(retrying: boolean, turnedAway: boolean): void {
    this.turnedAwayInARow = turnedAway ? this.turnedAwayInARow + 1 : 0;
    const status = !retrying ? 'offline' : this.turnedAwayInARow >= 2 ? 'turnedAway' : 'reconnecting';
    this.store.update((state) => ({ ...state, status }));
  }

  /** Keeps the page on a player that exists: the first listed one when its own is gone. */
  private choosePlayer(): void {
    const players = this.store.state.server?.players;
    if (!players || players.length === 0) return;
    if (!players.some((player) => player.id === this.playerId)) this.setPlayer(players[0].id);
  }

  private onError(code: number, msg: string, reqId: string | undefined): void {
    const ours = reqId !== undefined && this.sentRequests.includes(reqId);
    if (!ours) return;
    this.send({ type: 'GET_AUDIO_DEVICE_INFO' });
    this.store.toast(errorText(code, msg), 'error', 5000);
  }

  /** A phone that wakes greets again; the band hears of a player once a minute at most. */
  private onPlayerJoined(playerId: number): void {
    if (playerId === this.playerId) return;
    const now = this.deps.clock.now();
    const last = this.joinedAt.get(playerId);
    this.joinedAt.set(playerId, now);
    if (last !== undefined && now - last < 60_000) return;
    const player = this.store.state.server?.players?.find((entry) => entry.id === playerId);
    this.store.toast(`${playerName(player, playerId)} joined`, 'info', 2500);
  }
}

export function errorText(code: number, msg: string): string {
  if (code === 2051) return 'Nothing recorded yet — play something, then capture it.';
  if (code === 1200) return 'The instrument did not accept that command.';
  return msg || `Error ${code}`;
}
