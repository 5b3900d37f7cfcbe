import { useState } from 'preact/hooks';
import { actions, inputLabel, reverbAlgorithms, type InputEffect, type MicFx } from '../model';
import { Button, Choice, dbToGain, decibels, gainToDb, percent, Section, Slider, Toggle } from './controls';
import { drawMeter } from './drawing';
import { useClient, useFrameSend, usePlayerId, useSend, useServer, useTelemetryCanvas } from './hooks';

interface ParamControl {
  key: string;
  label: string;
  min: number;
  max: number;
  step?: number;
  format?: (value: number) => string;
}

const semitones = (value: number) => `${value > 0 ? '+' : ''}${Math.round(value)} st`;

/** The parameters of each input effect, in the order they are shown. */
const voiceEffects: { effect: InputEffect; title: string; params: ParamControl[] }[] = [
  {
    effect: 'autotune',
    title: 'Autotune',
    params: [
      { key: 'blend', label: 'Blend', min: 0, max: 1, format: percent },
      { key: 'retuneSpeed', label: 'Retune speed', min: 0, max: 1, format: percent },
      { key: 'noteTransition', label: 'Note transition', min: 0, max: 1, format: percent },
      { key: 'humanize', label: 'Humanize', min: 0, max: 1, format: percent },
    ],
  },
  {
    effect: 'choir',
    title: 'Choir',
    params: [
      { key: 'mix', label: 'Mix', min: 0, max: 1, format: percent },
      { key: 'spread', label: 'Spread', min: 0, max: 1, format: percent },
      { key: 'v1Interval', label: 'Voice 1', min: -12, max: 12, step: 1, format: semitones },
      { key: 'v2Interval', label: 'Voice 2', min: -12, max: 12, step: 1, format: semitones },
    ],
  },
  {
    effect: 'chorus',
    title: 'Chorus',
    params: [
      { key: 'mix', label: 'Mix', min: 0, max: 1, format: percent },
      { key: 'rate', label: 'Rate', min: 0.05, max: 8, format: (v) => `${v.toFixed(2)} Hz` },
      { key: 'depth', label: 'Depth', min: 0, max: 1, format: percent },
      { key: 'feedback', label: 'Feedback', min: 0, max: 0.95, format: percent },
    ],
  },
  {
    effect: 'delay',
    title: 'Delay',
    params: [
      { key: 'sync', label: 'Sync', min: 0, max: 0.99, step: 0.2, format: (v) => ['1/4', '1/8', '1/8 dotted', '1/16', '1/4 dotted'][Math.min(Math.floor(v * 5), 4)] },
      { key: 'damping', label: 'Damping', min: 0, max: 1, format: percent },
      { key: 'wow', label: 'Wow', min: 0, max: 1, format: percent },
    ],
  },
  {
    effect: 'reverb',
    title: 'Reverb',
    params: [
      { key: 'size', label: 'Size', min: 0, max: 1, format: percent },
      { key: 'mix', label: 'Mix', min: 0, max: 1, format: percent },
      { key: 'damping', label: 'Damping', min: 0, max: 1, format: percent },
      { key: 'width', label: 'Width', min: 0, max: 1, format: percent },
    ],
  },
  {
    effect: 'pitchShift',
    title: 'Pitch shift',
    params: [
      { key: 'pitch', label: 'Pitch', min: -24, max: 24, step: 1, format: semitones },
      { key: 'formant', label: 'Formant', min: -24, max: 24, step: 1, format: semitones },
      { key: 'mix', label: 'Mix', min: 0, max: 1, format: percent },
    ],
  },
];

export function MicPage() {
  return (
    <div class="page-grid">
      <InputsPanel />
      <DynamicsPanel />
      <EffectsPanel />
    </div>
  );
}

function InputMeter(props: { player: number; input: number }) {
  const canvas = useTelemetryCanvas((context, width, height, telemetry) =>
    drawMeter(context, width, height, [telemetry?.allPlayerInputs?.[props.player]?.[props.input] ?? 0], false),
  );
  return <canvas ref={canvas} class="input-meter" aria-hidden="true" />;
}

function InputsPanel() {
  const playerId = usePlayerId();
  const p = playerId - 1;
  const inputs = useServer((s) => s.allPlayerInputs[p]?.inputs ?? []);
  const player = useServer((s) => s.players?.find((entry) => entry.id === playerId));
  const sendFrame = useFrameSend();
  const assigned = player?.assignedInputs.filter((id) => !id.startsWith('disabled_')) ?? [];
  const count = Math.min(Math.max(assigned.length, 1), 4);
  return (
    <Section title="Inputs">
      {inputs.slice(0, count).map((input, i) => {
        const name = assigned[i] ? inputLabel(assigned[i]) : `Input ${i + 1}`;
        return (
          <div class="input-row">
            <Slider
              label={name}
              value={gainToDb(input.gain)}
              min={-60}
              max={12}
              step={0.5}
              format={(db) => (db <= -60 ? '−∞' : decibels(db))}
              onInput={(db) => sendFrame(`gain-${i}`, actions.setGain(playerId, i, dbToGain(db)))}
            />
            <InputMeter player={p} input={i} />
          </div>
        );
      })}
      {assigned.length === 0 && <p class="muted">No input is assigned to you. Pick one under Players.</p>}
    </Section>
  );
}

function DynamicsPanel() {
  const playerId = usePlayerId();
  const send = useSend();
  const sendFrame = useFrameSend();
  const inputs = useServer((s) => s.allPlayerInputs[playerId - 1]);
  if (!inputs) return null;
  return (
    <Section title="Monitor and level">
      <div class="row wrap">
        <Toggle label="Monitor" on={inputs.monitorOn} onChange={(on) => send(actions.setPlayerInputFlag(playerId, 'monitorOn', on))} />
        <Toggle
          label="Level rider"
          on={inputs.levelRiderEnabled}
          onChange={(on) => send(actions.setPlayerInputFlag(playerId, 'levelRiderEnabled', on))}
        />
        <Toggle
          label="Soft clipper"
          on={inputs.softClipperEnabled}
          onChange={(on) => send(actions.setPlayerInputFlag(playerId, 'softClipperEnabled', on))}
        />
      </div>
      <Slider
        label="Rider target"
        value={inputs.levelRiderTarget}
        min={-36}
        max={0}
        step={0.5}
        format={decibels}
        disabled={!inputs.levelRiderEnabled}
        onInput={(value) => sendFrame('rider-target', actions.setLevelRider(playerId, 'levelRiderTarget', value))}
      />
      <Slider
        label="Rider speed"
        value={inputs.levelRiderSpeed}
        min={0}
        max={1}
        format={percent}
        disabled={!inputs.levelRiderEnabled}
        onInput={(value) => sendFrame('rider-speed', actions.setLevelRider(playerId, 'levelRiderSpeed', value))}
      />
    </Section>
  );
}

function EffectsPanel() {
  const client = useClient();
  const playerId = usePlayerId();
  const fx = useServer((s) => s.allPlayerMicFx[playerId - 1]);
  if (!fx) return null;
  return (
    <Section
      wide
      title="Voice effects"
      aside={
        <Button
          onClick={() => {
            client.send({ type: 'SAVE_INPUT_FX_PARAMS', playerId });
            client.store.toast('Saved as your effect settings.', 'info', 2500);
          }}
        >
          Save
        </Button>
      }
    >
      <div class="effects">
        {voiceEffects.map((controls) => (
          <EffectCard controls={controls} fx={fx} playerId={playerId} />
        ))}
        <LowPassCard playerId={playerId} />
      </div>
    </Section>
  );
}

function EffectCard(props: { controls: (typeof voiceEffects)[number]; fx: MicFx; playerId: number }) {
  const send = useSend();
  const sendFrame = useFrameSend();
  const playing = useServer((s) => s.transport.isPlaying);
  const [open, setOpen] = useState(false);
  const { controls, playerId } = props;
  const values = props.fx[controls.effect] as unknown as Record<string, number> & { active: boolean };
  const delay = props.fx.delay;
  const shown = open || values.active;
  return (
    <div class={`effect ${values.active ? 'active' : ''} ${shown ? 'open' : ''}`}>
      <div class="effect-head">
        <Toggle
          label={controls.title}
          on={values.active}
          onChange={(on) => send(actions.setInputFxActive(playerId, controls.effect, on, delay.x, delay.y))}
        />
        {!values.active && (
          <button type="button" class="text-button" aria-expanded={open} onClick={() => setOpen(!open)}>
            {open ? 'Hide' : 'Adjust'}
          </button>
        )}
      </div>
      {shown && controls.effect === 'delay' && (
        <>
          <Slider
            label="Time"
            value={delay.x}
            min={0}
            max={1}
            format={percent}
            onInput={(x) => sendFrame('delay-xy', actions.setInputFxActive(playerId, 'delay', delay.active, x, delay.y))}
          />
          <Slider
            label="Feedback"
            value={delay.y}
            min={0}
            max={1}
            format={percent}
            onInput={(y) => sendFrame('delay-xy', actions.setInputFxActive(playerId, 'delay', delay.active, delay.x, y))}
          />
          <Toggle
            label="Ping-pong"
            on={delay.pingPong > 0.5}
            onChange={(on) => send(actions.setInputFxParam(playerId, 'delay', 'pingPong', on ? 1 : 0))}
          />
        </>
      )}
      {shown && controls.effect === 'reverb' && (
        <>
          <Choice
            label="Algorithm"
            value={props.fx.reverb.algorithm}
            options={reverbAlgorithms.map((label, value) => ({ value, label }))}
            onChange={(value) => !playing && send(actions.setInputFxParam(playerId, 'reverb', 'algorithm', value))}
          />
          {playing && <p class="hint">The algorithm changes only while the transport is stopped.</p>}
        </>
      )}
      {shown && controls.params.map((param) => (
        <Slider
          label={param.label}
          value={values[param.key]}
          min={param.min}
          max={param.max}
          step={param.step}
          format={param.format}
          onInput={(value) => sendFrame(`${controls.effect}-${param.key}`, actions.setInputFxParam(playerId, controls.effect, param.key, value))}
        />
      ))}
    </div>
  );
}

/**
 * The voice low-pass. The instrument does not report its settings back, so the card keeps what
 * this page set; it starts from the instrument's own starting values.
 */
function LowPassCard(props: { playerId: number }) {
  const send = useSend();
  const sendFrame = useFrameSend();
  const [settings, setSettings] = useState({ active: false, x: 0.5, y: 0.5, drive: 0, lfoRate: 0, lfoDepth: 0 });
  const { playerId } = props;
  const place = (next: typeof settings) => {
    setSettings(next);
    sendFrame('lowpass-xy', { command: { type: 'SET_INPUT_FX_STATE', effect: 'lowpass', active: next.active, x: next.x, y: next.y, playerId } });
  };
  const param = (key: 'drive' | 'lfoRate' | 'lfoDepth') => (value: number) => {
    setSettings({ ...settings, [key]: value });
    sendFrame(`lowpass-${key}`, { command: { type: 'SET_INPUT_FX_PARAM', effect: 'lowpass', param: key, value, playerId } });
  };
  return (
    <div class={`effect ${settings.active ? 'active open' : ''}`}>
      <div class="effect-head">
        <Toggle
          label="Low-pass"
          on={settings.active}
          onChange={(active) => {
            setSettings({ ...settings, active });
            send({ command: { type: 'SET_INPUT_FX_STATE', effect: 'lowpass', active, x: settings.x, y: settings.y, playerId } });
          }}
        />
      </div>
      {settings.active && (
        <>
          <Slider label="Cutoff" value={settings.x} min={0} max={1} format={percent} onInput={(x) => place({ ...settings, x })} />
          <Slider label="Resonance" value={settings.y} min={0} max={1} format={percent} onInput={(y) => place({ ...settings, y })} />
          <Slider label="Drive" value={settings.drive} min={0} max={1} format={percent} onInput={param('drive')} />
          <Slider label="Wobble rate" value={settings.lfoRate} min={0} max={1} format={percent} onInput={param('lfoRate')} />
          <Slider label="Wobble depth" value={settings.lfoDepth} min={0} max={1} format={percent} onInput={param('lfoDepth')} />
        </>
      )}
    </div>
  );
}
