import { useEffect, useRef, useState } from 'preact/hooks';
import { actions, buildAddresses, factoryPatches, type MultiTarget } from '../model';
import { Button, Choice, percent, Section, Slider } from './controls';
import { MissingAddresses } from './Sheets';
import { useClient, useFrameSend, useSend, useServer } from './hooks';

// The synth and the bass: a playable keyboard, the patches, the filter and the envelopes.

const whiteSteps = [0, 2, 4, 5, 7, 9, 11];
const noteNames = ['C', 'C♯', 'D', 'D♯', 'E', 'F', 'F♯', 'G', 'G♯', 'A', 'A♯', 'B'];
/** Letters that play the lower octave, as on a piano keyboard laid over the home row. */
const letterNotes: Record<string, number> = { a: 0, w: 1, s: 2, e: 3, d: 4, f: 5, t: 6, g: 7, y: 8, h: 9, u: 10, j: 11, k: 12 };

export function KeysPage(props: { target: MultiTarget }) {
  return (
    <div class="page-grid keys-page">
      <Keyboard target={props.target} />
      <PatchPanel target={props.target} />
      <FilterPanel target={props.target} />
      <EnvelopePanel target={props.target} />
    </div>
  );
}

function useOctaves(): number {
  const [octaves, setOctaves] = useState(() => (window.innerWidth < 600 ? 1 : window.innerWidth < 1000 ? 2 : 3));
  useEffect(() => {
    const onResize = () => setOctaves(window.innerWidth < 600 ? 1 : window.innerWidth < 1000 ? 2 : 3);
    window.addEventListener('resize', onResize);
    return () => window.removeEventListener('resize', onResize);
  }, []);
  return octaves;
}

function Keyboard(props: { target: MultiTarget }) {
  const client = useClient();
  const octaves = useOctaves();
  const [base, setBase] = useState(props.target === 'bass' ? 36 : 48);
  const [down, setDown] = useState<ReadonlySet<number>>(new Set());
  const held = useRef(new Map<number, number>()); // note → how many fingers or keys hold it
  const { target } = props;

  const noteOn = (note: number, velocity: number) => {
    const count = held.current.get(note) ?? 0;
    held.current.set(note, count + 1);
    if (count > 0) return;
    client.send({ type: 'MULTI_NOTE_ON', target, note, velocity });
    client.hold(`${target}-${note}`, () => noteOff(note, true));
    setDown(new Set(held.current.keys()));
  };
  const noteOff = (note: number, all = false) => {
    const count = held.current.get(note) ?? 0;
    if (count === 0) return;
    if (count > 1 && !all) {
      held.current.set(note, count - 1);
      return;
    }
    held.current.delete(note);
    client.let(`${target}-${note}`);
    client.send({ type: 'MULTI_NOTE_OFF', target, note });
    setDown(new Set(held.current.keys()));
  };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target && /^(INPUT|SELECT|TEXTAREA)$/.test(target.tagName)) return;
      const step = letterNotes[event.key.toLowerCase()];
      if (step === undefined || event.repeat || event.ctrlKey || event.metaKey) return;
      noteOn(base + step, 100);
    };
    const onKeyUp = (event: KeyboardEvent) => {
      const step = letterNotes[event.key.toLowerCase()];
      if (step !== undefined) noteOff(base + step);
    };
    window.addEventListener('keydown', onKeyDown);
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keydown', onKeyDown);
      window.removeEventListener('keyup', onKeyUp);
    };
  }, [base, target]);
  useEffect(() => () => client.releaseAll(), [target]);

  const keys: { note: number; black: boolean; position: number }[] = [];
  for (let octave = 0; octave < octaves; octave++) {
    for (let step = 0; step < 12; step++) {
      const white = whiteSteps.indexOf(step);
      const whitesBefore = whiteSteps.filter((s) => s < step).length + octave * 7;
      keys.push({ note: base + octave * 12 + step, black: white < 0, position: white >= 0 ? whitesBefore : whitesBefore - 0.32 });
    }
  }
  keys.push({ note: base + octaves * 12, black: false, position: octaves * 7 });
  const whites = octaves * 7 + 1;

  // Each finger plays the key under it and slides from key to key.
  const fingers = useRef(new Map<number, number>());
  const keyAt = (x: number, y: number) => {
    const element = document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-note]');
    return element ? { note: Number(element.dataset.note), element } : null;
  };
  const velocityIn = (element: HTMLElement, y: number) => {
    const box = element.getBoundingClientRect();
    const fraction = box.height > 0 ? (y - box.top) / box.height : 0.7;
    return Math.round(40 + Math.min(Math.max(fraction, 0), 1) * 87);
  };
  const fingerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    const key = keyAt(event.clientX, event.clientY);
    if (!key) return;
    event.preventDefault();
    (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
    fingers.current.set(event.pointerId, key.note);
    noteOn(key.note, velocityIn(key.element, event.clientY));
  };
  const fingerMove = (event: PointerEvent) => {
    const current = fingers.current.get(event.pointerId);
    if (current === undefined) return;
    const key = keyAt(event.clientX, event.clientY);
    if (!key || key.note === current) return;
    fingers.current.set(event.pointerId, key.note);
    noteOff(current);
    noteOn(key.note, velocityIn(key.element, event.clientY));
  };
  const fingerUp = (event: PointerEvent) => {
    const current = fingers.current.get(event.pointerId);
    if (current === undefined) return;
    fingers.current.delete(event.pointerId);
    noteOff(current);
  };
  return (
    <Section
      wide
      title={target === 'synth' ? 'Synth' : 'Bass'}
      aside={
        <div class="row">
          <button type="button" class="icon-button small" aria-label="Octave down" disabled={base <= 12} onClick={() => setBase(base - 12)}>
            −
          </button>
          <span class="muted">C{Math.floor(base / 12) - 1}</span>
          <button type="button" class="icon-button small" aria-label="Octave up" disabled={base >= 96} onClick={() => setBase(base + 12)}>
            +
          </button>
        </div>
      }
    >
      <div
        class="keyboard"
        style={{ ['--whites' as string]: whites }}
        onContextMenu={(event) => event.preventDefault()}
        onPointerDown={fingerDown}
        onPointerMove={fingerMove}
        onPointerUp={fingerUp}
        onPointerCancel={fingerUp}
        onLostPointerCapture={fingerUp}
      >
        {keys.map((key) => (
          <button
            type="button"
            class={`key ${key.black ? 'black' : 'white'} ${down.has(key.note) ? 'down' : ''}`}
            style={{ left: `calc(${key.position} * 100% / var(--whites))` }}
            aria-label={`${noteNames[key.note % 12]}${Math.floor(key.note / 12) - 1}`}
            aria-pressed={down.has(key.note)}
            data-note={key.note}
            onKeyDown={(event) => {
              if ((event.key === 'Enter' || event.key === ' ') && !event.repeat) {
                event.preventDefault();
                noteOn(key.note, 100);
              }
            }}
            onKeyUp={(event) => (event.key === 'Enter' || event.key === ' ') && noteOff(key.note)}
          >
            {!key.black && key.note % 12 === 0 && <span class="key-name">C{Math.floor(key.note / 12) - 1}</span>}
          </button>
        ))}
      </div>
      <p class="hint">Letters A to K play the lowest octave shown.</p>
    </Section>
  );
}

function PatchPanel(props: { target: MultiTarget }) {
  const client = useClient();
  const state = useServer((s) => s.multisampler[props.target]);
  const soundPack = useServer((s) => s.soundPack.status);
  const addresses = useServer(buildAddresses);
  return (
    <Section title="Patch" aside={<span class="muted">{state.loaded ? `${state.sampleCount} samples` : 'not loaded'}</span>}>
      <div class="patch-list" role="radiogroup" aria-label="Patch">
        {factoryPatches[props.target].map((name) => (
          <button
            type="button"
            role="radio"
            aria-checked={state.patchName === name}
            class={state.patchName === name ? 'on' : ''}
            onClick={() => client.send({ type: 'MULTI_LOAD', target: props.target, patchName: name })}
          >
            {name}
          </button>
        ))}
      </div>
      {state.patchName && !factoryPatches[props.target].includes(state.patchName) && (
        <p class="muted">Playing: {state.patchName}</p>
      )}
      {!state.loaded && soundPack !== 'ready' && (
        <div class="row wrap">
          <p class="hint">The instruments come with the sound pack.</p>
          <Button disabled={!addresses.soundPack} onClick={() => client.send({ type: 'DOWNLOAD_SOUND_PACK' })}>
            Get sounds
          </Button>
          <MissingAddresses addresses={addresses} only="soundPack" />
        </div>
      )}
    </Section>
  );
}

const cutoffToSlider = (hz: number) => Math.log(Math.min(Math.max(hz, 20), 20000) / 20) / Math.log(1000);
const sliderToCutoff = (value: number) => 20 * 1000 ** value;
const timeToSlider = (ms: number) => Math.sqrt(Math.min(Math.max(ms, 0), 20000) / 20000);
const sliderToTime = (value: number) => value * value * 20000;
const formatTime = (value: number) => {
  const ms = sliderToTime(value);
  return ms >= 1000 ? `${(ms / 1000).toFixed(2)} s` : `${Math.round(ms)} ms`;
};

function FilterPanel(props: { target: MultiTarget }) {
  const send = useSend();
  const sendFrame = useFrameSend();
  const filter = useServer((s) => s.multisampler[props.target].filter);
  const { target } = props;
  return (
    <Section title="Filter">
      <Slider
        label="Cutoff"
        value={cutoffToSlider(filter.cutoffHz)}
        min={0}
        max={1}
        format={(value) => `${Math.round(sliderToCutoff(value))} Hz`}
        onInput={(value) => sendFrame(`${target}-cutoff`, actions.setMultiFilter(target, 0, sliderToCutoff(value)))}
      />
      <Slider label="Resonance" value={filter.resonance} min={0} max={1} format={percent} onInput={(value) => sendFrame(`${target}-res`, actions.setMultiFilter(target, 1, value))} />
      <Slider
        label="Envelope depth"
        value={filter.envDepth}
        min={0}
        max={4}
        format={(value) => value.toFixed(2)}
        onInput={(value) => sendFrame(`${target}-depth`, actions.setMultiFilter(target, 2, value))}
      />
      <Choice
        label="Slope"
        value={filter.poles}
        options={[
          { value: 2, label: '12 dB' },
          { value: 4, label: '24 dB' },
        ]}
        onChange={(value) => send(actions.setMultiFilter(target, 3, value))}
      />
    </Section>
  );
}

function EnvelopePanel(props: { target: MultiTarget }) {
  const sendFrame = useFrameSend();
  const state = useServer((s) => s.multisampler[props.target]);
  const { target } = props;
  const times = [
    ['Attack', state.ampEnv.attackMs, 0],
    ['Release', state.ampEnv.releaseMs, 1],
    ['Filter attack', state.filtEnv.attackMs, 2],
    ['Filter decay', state.filtEnv.decayMs, 3],
  ] as const;
  return (
    <Section title="Envelopes">
      {times.map(([label, ms, param]) => (
        <Slider
          label={label}
          value={timeToSlider(ms)}
          min={0}
          max={1}
          format={formatTime}
          onInput={(value) => sendFrame(`${target}-env-${param}`, actions.setMultiEnvelope(target, param, sliderToTime(value)))}
        />
      ))}
      <Slider
        label="Filter sustain"
        value={state.filtEnv.sustain}
        min={0}
        max={1}
        format={percent}
        onInput={(value) => sendFrame(`${target}-env-4`, actions.setMultiEnvelope(target, 4, value))}
      />
    </Section>
  );
}
