import { useEffect, useState } from 'preact/hooks';
import { actions, captureTake, captureTakeText, takesDrums, takesPlayer, type CaptureTake, type Player } from '../model';
import { Button, onPress, useConfirm } from './controls';
import { drawMeter, drawSection, loudestOf, palette, type StripSource } from './drawing';
import { useClient, usePlayerId, useSend, useServer, useTelemetryCanvas, useSelect } from './hooks';
import { RiffHistory } from './RiffHistory';

// What stays in view while playing: transport, record, section strips and the riff history.

export function Deck() {
  return (
    <div class="deck">
      <Transport />
      <SectionStrips />
      <RiffHistory />
    </div>
  );
}

const beatsPerBar = 4;

function BeatPosition() {
  const canvas = useTelemetryCanvas((context, width, height, telemetry) => {
    context.clearRect(0, 0, width, height);
    const beat = telemetry ? Math.max(telemetry.playhead, 0) : 0;
    const current = Math.floor(beat) % beatsPerBar;
    const size = Math.min(height - 6, (width - 60 - 6 * (beatsPerBar - 1)) / beatsPerBar);
    for (let i = 0; i < beatsPerBar; i++) {
      context.fillStyle = i === current ? (i === 0 ? palette.amber : palette.text) : palette.line;
      context.fillRect(i * (size + 6), (height - size) / 2, size, size);
    }
    context.fillStyle = palette.muted;
    context.font = '12px system-ui, sans-serif';
    context.textBaseline = 'middle';
    context.fillText(`${Math.floor(beat / beatsPerBar) + 1}.${current + 1}`, beatsPerBar * (size + 6) + 4, height / 2);
  });
  return <canvas ref={canvas} class="beat-canvas" aria-hidden="true" />;
}

function MasterMeter() {
  const canvas = useTelemetryCanvas((context, width, height, telemetry) =>
    drawMeter(context, width, height, telemetry?.master ?? [0, 0], false),
  );
  return <canvas ref={canvas} class="master-meter" role="img" aria-label="Master level" />;
}

function Tempo() {
  const send = useSend();
  const bpm = useServer((s) => s.transport.bpm);
  const [editing, setEditing] = useState(false);
  const change = (next: number) => send(actions.setBpm(Math.round(Math.min(Math.max(next, 40), 240) * 10) / 10));
  return (
    <div class="tempo" role="group" aria-label="Tempo">
      <button type="button" class="icon-button small" aria-label="Slower" onClick={() => change(bpm - 1)}>
        −
      </button>
      {editing ? (
        <input
          class="tempo-input"
          type="number"
          inputMode="decimal"
          min={40}
          max={240}
          step={0.1}
          value={bpm.toFixed(1)}
          aria-label="Tempo in beats per minute"
          autoFocus
          onBlur={() => setEditing(false)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') (event.currentTarget as HTMLInputElement).blur();
          }}
          onChange={(event) => change(Number((event.currentTarget as HTMLInputElement).value))}
        />
      ) : (
        <button type="button" class="tempo-value" aria-label={`Tempo ${bpm.toFixed(1)}, change`} onClick={() => setEditing(true)}>
          <strong>{bpm.toFixed(1)}</strong>
          <small>BPM</small>
        </button>
      )}
      <button type="button" class="icon-button small" aria-label="Faster" onClick={() => change(bpm + 1)}>
        +
      </button>
    </div>
  );
}

/**
 * The first-loop button: it arms, then records from the moment of the press, then stops. Its
 * three states differ in colour, shape and words.
 */
function RecordButton() {
  const client = useClient();
  const playerId = usePlayerId();
  const armed = useServer((s) => s.transport.isRecordFirstLoopMode);
  const [recording, setRecording] = useState(false);
  useEffect(() => {
    if (!armed) setRecording(false);
  }, [armed]);
  const state = recording ? 'recording' : armed ? 'armed' : 'idle';
  const label = { idle: 'Arm the first loop', armed: 'Record the first loop', recording: 'Stop recording' }[state];
  const text = { idle: 'Arm loop', armed: 'Record', recording: 'Stop' }[state];
  const press = () => {
    if (state === 'idle') client.send({ type: 'SET_RECORD_FIRST_LOOP_MODE', enabled: true, playerId });
    else if (state === 'armed') {
      if (client.send({ type: 'START_FIRST_LOOP_RECORD', playerId })) setRecording(true);
    } else {
      client.send({ type: 'STOP_FIRST_LOOP_RECORD', playerId });
      setRecording(false);
    }
  };
  return (
    <button
      type="button"
      class={`record ${state}`}
      aria-label={label}
      aria-pressed={state === 'recording'}
      {...onPress(press)}
    >
      <span class="record-dot" aria-hidden="true" />
      <span class="record-text">{text}</span>
    </button>
  );
}

function Transport() {
  const client = useClient();
  const playing = useServer((s) => s.transport.isPlaying);
  const { ask, dialog } = useConfirm();
  return (
    <div class="transport">
      <button
        type="button"
        class={`play ${playing ? 'on' : ''}`}
        aria-label={playing ? 'Pause' : 'Play'}
        aria-pressed={playing}
        {...onPress(() => client.send({ type: 'PLAY_PAUSE' }))}
      >
        {playing ? '❚❚' : '▶'}
      </button>
      <RecordButton />
      <Tempo />
      <div class="transport-row">
        <div class="transport-position">
          <BeatPosition />
          <MasterMeter />
        </div>
        <div class="transport-actions">
        <button type="button" class="button plain" aria-label="Start a new riff" {...onPress(() => client.send({ type: 'NEW_RIFF', playerId: client.playerId }))}>
          New
        </button>
        <Button
          label="Stop and start over"
          onClick={() =>
            ask('Stop the transport and start a new blank riff, ready to record a first loop?', 'Start over', () =>
              client.send({ type: 'STOP_TRANSPORT_AND_CLEAR' }),
            )
          }
        >
          Clear
        </Button>
        <button
          type="button"
          class="panic"
          {...onPress(() => client.send({ type: 'PANIC' }))}
        >
          Panic
          </button>
        </div>
      </div>
      {dialog}
    </div>
  );
}

function playerColour(players: Player[] | undefined, playerId: number): string {
  return players?.find((player) => player.id === playerId)?.color ?? '#26D0BE';
}

const barsLabel = (bars: number) => (bars < 1 ? `${bars === 0.25 ? '¼' : '½'} bar` : `${bars} bar${bars === 1 ? '' : 's'}`);

/** The drum buses' colour on the strips, under the player's own. */
const drumColour = '#8b98a5';

/** One tap captures the player's last bars of that length; the strips show what it would keep. */
function SectionStrips() {
  const lengths = useServer((s) => s.settings.activeLengths ?? []);
  const playerId = usePlayerId();
  const colour = useServer((s) => playerColour(s.players, playerId));
  const take = useServer((s) => captureTake(s, playerId));
  if (lengths.length === 0) {
    return <div class="strips empty-strips">No section lengths are set. Choose some in Settings.</div>;
  }
  return (
    <div class="strip-area" data-take={take.kind}>
      <p class="strip-take" id="strip-take">
        {take.kind === 'bounce' || take.kind === 'loop' ? <span aria-hidden="true">↻ </span> : null}
        {captureTakeText(take)}
      </p>
      <div class="strips" style={{ gridTemplateColumns: `repeat(${Math.min(lengths.length, 6)}, minmax(0, 1fr))` }}>
        {lengths.map((bars, index) => (
          <SectionStrip bars={bars} index={index} lengths={lengths} colour={colour} playerId={playerId} take={take} />
        ))}
      </div>
    </div>
  );
}

function SectionStrip(props: { bars: number; index: number; lengths: number[]; colour: string; playerId: number; take: CaptureTake }) {
  const client = useClient();
  const [flash, setFlash] = useState(0);
  const canvas = useTelemetryCanvas((context, width, height, telemetry) => {
    const sources: StripSource[] = [];
    if (takesDrums(props.take)) sources.push({ strips: loudestOf(telemetry?.drumRetroWaveforms ?? []), colour: drumColour });
    if (takesPlayer(props.take)) sources.push({ strips: telemetry?.allPlayerRetroWaveforms?.[props.playerId - 1], colour: props.colour });
    const heard = drawSection(context, width, height, props.lengths, sources, props.index);
    if (!heard) {
      context.fillStyle = palette.line;
      context.fillRect(0, height / 2 - 0.5, width, 1);
    }
  });
  const capture = () => {
    if (client.triggerSection(props.bars, false)) setFlash((count) => count + 1);
  };
  return (
    <button
      type="button"
      class="strip"
      data-flash={flash === 0 ? undefined : flash % 2}
      aria-label={`Capture the last ${barsLabel(props.bars)}`}
      aria-describedby="strip-take"
      {...onPress(capture)}
    >
      <canvas ref={canvas} aria-hidden="true" />
      <span class="strip-label">{barsLabel(props.bars)}</span>
    </button>
  );
}

export function useNumberKeys() {
  const client = useClient();
  const open = useSelect((state) => state.status === 'open');
  useEffect(() => {
    if (!open) return;
    const onKey = (event: KeyboardEvent) => {
      const target = event.target as HTMLElement | null;
      if (target && /^(INPUT|SELECT|TEXTAREA)$/.test(target.tagName)) return;
      if (event.ctrlKey || event.metaKey || event.altKey || event.repeat) return;
      if (/^[1-9]$/.test(event.key)) client.triggerSection(Number(event.key), true);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [client, open]);
}
