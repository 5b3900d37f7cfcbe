import { createContext } from 'preact';
import { useContext, useEffect, useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import type { Action, Client, ClientState, LocalPatch, ServerState, Telemetry } from '../model';

export const ClientContext = createContext<Client | null>(null);

export function useClient(): Client {
  const client = useContext(ClientContext);
  if (!client) throw new Error('useClient outside the client provider');
  return client;
}

/**
 * The selected part of the state, re-rendering when it changes (compared by identity). The value is
 * read afresh on every render, so a selector that depends on props (a riff card shown for another
 * riff) never returns what it selected for the old props.
 */
export function useSelect<T>(select: (state: ClientState) => T): T {
  const client = useClient();
  const [, rerender] = useReducer((count: number) => count + 1, 0);
  const value = select(client.store.state);
  const latest = useRef({ select, value });
  latest.current = { select, value };
  useLayoutEffect(() => {
    const check = () => {
      if (!Object.is(latest.current.select(client.store.state), latest.current.value)) rerender(0);
    };
    check();
    return client.store.subscribe(check);
  }, [client]);
  return value;
}

/** The server state; the views below the connection gate render only once it exists. */
export function useServer<T>(select: (server: ServerState) => T): T {
  return useSelect((state) => select(state.server as ServerState));
}

export function usePlayerId(): number {
  return useSelect((state) => state.playerId);
}

/** Sends an action now. */
export function useSend(): (action: Action | { command: Action['command']; patch?: LocalPatch }) => void {
  const client = useClient();
  return (action) => void client.send(action.command, action.patch);
}

/**
 * Sends the latest action of each key at most once per animation frame, for drags: a finger
 * that moves sixty times a second never floods the instrument.
 */
export function useFrameSend(): (key: string, action: Action) => void {
  const client = useClient();
  const pending = useRef(new Map<string, Action>());
  const frame = useRef<number | null>(null);
  useEffect(() => () => void (frame.current !== null && cancelAnimationFrame(frame.current)), []);
  return (key, action) => {
    pending.current.set(key, action);
    if (frame.current !== null) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = null;
      const actions = [...pending.current.values()];
      pending.current.clear();
      for (const next of actions) client.send(next.command, next.patch);
    });
  };
}

/** Runs `draw` on every animation frame while mounted, with the newest telemetry. */
export function useTelemetryCanvas(
  draw: (context: CanvasRenderingContext2D, width: number, height: number, telemetry: Telemetry | null) => void,
) {
  const client = useClient();
  const canvas = useRef<HTMLCanvasElement>(null);
  const drawRef = useRef(draw);
  drawRef.current = draw;
  useEffect(() => {
    let handle = 0;
    let drawn: { telemetry: Telemetry | null; width: number; height: number; draw: unknown } | null = null;
    const tick = () => {
      handle = requestAnimationFrame(tick);
      const element = canvas.current;
      if (!element) return;
      const telemetry = client.telemetry.latest;
      const width = element.clientWidth;
      const height = element.clientHeight;
      // Telemetry comes about thirty times a second; frames in between have nothing new to show.
      if (drawn && drawn.telemetry === telemetry && drawn.width === width && drawn.height === height && drawn.draw === drawRef.current) return;
      drawn = { telemetry, width, height, draw: drawRef.current };
      const context = fitCanvas(element);
      if (context) drawRef.current(context, width, height, telemetry);
    };
    handle = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(handle);
  }, [client]);
  return canvas;
}

/** Matches the canvas's backing store to its laid-out size and the screen's pixel density. */
export function fitCanvas(element: HTMLCanvasElement): CanvasRenderingContext2D | null {
  const ratio = Math.min(window.devicePixelRatio || 1, 2);
  const width = Math.max(1, Math.round(element.clientWidth * ratio));
  const height = Math.max(1, Math.round(element.clientHeight * ratio));
  if (element.width !== width || element.height !== height) {
    element.width = width;
    element.height = height;
  }
  const context = element.getContext('2d');
  context?.setTransform(ratio, 0, 0, ratio, 0, 0);
  return context;
}
