import { useRef } from 'preact/hooks';
import { actions, instrumentCategories, layerColour, type MixerSlot } from '../model';
import { Button, Choice, decibels, gainToDb, percent, Section, Slider, Toggle, useConfirm } from './controls';
import { drawMeter, drawReduction } from './drawing';
import { useClient, useFrameSend, usePlayerId, useSend, useServer, useTelemetryCanvas } from './hooks';

const faderMax = 1.5;

export function MixerPage() {
  return (
    <div class="page-grid mixer-page">
      <Channels />
      <MixActions />
      <Ducker />
    </div>
  );
}

function Channels() {
  const slots = useServer((s) => s.slots);
  const colours = useServer((s) => s.layerColors);
  const content = useServer((s) => s.contentMask);
  const categories = useServer((s) => s.riffHistory?.find((riff) => riff.id === s.selectedRiffId)?.layerInstrumentCategories);
  return (
    <Section title="Layers" wide>
      {content === 0 && <p class="muted">The playing riff has no layers yet. Capture a section to fill one.</p>}
      <p class="channel-legend" aria-hidden="true">
        <span>M mute</span>
        <span>S solo</span>
        <span>∿ pump</span>
        <span>⇆ reverse</span>
        <span>🔓 lock</span>
      </p>
      <div class="channels">
        {slots.map((slot, layer) => (
          <Channel
            layer={layer}
            slot={slot}
            colour={layerColour(colours, layer)}
            filled={(content & (1 << layer)) !== 0}
            category={instrumentCategories[categories?.[layer] ?? 0] ?? '—'}
          />
        ))}
      </div>
    </Section>
  );
}

function LayerMeter(props: { layer: number }) {
  const canvas = useTelemetryCanvas((context, width, height, telemetry) =>
    drawMeter(context, width, height, [telemetry?.riffs?.[`riff${props.layer + 1}`] ?? 0], true),
  );
  return <canvas ref={canvas} class="layer-meter" aria-hidden="true" />;
}

/** A vertical fader for a linear gain, shown in decibels. */
function Fader(props: { label: string; value: number; onInput: (value: number) => void }) {
  const track = useRef<HTMLDivElement>(null);
  const dragging = useRef(false);
  const fraction = Math.min(Math.max(props.value / faderMax, 0), 1);
  const setFrom = (clientY: number) => {
    const box = track.current?.getBoundingClientRect();
    if (!box || box.height <= 0) return;
    const next = 1 - Math.min(Math.max((clientY - box.top) / box.height, 0), 1);
    props.onInput(Math.round(next * faderMax * 1000) / 1000);
  };
  const db = gainToDb(props.value);
  return (
    <div
      class="fader"
      ref={track}
      role="slider"
      tabIndex={0}
      aria-label={props.label}
      aria-orientation="vertical"
      aria-valuemin={0}
      aria-valuemax={faderMax}
      aria-valuenow={props.value}
      aria-valuetext={db <= -60 ? 'silent' : decibels(db)}
      onPointerDown={(event) => {
        (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
        dragging.current = true;
        setFrom(event.clientY);
      }}
      onPointerMove={(event) => dragging.current && setFrom(event.clientY)}
      onPointerUp={() => (dragging.current = false)}
      onPointerCancel={() => (dragging.current = false)}
      onKeyDown={(event) => {
        const steps: Record<string, number> = { ArrowUp: 0.02, ArrowDown: -0.02, PageUp: 0.1, PageDown: -0.1 };
        if (event.key in steps) {
          event.preventDefault();
          props.onInput(Math.min(Math.max(props.value + steps[event.key], 0), faderMax));
        } else if (event.key === 'Home') props.onInput(1);
      }}
    >
      <div class="fader-fill" style={{ height: `${fraction * 100}%` }} />
      <div class="fader-unity" style={{ bottom: `${(1 / faderMax) * 100}%` }} />
      <div class="fader-cap" style={{ bottom: `${fraction * 100}%` }} />
    </div>
  );
}

const loopLengths = [0.5, 1, 2, 4, 8];

function Channel(props: { layer: number; slot: MixerSlot; colour: string; filled: boolean; category: string }) {
  const client = useClient();
  const send = useSend();
  const sendFrame = useFrameSend();
  const playerId = usePlayerId();
  const { layer, slot } = props;
  const db = gainToDb(slot.volume);
  return (
    <div class={`channel ${props.filled ? '' : 'unfilled'}`} style={{ ['--layer' as string]: props.colour }}>
      <div class="channel-head">
        <span class="channel-number">{layer + 1}</span>
        <span class="channel-category">{props.filled ? props.category : 'empty'}</span>
      </div>
      <div class="channel-body">
        <Fader label={`Layer ${layer + 1} level`} value={slot.volume} onInput={(value) => sendFrame(`volume-${layer}`, actions.setVolume(layer, value))} />
        <LayerMeter layer={layer} />
      </div>
      <span class="channel-db">{db <= -60 ? '−∞' : db.toFixed(1)}</span>
      <div class="channel-buttons">
        <button type="button" class={`mini ${slot.muted ? 'on danger' : ''}`} aria-pressed={slot.muted} aria-label={`Mute layer ${layer + 1}`} title={`Mute layer ${layer + 1}`} onClick={() => send(actions.setSlotFlag(layer, 'muted', !slot.muted))}>
          M
        </button>
        <button type="button" class={`mini ${slot.solo ? 'on warn' : ''}`} aria-pressed={slot.solo} aria-label={`Solo layer ${layer + 1}`} title={`Solo layer ${layer + 1}`} onClick={() => send(actions.setSlotFlag(layer, 'solo', !slot.solo))}>
          S
        </button>
        <button type="button" class={`mini ${slot.duck ? 'on' : ''}`} aria-pressed={slot.duck} aria-label={`Pump layer ${layer + 1}`} title={`Pump layer ${layer + 1}`} onClick={() => send(actions.setSlotFlag(layer, 'duck', !slot.duck))}>
          ∿
        </button>
        <button type="button" class={`mini ${slot.reverse ? 'on' : ''}`} aria-pressed={slot.reverse} aria-label={`Reverse layer ${layer + 1}`} title={`Reverse layer ${layer + 1}`} onClick={() => send(actions.setSlotFlag(layer, 'reverse', !slot.reverse))}>
          ⇆
        </button>
        <button
          type="button"
          class={`mini ${slot.locked ? 'on' : ''}`}
          aria-pressed={slot.locked}
          aria-label={`Lock layer ${layer + 1}`}
          title={`${slot.locked ? 'Unlock' : 'Lock'} layer ${layer + 1}`}
          onClick={() => client.send({ type: 'TOGGLE_LAYER_LOCK', index: layer, playerId }, (s) => ({
            ...s,
            slots: s.slots.map((entry, i) => (i === layer ? { ...entry, locked: !entry.locked } : entry)),
          }))}
        >
          {slot.locked ? '🔒' : '🔓'}
        </button>
      </div>
      <select
        class="channel-length"
        aria-label={`Loop length of layer ${layer + 1}`}
        disabled={!props.filled}
        value=""
        onChange={(event) => {
          const length = Number((event.currentTarget as HTMLSelectElement).value);
          if (length > 0) client.send({ type: 'set_loop_length', index: layer, length });
          (event.currentTarget as HTMLSelectElement).value = '';
        }}
      >
        <option value="">Bars</option>
        {loopLengths.map((bars) => (
          <option value={String(bars)}>{bars < 1 ? '½ bar' : `${bars} bar${bars === 1 ? '' : 's'}`}</option>
        ))}
      </select>
    </div>
  );
}

function MixActions() {
  const client = useClient();
  const playerId = usePlayerId();
  const sendFrame = useFrameSend();
  const mask = useServer((s) => s.playerSelectedLayers[playerId - 1] ?? 0);
  const pump = useServer((s) => s.settings.pumpDepth);
  const { ask, dialog } = useConfirm();
  const count = [...Array(8).keys()].filter((layer) => mask & (1 << layer)).length;
  return (
    <Section title="Mix">
      <div class="row wrap">
        <Button
          tone="accent"
          onClick={() =>
            ask('Commit the mix? The faders, mutes and effects become part of a new riff.', 'Commit mix', () =>
              client.send({ type: 'COMMIT_MIX' }),
            )
          }
        >
          Commit mix
        </Button>
        <Button
          disabled={count < 2}
          onClick={() =>
            ask(`Fold the ${count} selected layers into one?`, 'Consolidate', () =>
              client.send({ type: 'CONSOLIDATE_MIX', index: mask, playerId }),
            )
          }
        >
          Consolidate {count} layers
        </Button>
      </div>
      <p class="hint">Consolidate folds the layers you selected on the FX page.</p>
      <Slider
        label="Pump depth"
        value={pump}
        min={0}
        max={1}
        format={percent}
        onInput={(value) =>
          sendFrame('pump', { command: { type: 'SET_PUMP_DEPTH', value }, patch: (s) => ({ ...s, settings: { ...s.settings, pumpDepth: value } }) })
        }
      />
      {dialog}
    </Section>
  );
}

function DuckMeter() {
  const canvas = useTelemetryCanvas((context, width, height, telemetry) =>
    drawReduction(context, width, height, [telemetry?.duck?.bass ?? 0, telemetry?.duck?.other ?? 0]),
  );
  return (
    <div class="duck-meter-row">
      <span class="hint">Ducking now: bass, other</span>
      <canvas ref={canvas} class="duck-meter" role="img" aria-label="Kick ducker gain reduction" />
    </div>
  );
}

function Ducker() {
  const send = useSend();
  const sendFrame = useFrameSend();
  const params = useServer((s) => s.ducking.params);
  const shapes = [
    { value: 0, label: 'Smooth' },
    { value: 1, label: 'Punchy' },
  ];
  return (
    <Section title="Kick ducker" aside={<Toggle label="On" on={params.enabled} onChange={(on) => send(actions.setDuck('enabled', on))} />}>
      <DuckMeter />
      <Slider label="Threshold" value={params.thresholdDb} min={-60} max={0} step={0.5} format={decibels} onInput={(v) => sendFrame('duck-threshold', actions.setDuck('thresholdDb', v))} />
      <Slider label="Attack" value={params.attackMs} min={0} max={50} step={0.5} format={(v) => `${v.toFixed(1)} ms`} onInput={(v) => sendFrame('duck-attack', actions.setDuck('attackMs', v))} />
      <div class="duck-columns">
        <div>
          <h4>Bass</h4>
          <Slider label="Amount" value={params.bassAmountDb} min={0} max={24} step={0.5} format={decibels} onInput={(v) => sendFrame('duck-bass-amount', actions.setDuck('bassAmountDb', v))} />
          <Slider label="Release" value={params.bassReleaseMs} min={10} max={1000} step={5} format={(v) => `${Math.round(v)} ms`} onInput={(v) => sendFrame('duck-bass-release', actions.setDuck('bassReleaseMs', v))} />
          <Choice label="Shape" value={params.bassShape} options={shapes} onChange={(v) => send(actions.setDuck('bassShape', v))} />
        </div>
        <div>
          <h4>Other layers</h4>
          <Slider label="Amount" value={params.otherAmountDb} min={0} max={24} step={0.5} format={decibels} onInput={(v) => sendFrame('duck-other-amount', actions.setDuck('otherAmountDb', v))} />
          <Slider label="Release" value={params.otherReleaseMs} min={10} max={1000} step={5} format={(v) => `${Math.round(v)} ms`} onInput={(v) => sendFrame('duck-other-release', actions.setDuck('otherReleaseMs', v))} />
          <Choice label="Shape" value={params.otherShape} options={shapes} onChange={(v) => send(actions.setDuck('otherShape', v))} />
        </div>
      </div>
    </Section>
  );
}
