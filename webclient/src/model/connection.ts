import { parseServerMessage, type ServerMessage } from './protocol';
import type { Clock } from './store';

/** After a close the client tries again after a pause, a limited number of times in a row. */
export class ReconnectPolicy {
  private failures = 0;

  constructor(
    readonly delayMs = 3000,
    readonly maxAttempts = 20,
  ) {}

  /** The pause before the next attempt, or null once the attempts are used up. */
  next(): number | null {
    if (this.failures >= this.maxAttempts) return null;
    this.failures += 1;
    return this.delayMs;
  }

  connected(): void {
    this.failures = 0;
  }

  get attempts(): number {
    return this.failures;
  }
}

/** The part of a browser WebSocket that the connection uses. */
export interface SocketLike {
  readonly readyState: number;
  onopen: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  send(text: string): void;
  close(): void;
}

const socketOpen = 1;

export interface ConnectionEvents {
  /** Messages that arrived together, in order. */
  messages(batch: ServerMessage[]): void;
  opened(): void;
  /**
   * The socket closed; `retrying` says whether another attempt is scheduled, `turnedAway` that
   * the instrument accepted the socket and closed it before saying anything.
   */
  lost(retrying: boolean, turnedAway: boolean): void;
}

/** Messages that arrive within this span are handed on as one batch. */
export const batchWindowMs = 16;

/**
 * One WebSocket to the instrument, opened again after every close, on the policy's terms.
 * A sleeping page closes it and opens a new one when it wakes.
 */
export class Connection {
  private socket: SocketLike | null = null;
  private retryTimer: unknown = null;
  private batchTimer: unknown = null;
  private batch: ServerMessage[] = [];
  private wanted = false;
  private opened = false;
  private heard = false;

  constructor(
    private readonly url: string,
    private readonly createSocket: (url: string) => SocketLike,
    private readonly clock: Clock,
    private readonly events: ConnectionEvents,
    readonly policy = new ReconnectPolicy(),
  ) {}

  start(): void {
    this.wanted = true;
    this.policy.connected();
    this.open();
  }

  stop(): void {
    this.wanted = false;
    this.cancelRetry();
    const socket = this.socket;
    this.socket = null;
    if (socket) {
      socket.onclose = socket.onmessage = socket.onerror = socket.onopen = null;
      socket.close();
    }
  }

  get isOpen(): boolean {
    return this.socket?.readyState === socketOpen;
  }

  /** Sends one text frame; false when there is no open socket. */
  send(text: string): boolean {
    if (!this.socket || this.socket.readyState !== socketOpen) return false;
    this.socket.send(text);
    return true;
  }

  private open(): void {
    this.retryTimer = null;
    let socket: SocketLike;
    try {
      socket = this.createSocket(this.url);
    } catch {
      this.closed();
      return;
    }
    this.socket = socket;
    this.opened = false;
    this.heard = false;
    socket.onopen = () => {
      this.opened = true;
      this.policy.connected();
      this.events.opened();
    };
    socket.onmessage = (event) => {
      this.heard = true;
      if (typeof event.data !== 'string') return;
      const message = parseServerMessage(event.data);
      if (message) this.queue(message);
    };
    socket.onclose = () => {
      if (this.socket === socket) this.closed();
    };
  }

  private closed(): void {
    this.socket = null;
    this.deliver();
    if (!this.wanted) return;
    const delay = this.policy.next();
    if (delay !== null) this.retryTimer = this.clock.setTimeout(() => this.open(), delay);
    this.events.lost(delay !== null, this.opened && !this.heard);
  }

  private cancelRetry(): void {
    if (this.retryTimer !== null) this.clock.clearTimeout(this.retryTimer);
    this.retryTimer = null;
  }

  private queue(message: ServerMessage): void {
    this.batch.push(message);
    if (this.batchTimer === null) this.batchTimer = this.clock.setTimeout(() => this.deliver(), batchWindowMs);
  }

  private deliver(): void {
    if (this.batchTimer !== null) this.clock.clearTimeout(this.batchTimer);
    this.batchTimer = null;
    const batch = this.batch;
    this.batch = [];
    if (batch.length > 0) this.events.messages(batch);
  }
}
