import { useEffect, useRef, useState } from 'preact/hooks';
import { actions, arpDirections, arpModes, arpRates, drumGroups, drumKits, drumPads, reverbAlgorithms } from '../model';
import { Button, Choice, percent, Section, Slider, Toggle } from './controls';
import { useClient, useFrameSend, usePlayerId, useSend, useServer } from './hooks';

export function DrumsPage() {
  return (
    <div class="page-grid drums-page">
      <PadGrid />
      <KitPanel />
      <ArpPanel />
      <DrumReverbPanel />
    </div>
  );
}

/** Velocity from where the pad is struck: the top edge plays loudest. */
function velocityAt(event: PointerEvent, element: HTMLElement): number {
  if (event.pointerType === 'pen' && event.pressure > 0) return Math.round(20 + event.pressure * 107);
  const box = element.getBoundingClientRect();
  const fraction = box.height > 0 ? (event.clientY - box.top) / box.height : 0.5;
  return Math.round(127 - Math.min(Math.max(fraction, 0), 1) * 67);
}

function PadGrid() {
  const stamps = useServer((s) => s.drums.flashStamps);
  const arp = useServer((s) => s.arp.enabled);
  return (
    <Section title="Pads" aside={arp ? <span class="badge">Arpeggiator on: hold pads</span> : undefined}>
      <div class="pad-grid">
        {drumPads.map((pad, index) => (
          <DrumPad index={index} label={pad.label} group={drumGroups[pad.group]} kick={pad.kick} stamp={stamps[index]} arp={arp} />
        ))}
      </div>
    </Section>
  );
}

function DrumPad(props: { index: number; label: string; group: string; kick: boolean; stamp: number; arp: boolean }) {
  const client = useClient();
  const [hit, setHit] = useState(0);
  const lastStamp = useRef(props.stamp);
  const holding = useRef(false);
  const key = `drum-${props.index}`;
  // Another player's hit reaches this page as a new stamp.
  useEffect(() => {
    if (props.stamp !== lastStamp.current) {
      lastStamp.current = props.stamp;
      setHit((count) => count + 1);
    }
  }, [props.stamp]);

  const release = () => {
    if (!holding.current) return;
    holding.current = false;
    client.let(key);
    client.send({ type: 'DRUM_ARP_RELEASE', slot: props.index });
  };
  const strike = (velocity: number) => {
    setHit((count) => count + 1);
    if (!props.arp) {
      client.send({ type: 'DRUM_TRIGGER', slot: props.index, velocity });
      return;
    }
    holding.current = true;
    client.hold(key, release);
    client.send({ type: 'DRUM_ARP_HOLD', slot: props.index, velocity });
  };
  return (
    <button
      type="button"
      class={`pad drum ${props.kick ? 'kick' : ''}`}
      data-hit={hit === 0 ? undefined : hit % 2}
      aria-label={`${props.label}, ${props.group}`}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
        strike(velocityAt(event, event.currentTarget as HTMLElement));
      }}
      onPointerUp={release}
      onPointerCancel={release}
      onLostPointerCapture={release}
      onKeyDown={(event) => {
        if ((event.key === 'Enter' || event.key === ' ') && !event.repeat) {
          event.preventDefault();
          strike(100);
        }
      }}
      onKeyUp={(event) => (event.key === 'Enter' || event.key === ' ') && release()}
      onContextMenu={(event) => event.preventDefault()}
    >
      <span class="pad-name">{props.label}</span>
      <span class="pad-note">{props.group}</span>
    </button>
  );
}

function KitPanel() {
  const client = useClient();
  const drums = useServer((s) => s.drums);
  const [editing, setEditing] = useState(false);
  return (
    <Section title="Kit">
      <div class="row wrap">
        {drumKits.map((kit) => (
          <Button onClick={() => client.send({ type: 'DRUM_PRESET', name: kit })}>{kit}</Button>
        ))}
        <Button onClick={() => client.send({ type: 'DRUM_RANDOMIZE' })}>Random kit</Button>
      </div>
      <div class="row wrap">
        <Button disabled={!drums.canUndo} onClick={() => client.send({ type: 'DRUM_UNDO' })}>
          Undo kit
        </Button>
        <Button disabled={!drums.canRedo} onClick={() => client.send({ type: 'DRUM_REDO' })}>
          Redo kit
        </Button>
        <Toggle label="Choose samples" on={editing} onChange={setEditing} />
      </div>
      {editing && (
        <ul class="sample-list">
          {drumPads.map((pad, slot) => {
            const current = drums.slotAssignments[slot] ?? -1;
            const choose = (sampleIndex: number) => client.send({ type: 'DRUM_SET_SAMPLE', slot, sampleIndex });
            return (
              <li>
                <span>{pad.label}</span>
                <button type="button" class="icon-button small" aria-label={`Previous sample for ${pad.label}`} disabled={current <= 0} onClick={() => choose(current - 1)}>
                  ◀
                </button>
                <span class="sample-index">{current < 0 ? 'none' : `#${current + 1}`}</span>
                <button type="button" class="icon-button small" aria-label={`Next sample for ${pad.label}`} onClick={() => choose(current + 1)}>
                  ▶
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

function ArpPanel() {
  const send = useSend();
  const sendFrame = useFrameSend();
  const arp = useServer((s) => s.arp);
  return (
    <Section title="Arpeggiator" aside={<Toggle label="On" on={arp.enabled} onChange={(on) => send(actions.setArp('enabled', on))} />}>
      <Choice label="Mode" value={arp.mode} options={arpModes.map((label, value) => ({ value, label }))} onChange={(value) => send(actions.setArp('mode', value))} />
      <Choice label="Rate" value={arp.rate} options={arpRates.map((label, value) => ({ value, label }))} onChange={(value) => send(actions.setArp('rate', value))} />
      <Choice
        label="Direction"
        value={arp.direction}
        options={arpDirections.map((label, value) => ({ value, label }))}
        onChange={(value) => send(actions.setArp('direction', value))}
      />
      <Slider label="Gate" value={arp.gate} min={0.05} max={1} format={percent} onInput={(value) => sendFrame('arp-gate', actions.setArp('gate', value))} />
      {arp.mode === 1 && (
        <>
          <Slider label="Steps" value={arp.euclidSteps} min={1} max={16} step={1} format={String} onInput={(value) => sendFrame('arp-steps', actions.setArp('euclidSteps', value))} />
          <Slider
            label="Pulses"
            value={arp.euclidPulses}
            min={0}
            max={arp.euclidSteps}
            step={1}
            format={String}
            onInput={(value) => sendFrame('arp-pulses', actions.setArp('euclidPulses', value))}
          />
          <Slider
            label="Rotation"
            value={arp.euclidRotation}
            min={0}
            max={Math.max(arp.euclidSteps - 1, 0)}
            step={1}
            format={String}
            onInput={(value) => sendFrame('arp-rotation', actions.setArp('euclidRotation', value))}
          />
        </>
      )}
    </Section>
  );
}

function DrumReverbPanel() {
  const playerId = usePlayerId();
  const send = useSend();
  const sendFrame = useFrameSend();
  const reverb = useServer((s) => s.allDrumFx[playerId - 1]);
  if (!reverb) return null;
  const params = [
    ['size', 'Size'],
    ['mix', 'Mix'],
    ['damping', 'Damping'],
    ['width', 'Width'],
  ] as const;
  return (
    <Section title="Drum reverb" aside={<Toggle label="On" on={reverb.active} onChange={(on) => send(actions.setDrumFxActive(playerId, on))} />}>
      <Choice
        label="Algorithm"
        value={reverb.algorithm}
        options={reverbAlgorithms.map((label, value) => ({ value, label }))}
        onChange={(value) => send(actions.setDrumFxParam(playerId, 'algorithm', value))}
      />
      {params.map(([key, label]) => (
        <Slider label={label} value={reverb[key]} min={0} max={1} format={percent} onInput={(value) => sendFrame(`drum-${key}`, actions.setDrumFxParam(playerId, key, value))} />
      ))}
    </Section>
  );
}
