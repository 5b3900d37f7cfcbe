import { useEffect, useRef, useState } from 'preact/hooks';
import { actions, fxPads, layerColour, playerName, reverbAlgorithms, type Player } from '../model';
import { Choice, Knob, Section, Toggle } from './controls';
import { useClient, useFrameSend, usePlayerId, useSend, useServer } from './hooks';

// The effect pads: hold one and move the finger to shape it; several fingers hold several pads.

export function FxPage() {
  return (
    <div class="page-grid fx-page">
      <PadPanel />
      <LayerSelection />
      <LoopEffects />
    </div>
  );
}

function LockNotice() {
  const playerId = usePlayerId();
  const lock = useServer((s) => s.fxLock);
  const owner = useServer((s) => s.players?.find((player) => player.id === s.fxLock.owner));
  if (!lock.active || lock.owner === playerId || lock.owner < 0) return null;
  return (
    <p class="lock-notice" role="status">
      🔒 {playerName(owner, lock.owner)} is playing the effects. They free up three seconds after their last touch.
    </p>
  );
}

function PadPanel() {
  const owners = useServer((s) => s.fxOwner);
  const players = useServer((s) => s.players);
  return (
    <Section title="Effect pads" wide>
      <LockNotice />
      <div class="fx-grid">
        {fxPads.map((pad, index) => (
          <FxPad index={index} name={pad.name} trigger={pad.trigger} owner={owners[index] ?? -1} players={players} />
        ))}
      </div>
    </Section>
  );
}

interface Touch {
  pointer: number;
  x: number;
  y: number;
}

function FxPad(props: { index: number; name: string; trigger: boolean; owner: number; players: Player[] | undefined }) {
  const client = useClient();
  const playerId = usePlayerId();
  const [touch, setTouch] = useState<Touch | null>(null);
  const frame = useRef<number | null>(null);
  const latest = useRef<Touch | null>(null);
  const key = `fx-${props.index}`;
  const owner = props.players?.find((player) => player.id === props.owner);
  const heldByOther = props.owner >= 0 && props.owner !== playerId;

  const send = (active: boolean, x: number, y: number) =>
    client.send({ type: 'FX_PAD', index: props.index, active, x, y, playerId: client.playerId });
  const cancelFrame = () => {
    if (frame.current !== null) cancelAnimationFrame(frame.current);
    frame.current = null;
  };
  const release = () => {
    const last = latest.current;
    if (!last) return;
    cancelFrame();
    latest.current = null;
    setTouch(null);
    client.let(key);
    send(false, last.x, last.y);
  };
  useEffect(() => () => release(), []);

  const position = (event: PointerEvent): { x: number; y: number } => {
    const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const clamp = (value: number) => Math.min(Math.max(value, 0), 1);
    return { x: clamp((event.clientX - box.left) / box.width), y: clamp(1 - (event.clientY - box.top) / box.height) };
  };

  return (
    <button
      type="button"
      class={`pad fx ${touch ? 'held' : ''} ${props.trigger ? 'trigger' : ''} ${heldByOther ? 'taken' : ''}`}
      style={owner ? { ['--owner' as string]: owner.color } : undefined}
      aria-label={`${props.name}${owner ? `, held by ${playerName(owner, props.owner)}` : ''}`}
      aria-pressed={touch !== null}
      onPointerDown={(event) => {
        if (event.button !== 0 || latest.current) return;
        event.preventDefault();
        (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
        const { x, y } = position(event);
        latest.current = { pointer: event.pointerId, x, y };
        setTouch(latest.current);
        client.hold(key, release);
        send(true, x, y);
      }}
      onPointerMove={(event) => {
        if (!latest.current || latest.current.pointer !== event.pointerId || props.trigger) return;
        const { x, y } = position(event);
        latest.current = { pointer: event.pointerId, x, y };
        setTouch(latest.current);
        if (frame.current === null) {
          frame.current = requestAnimationFrame(() => {
            frame.current = null;
            if (latest.current) send(true, latest.current.x, latest.current.y);
          });
        }
      }}
      onPointerUp={release}
      onPointerCancel={release}
      onLostPointerCapture={release}
      onKeyDown={(event) => {
        if ((event.key === 'Enter' || event.key === ' ') && !event.repeat && !latest.current) {
          event.preventDefault();
          latest.current = { pointer: -1, x: 0.5, y: 0.5 };
          setTouch(latest.current);
          client.hold(key, release);
          send(true, 0.5, 0.5);
        }
      }}
      onKeyUp={(event) => (event.key === 'Enter' || event.key === ' ') && release()}
      onContextMenu={(event) => event.preventDefault()}
    >
      <span class="pad-name">{props.name}</span>
      {owner && (
        <span class="pad-owner" aria-hidden="true">
          {owner.emoji && <span>{owner.emoji}</span>}
          <span class="pad-owner-name">{playerName(owner, props.owner)}</span>
        </span>
      )}
      {touch && !props.trigger && (
        <span class="pad-dot" aria-hidden="true" style={{ left: `${touch.x * 100}%`, top: `${(1 - touch.y) * 100}%` }} />
      )}
    </button>
  );
}

function LayerSelection() {
  const playerId = usePlayerId();
  const send = useSend();
  const mask = useServer((s) => s.playerSelectedLayers[playerId - 1] ?? 0);
  const content = useServer((s) => s.contentMask);
  const colours = useServer((s) => s.layerColors);
  return (
    <Section
      title="Layers the effects play on"
      aside={
        <div class="row">
          <button type="button" class="text-button" onClick={() => send(actions.selectLayers(playerId, 0xff))}>
            All
          </button>
          <button type="button" class="text-button" onClick={() => send(actions.selectLayers(playerId, 0))}>
            None
          </button>
        </div>
      }
    >
      <div class="layer-select">
        {Array.from({ length: 8 }, (_, layer) => {
          const on = (mask & (1 << layer)) !== 0;
          const filled = (content & (1 << layer)) !== 0;
          return (
            <button
              type="button"
              class={`layer-chip ${on ? 'on' : ''} ${filled ? 'filled' : ''}`}
              style={{ ['--layer' as string]: layerColour(colours, layer) }}
              aria-pressed={on}
              aria-label={`Layer ${layer + 1}${filled ? '' : ', empty'}`}
              onClick={() => send(actions.selectLayers(playerId, mask ^ (1 << layer)))}
            >
              {layer + 1}
            </button>
          );
        })}
      </div>
    </Section>
  );
}

const repeatLabels = ['Off', '1/8', '1/16', '1/32'];

function LoopEffects() {
  const client = useClient();
  const performance = useServer((s) => s.performance);
  const armed = useServer((s) => s.activeFX.historyFxArmed);
  const algorithm = useServer((s) => s.reverbAlgorithm);
  const playing = useServer((s) => s.transport.isPlaying);
  const flag = (type: string, key: 'highPass' | 'lowPass' | 'reverse') => (on: boolean) =>
    client.send({ type, enabled: on }, (s) => ({ ...s, performance: { ...s.performance, [key]: on } }));
  return (
    <Section title="Loop effects">
      <div class="row wrap">
        <Toggle label="High-pass sweep" on={performance.highPass} onChange={flag('PERF_HIGH_PASS', 'highPass')} />
        <Toggle label="Low-pass sweep" on={performance.lowPass} onChange={flag('PERF_LOW_PASS', 'lowPass')} />
        <Toggle label="Reverse" on={performance.reverse} onChange={flag('PERF_REVERSE', 'reverse')} />
      </div>
      <Choice
        label="Beat repeat"
        value={performance.repeatDivision}
        options={repeatLabels.map((label, value) => ({ value, label }))}
        onChange={(division) =>
          client.send({ type: 'PERF_REPEAT', division }, (s) => ({ ...s, performance: { ...s.performance, repeatDivision: division } }))
        }
      />
      <Choice
        label="Reverb pad"
        value={algorithm}
        options={reverbAlgorithms.map((label, value) => ({ value, label }))}
        onChange={(value) => {
          if (playing) client.store.toast('Stop the transport to change the reverb pad.', 'info', 3000);
          else client.send({ type: 'SET_FX_ALGORITHM', effect: 'reverb', value, playerId: client.playerId });
        }}
      />
      <Toggle
        label="Effects hear the loop"
        hint="Time-based pads replay what the loop played"
        on={armed}
        onChange={(on) => client.send({ type: 'SET_HISTORY_FX_ARMED', enabled: on }, (s) => ({ ...s, activeFX: { ...s.activeFX, historyFxArmed: on } }))}
      />
    </Section>
  );
}

/** The eight knobs of the pad last touched, with the labels the instrument gives them. */
export function ModPage() {
  const playerId = usePlayerId();
  const sendFrame = useFrameSend();
  const labels = useServer((s) => s.modKnobLabels ?? []);
  const values = useServer((s) => s.modKnobValues ?? []);
  const touched = useServer((s) => s.activeMode.lastTouchedName);
  const lock = useServer((s) => s.fxLock);
  const lockedOut = lock.active && lock.owner >= 0 && lock.owner !== playerId;
  // A pad uses only the knobs the instrument names; the others do nothing for it and are left out.
  const knobs = labels.map((label, knob) => ({ label: label.trim(), knob })).filter((entry) => entry.label !== '');
  return (
    <div class="page-grid">
      <Section title={touched ? `Shape: ${touched}` : 'Shape'}>
        <LockNotice />
        {labels.length === 0 ? (
          <p class="muted">Touch an effect pad on the FX page; its controls appear here.</p>
        ) : knobs.length === 0 ? (
          <p class="muted">{touched || 'This pad'} has no controls to shape.</p>
        ) : (
          <div class="knobs">
            {knobs.map(({ label, knob }) => (
              <Knob
                label={label}
                value={values[knob] ?? 0}
                disabled={lockedOut}
                onInput={(value) => sendFrame(`mod-${knob}`, actions.setModKnob(playerId, knob, value))}
              />
            ))}
          </div>
        )}
      </Section>
    </div>
  );
}
