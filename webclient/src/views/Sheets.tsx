import { useState } from 'preact/hooks';
import { actions, buildAddresses, inputLabel, jamEmoji, lanAddress, newPlayerColour, playerName, keyNames, playerColours, playerEmoji, scaleNames, sectionLengthChoices, type BuildAddresses, type Jam, type Player } from '../model';
import { savePicture } from '../screenshot';
import { Button, Choice, Empty, percent, Section, Select, Sheet, Slider, Toggle, useConfirm } from './controls';
import { useClient, useFrameSend, usePlayerId, useSelect, useSend, useServer } from './hooks';

// The jams, players and settings, each in a sheet over the instrument.

function NameField(props: { label: string; initial: string; action: string; onSubmit: (name: string) => void; maxLength?: number }) {
  const [name, setName] = useState(props.initial);
  const trimmed = name.trim();
  return (
    <form
      class="name-field"
      onSubmit={(event) => {
        event.preventDefault();
        if (trimmed) props.onSubmit(trimmed);
      }}
    >
      <label>
        <span>{props.label}</span>
        <input value={name} maxLength={props.maxLength ?? 60} onInput={(event) => setName((event.currentTarget as HTMLInputElement).value)} />
      </label>
      <button type="submit" class="button accent" disabled={!trimmed || trimmed === props.initial}>
        {props.action}
      </button>
    </form>
  );
}

function EmojiPicker(props: { label: string; choices: readonly string[]; value: string; onPick: (emoji: string) => void }) {
  return (
    <div class="emoji-picker" role="radiogroup" aria-label={props.label}>
      {props.choices.map((emoji) => (
        <button type="button" role="radio" aria-checked={emoji === props.value} class={emoji === props.value ? 'on' : ''} onClick={() => props.onPick(emoji)}>
          {emoji}
        </button>
      ))}
    </div>
  );
}

// ---- Jams --------------------------------------------------------------------------------

export function JamsSheet(props: { onClose: () => void }) {
  const client = useClient();
  const jams = useServer((s) => s.jams ?? []);
  const trash = useServer((s) => s.trashJams ?? []);
  const current = useServer((s) => s.selectedJamId ?? '');
  const [emoji, setEmoji] = useState<string>(jamEmoji[0]);
  const [editing, setEditing] = useState<Jam | null>(null);
  const { ask, dialog } = useConfirm();
  return (
    <Sheet title="Jams" onClose={props.onClose} wide>
      <Section title="New jam">
        <EmojiPicker label="Emoji for the new jam" choices={jamEmoji} value={emoji} onPick={setEmoji} />
        <NameField
          label="Name"
          initial=""
          action="Create"
          onSubmit={(name) => {
            if (jams.some((jam) => jam.name === name)) {
              client.store.toast(`A jam called “${name}” exists already.`, 'error', 3500);
              return;
            }
            client.send({ type: 'CREATE_JAM', name, emoji });
            props.onClose();
          }}
        />
      </Section>
      <Section title="Your jams">
        {jams.length === 0 ? (
          <Empty title="No jams yet">Give your first jam a name above; everything you capture is kept in it.</Empty>
        ) : (
          <ul class="jam-list">
            {jams.map((jam) => (
              <li class={jam.id === current ? 'current' : ''}>
                <span class="jam-emoji" aria-hidden="true">
                  {jam.emoji}
                </span>
                <span class="jam-name">
                  <strong>{jam.name}</strong>
                  <small>{jam.date}</small>
                </span>
                {jam.id === current ? (
                  <span class="badge">open</span>
                ) : (
                  <Button tone="accent" onClick={() => (client.send({ type: 'LOAD_JAM', jamId: jam.id }), props.onClose())}>
                    Open
                  </Button>
                )}
                <Button label={`Edit ${jam.name}`} onClick={() => setEditing(jam)}>
                  Edit
                </Button>
              </li>
            ))}
          </ul>
        )}
        {current && (
          <Button onClick={() => (client.send({ type: 'LEAVE_JAM' }), props.onClose())}>Leave “{current}”</Button>
        )}
      </Section>
      {trash.length > 0 && (
        <Section title="Trash">
          <ul class="jam-list">
            {trash.map((jam) => (
              <li>
                <span class="jam-emoji" aria-hidden="true">
                  {jam.emoji}
                </span>
                <span class="jam-name">
                  <strong>{jam.name}</strong>
                  <small>{jam.date}</small>
                </span>
                <Button onClick={() => client.send({ type: 'RESTORE_JAM', jamId: jam.id })}>Restore</Button>
              </li>
            ))}
          </ul>
        </Section>
      )}
      {editing && (
        <Sheet title={`Edit “${editing.name}”`} onClose={() => setEditing(null)}>
          <EmojiPicker
            label="Emoji"
            choices={jamEmoji}
            value={editing.emoji}
            onPick={(next) => {
              client.send({ type: 'UPDATE_JAM_EMOJI', jamId: editing.id, emoji: next });
              setEditing({ ...editing, emoji: next });
            }}
          />
          <NameField
            label="Name"
            initial={editing.name}
            action="Rename"
            onSubmit={(name) => {
              client.send({ type: 'RENAME_JAM', jamId: editing.id, name });
              setEditing(null);
            }}
          />
          <Button
            tone="danger"
            onClick={() =>
              ask(`Move “${editing.name}” to the trash? You can restore it from there.`, 'Move to trash', () => {
                client.send({ type: 'TRASH_JAM', jamId: editing.id });
                setEditing(null);
              })
            }
          >
            Move to trash
          </Button>
        </Sheet>
      )}
      {dialog}
    </Sheet>
  );
}

// ---- Players -----------------------------------------------------------------------------

export function PlayersSheet(props: { onClose: () => void }) {
  const client = useClient();
  const me = usePlayerId();
  const players = useServer((s) => s.players ?? []);
  const [editing, setEditing] = useState<number | null>(null);
  // Colours asked for lately, for a second add before the first new player shows in the list.
  const [asked, setAsked] = useState<string[]>([]);
  const { ask, dialog } = useConfirm();
  const add = () => {
    const colour = newPlayerColour([...players.map((player) => player.color), ...asked]);
    setAsked([...asked.slice(-4), colour]);
    client.send({ type: 'ADD_PLAYER', color: colour, emoji: playerEmoji[players.length % playerEmoji.length] });
  };
  const editedPlayer = players.find((player) => player.id === editing);
  return (
    <Sheet title="Players" onClose={props.onClose} wide>
      <Section title="Who are you?">
        <ul class="player-list">
          {players.map((player) => (
            <li class={player.id === me ? 'current' : ''}>
              <button type="button" class="player-pick" aria-pressed={player.id === me} onClick={() => client.setPlayer(player.id)}>
                <span class="swatch large" style={{ background: player.color }} aria-hidden="true">
                  {player.emoji}
                </span>
                <span class="player-name">
                  <strong>{playerName(player, player.id)}</strong>
                  <small>{player.assignedInputs.filter((id) => !id.startsWith('disabled_')).map(inputLabel).join(', ') || 'no input'}</small>
                </span>
                {player.id === me && <span class="badge">you</span>}
              </button>
              <Button label={`Edit ${playerName(player, player.id)}`} onClick={() => setEditing(player.id)}>
                Edit
              </Button>
            </li>
          ))}
        </ul>
        <div class="row wrap">
          <Button disabled={players.length >= 6} onClick={add}>
            Add a player
          </Button>
          <Button onClick={() => ask('Go back to a single player? The others are removed from this scene.', 'Reset players', () => client.send({ type: 'RESET_PLAYERS' }))}>
            Reset to one player
          </Button>
        </div>
      </Section>
      <JoinPanel />
      {editedPlayer && <PlayerEditor player={editedPlayer} onClose={() => setEditing(null)} />}
      {dialog}
    </Sheet>
  );
}

function PlayerEditor(props: { player: Player; onClose: () => void }) {
  const client = useClient();
  const available = useServer((s) => s.availableInputs ?? []);
  const players = useServer((s) => s.players ?? []);
  const { ask, dialog } = useConfirm();
  const { player } = props;
  const send = (type: string, fields: Record<string, unknown>) => client.send({ type, playerId: player.id, ...fields });
  const takenBy = (id: string) => players.find((other) => other.id !== player.id && other.assignedInputs.includes(id));
  // The player's own colour and inputs are offered even where the palette or this device has others, so
  // that they show as chosen.
  const own = player.color.toUpperCase();
  const colours: readonly string[] = (playerColours as readonly string[]).includes(own) ? playerColours : [own, ...playerColours];
  const listed = [
    ...available.map((input) => input.id),
    ...player.assignedInputs.filter((id) => !id.startsWith('disabled_') && !available.some((input) => input.id === id)),
  ];
  const toggleInput = (id: string) => {
    const inputs = player.assignedInputs.includes(id) ? player.assignedInputs.filter((entry) => entry !== id) : [...player.assignedInputs, id].slice(-4);
    send('UPDATE_PLAYER_INPUTS', { inputs });
  };
  return (
    <Sheet title={`Edit ${playerName(player, player.id)}`} onClose={props.onClose}>
      <NameField label="Name" initial={playerName(player, player.id)} action="Rename" maxLength={24} onSubmit={(name) => send('UPDATE_PLAYER_NAME', { name })} />
      <div class="colour-picker" role="radiogroup" aria-label="Colour">
        {colours.map((colour) => (
          <button
            type="button"
            role="radio"
            aria-checked={player.color.toUpperCase() === colour}
            aria-label={colour}
            class="swatch-button"
            style={{ background: colour }}
            onClick={() => send('UPDATE_PLAYER_COLOR', { color: colour })}
          />
        ))}
      </div>
      <EmojiPicker label="Emoji" choices={playerEmoji} value={player.emoji} onPick={(emoji) => send('UPDATE_PLAYER_EMOJI', { emoji })} />
      <h4>Inputs (up to four)</h4>
      <div class="input-picker">
        {listed.map((id) => {
          const other = takenBy(id);
          return (
            <Toggle
              label={other ? `${inputLabel(id)} · ${playerName(other, other.id)}` : inputLabel(id)}
              on={player.assignedInputs.includes(id)}
              disabled={!!other}
              onChange={() => toggleInput(id)}
            />
          );
        })}
        {listed.length === 0 && <p class="muted">No inputs are available.</p>}
      </div>
      <Slider
        label="Section length"
        value={player.beatsPerBar}
        min={5}
        max={15}
        step={1}
        format={(eighths) => `${eighths}/8 of the strip`}
        onCommit={(value) => send('SET_BEATS_PER_BAR', { value })}
      />
      <p class="hint">
        How much of its bars a strip takes for this player, in eighths: at 8/8 a 4-bar strip keeps 4 bars; at 6/8 it keeps three
        quarters of them, for a loop in 6/8 over a 4/4 count.
      </p>
      <Slider label="Nudge" value={player.nudgePct} min={-3} max={3} step={0.1} format={(v) => `${v.toFixed(1)} %`} onCommit={(value) => send('SET_NUDGE', { value })} />
      <Button tone="danger" onClick={() => ask(`Remove ${playerName(player, player.id)} from the band?`, 'Remove player', () => (send('REMOVE_PLAYER', {}), props.onClose()))}>
        Remove player
      </Button>
      {dialog}
    </Sheet>
  );
}

function JoinPanel() {
  const client = useClient();
  const network = useServer((s) => s.networkAddress ?? '');
  const usb = useServer((s) => s.usbAddress);
  const unauthorized = useServer((s) => s.usbUnauthorized);
  return (
    <Section title="Invite the band" aside={<Button onClick={() => client.send({ type: 'GET_NETWORK_ADDRESS' })}>Refresh</Button>}>
      {lanAddress(network) ? (
        <>
          <p>On the same Wi-Fi, open this address in a browser:</p>
          <p class="address">http://{network}</p>
        </>
      ) : (
        <p class="hint">No network address was found: this computer is on no network that phones could reach it through.</p>
      )}
      {usb && (
        <>
          <p>Over USB, on the connected phone:</p>
          <p class="address">http://{usb}</p>
        </>
      )}
      {unauthorized && <p class="hint">A phone is connected by USB but has not allowed debugging yet. Accept the prompt on the phone.</p>}
    </Section>
  );
}

// ---- Settings ----------------------------------------------------------------------------

export function SettingsSheet(props: { onClose: () => void }) {
  return (
    <Sheet title="Settings" onClose={props.onClose} wide>
      <div class="settings-grid">
        <TimingSettings />
        <SectionSettings />
        <KeySettings />
        <MidiSettings />
        <MasterSettings />
        <ConsolidationSettings />
        <SceneSettings />
        <DeviceSettings />
        <LookSettings />
        <SoundPackSettings />
        <ShareSettings onClose={props.onClose} />
      </div>
    </Sheet>
  );
}

function TimingSettings() {
  const client = useClient();
  const send = useSend();
  const sendFrame = useFrameSend();
  const transport = useServer((s) => s.transport);
  const [clickLevel, setClickLevel] = useState(0.7);
  return (
    <Section title="Time">
      <div class="row wrap">
        <Toggle label="Metronome" on={transport.metronomeEnabled} onChange={(on) => send(actions.setTransportFlag('metronomeEnabled', on))} />
        <Toggle label="Quantize" on={transport.quantiseEnabled} onChange={(on) => send(actions.setTransportFlag('quantiseEnabled', on))} />
        <Toggle label={`Link${transport.linkEnabled ? ` · ${transport.linkPeers} peer${transport.linkPeers === 1 ? '' : 's'}` : ''}`} on={transport.linkEnabled} onChange={(on) => send(actions.setTransportFlag('linkEnabled', on))} />
      </div>
      <Slider
        label="Click level"
        value={clickLevel}
        min={0}
        max={1}
        format={percent}
        onInput={(value) => {
          setClickLevel(value);
          sendFrame('click', { command: { type: 'SET_METRONOME_LEVEL', value } });
        }}
      />
      <Choice
        label="Tempo changes"
        value={transport.playbackMode}
        options={[
          { value: 'pitch', label: 'Change pitch' },
          { value: 'timestretch', label: 'Keep pitch' },
        ]}
        onChange={(mode) => client.send({ type: 'SET_PLAYBACK_MODE', mode }, (s) => ({ ...s, transport: { ...s.transport, playbackMode: mode } }))}
      />
      <Slider
        label="First-loop latency"
        value={transport.firstLoopLatencyMs}
        min={0}
        max={300}
        step={1}
        format={(v) => `${Math.round(v)} ms`}
        onInput={(value) =>
          sendFrame('latency', {
            command: { type: 'SET_FIRST_LOOP_LATENCY', value: Math.round(value) },
            patch: (s) => ({ ...s, transport: { ...s.transport, firstLoopLatencyMs: Math.round(value) } }),
          })
        }
      />
    </Section>
  );
}

function SectionSettings() {
  const send = useSend();
  const lengths = useServer((s) => s.settings.activeLengths ?? []);
  return (
    <Section title="Section strips">
      <p class="hint">Each strip captures that many bars of what you just played.</p>
      <div class="length-picker">
        {sectionLengthChoices.map((bars) => {
          const on = lengths.includes(bars);
          return (
            <button
              type="button"
              aria-pressed={on}
              class={on ? 'on' : ''}
              onClick={() => {
                const next = on ? lengths.filter((value) => value !== bars) : [...lengths, bars];
                if (next.length > 0) send(actions.setLengths(next));
              }}
            >
              {bars === 0.25 ? '¼' : bars === 0.5 ? '½' : bars}
            </button>
          );
        })}
      </div>
    </Section>
  );
}

function KeySettings() {
  const client = useClient();
  const settings = useServer((s) => s.settings);
  return (
    <Section title="Key">
      <Select
        label="Root"
        value={settings.keyRoot}
        options={keyNames.map((label, value) => ({ value, label }))}
        onChange={(key) => client.send({ type: 'SET_KEY', key }, (s) => ({ ...s, settings: { ...s.settings, keyRoot: key } }))}
      />
      <Select
        label="Scale"
        value={settings.keyScale}
        options={scaleNames.map((label, value) => ({ value, label }))}
        onChange={(scale) => client.send({ type: 'SET_SCALE', scale }, (s) => ({ ...s, settings: { ...s.settings, keyScale: scale } }))}
      />
    </Section>
  );
}

function MidiSettings() {
  const client = useClient();
  const settings = useServer((s) => s.settings);
  const channels = Array.from({ length: 16 }, (_, i) => ({ value: i + 1, label: String(i + 1) }));
  const targets = [
    ['drums', 'Drums', settings.midiChannelDrums, 'midiChannelDrums'],
    ['synth', 'Synth', settings.midiChannelSynth, 'midiChannelSynth'],
    ['bass', 'Bass', settings.midiChannelBass, 'midiChannelBass'],
  ] as const;
  return (
    <Section title="MIDI">
      <Choice
        label="Incoming notes play"
        value={settings.midiRoutingMode > 0 ? 1 : 0}
        options={[
          { value: 0, label: 'The page in view' },
          { value: 1, label: 'By channel' },
        ]}
        onChange={(mode) => client.send({ type: 'SET_MIDI_ROUTING_MODE', mode }, (s) => ({ ...s, settings: { ...s.settings, midiRoutingMode: mode } }))}
      />
      {settings.midiRoutingMode > 0 && (
        <div class="row wrap">
          {targets.map(([target, label, channel, key]) => (
            <Select
              label={label}
              value={channel}
              options={channels}
              onChange={(value) => client.send({ type: 'SET_MIDI_CHANNEL', target, channel: value }, (s) => ({ ...s, settings: { ...s.settings, [key]: value } }))}
            />
          ))}
        </div>
      )}
    </Section>
  );
}

function MasterSettings() {
  const client = useClient();
  const send = useSend();
  const settings = useServer((s) => s.settings);
  return (
    <Section title="Master">
      <div class="row wrap">
        <Toggle label="Auto level" on={settings.autoLevelEnabled} onChange={(on) => send(actions.setSettingsFlag('autoLevelEnabled', on))} />
        <Toggle
          label="Soft clipper"
          on={settings.softClipperEnabled}
          onChange={(on) => client.send({ type: 'SET_SOFT_CLIPPER_ENABLED', enabled: on }, (s) => ({ ...s, settings: { ...s.settings, softClipperEnabled: on } }))}
        />
        <Toggle label="Eight outputs" on={settings.eightChannelMode} onChange={(on) => send(actions.setSettingsFlag('eightChannelMode', on))} />
      </div>
    </Section>
  );
}

function ConsolidationSettings() {
  const client = useClient();
  const send = useSend();
  const settings = useServer((s) => s.settings);
  const threshold = (type: string, key: 'drumConsolidateThreshold' | 'bassConsolidateThreshold') => (value: number) =>
    client.send({ type, value }, (s) => ({ ...s, settings: { ...s.settings, [key]: value } }));
  return (
    <Section title="Layers">
      <Toggle label="Select new layers" on={settings.autoSelectNewLayers} onChange={(on) => send(actions.setSettingsFlag('autoSelectNewLayers', on))} />
      <Toggle label="Fold drum layers" on={settings.autoDrumConsolidateEnabled} onChange={(on) => send(actions.setSettingsFlag('autoDrumConsolidateEnabled', on))} />
      <Slider label="Drum layers before folding" value={settings.drumConsolidateThreshold} min={2} max={6} step={1} format={String} onCommit={threshold('SET_DRUM_CONSOLIDATE_THRESHOLD', 'drumConsolidateThreshold')} />
      <Toggle label="Fold bass layers" on={settings.autoBassConsolidateEnabled} onChange={(on) => send(actions.setSettingsFlag('autoBassConsolidateEnabled', on))} />
      <Slider label="Bass layers before folding" value={settings.bassConsolidateThreshold} min={2} max={6} step={1} format={String} onCommit={threshold('SET_BASS_CONSOLIDATE_THRESHOLD', 'bassConsolidateThreshold')} />
    </Section>
  );
}

function SceneSettings() {
  const client = useClient();
  const scenes = useServer((s) => s.studioScenes ?? []);
  const active = useServer((s) => s.activeSceneId);
  const { ask, dialog } = useConfirm();
  return (
    <Section title="Scenes">
      <ul class="scene-list">
        {scenes.map((scene) => (
          <li class={scene.id === active ? 'current' : ''}>
            <span class="jam-name">
              <strong>{scene.name || scene.id}</strong>
              {scene.deviceName && <small>{scene.deviceName}{scene.deviceDetected ? '' : ' (not connected)'}</small>}
            </span>
            {scene.id === active ? (
              <span class="badge">active</span>
            ) : (
              <Button onClick={() => client.send({ type: 'LOAD_SCENE', jamId: scene.id })}>Load</Button>
            )}
            {scene.id !== 'default' && (
              <Button label={`Delete scene ${scene.name}`} onClick={() => ask(`Delete the scene “${scene.name || scene.id}”?`, 'Delete scene', () => client.send({ type: 'DELETE_SCENE', jamId: scene.id }))}>
                ✕
              </Button>
            )}
          </li>
        ))}
      </ul>
      <NameField label="Save current settings as" initial="" action="Save" onSubmit={(name) => client.send({ type: 'SAVE_SCENE', name })} />
      {dialog}
    </Section>
  );
}

function DeviceSettings() {
  const client = useClient();
  const info = useSelect((state) => state.deviceInfo);
  if (!info) {
    return (
      <Section title="Audio device">
        <p class="muted">No device information yet.</p>
      </Section>
    );
  }
  const managed = info.currentType === 'Host Managed';
  // The rates of a device are listed only while one is open; without one the application runs on a
  // silent clock and there is nothing to choose among.
  const open = managed || info.availableSampleRates.length > 0;
  const menu = <T extends string | number>(label: string, value: T, options: readonly T[], name: (value: T) => string, send: (value: T) => void) =>
    options.length > 0 && <Select label={label} value={value} options={options.map((entry) => ({ value: entry, label: name(entry) }))} onChange={send} />;
  return (
    <Section title="Audio device">
      {managed ? (
        <p class="muted">
          The host runs the audio: {info.currentSampleRate} Hz, {info.currentBufferSize} samples.
        </p>
      ) : (
        <>
          {!open && (
            <p class="hint device-closed">
              No audio device is open, so Quelto runs on a silent clock: it keeps time and takes commands, but hears no input
              and plays nothing out.{' '}
              {info.availableInputs.length + info.availableOutputs.length > 0
                ? 'Choose a device below.'
                : 'Connect an audio interface and start Quelto again.'}
            </p>
          )}
          {menu('Input', info.currentInput, info.availableInputs, String, (deviceName) => client.send({ type: 'SET_INPUT_DEVICE', deviceName }))}
          {menu('Output', info.currentOutput, info.availableOutputs, String, (deviceName) => client.send({ type: 'SET_OUTPUT_DEVICE', deviceName }))}
          {menu('Sample rate', info.currentSampleRate, info.availableSampleRates, (rate) => `${rate} Hz`, (sampleRate) => client.send({ type: 'SET_SAMPLE_RATE', sampleRate }))}
          {menu('Buffer', info.currentBufferSize, info.availableBufferSizes, (size) => `${size} samples`, (bufferSize) => client.send({ type: 'SET_BUFFER_SIZE', bufferSize }))}
        </>
      )}
      <Button onClick={() => client.send({ type: 'GET_AUDIO_DEVICE_INFO' })}>Refresh</Button>
    </Section>
  );
}

function LookSettings() {
  const client = useClient();
  const theme = useServer((s) => s.settings.themeColor);
  return (
    <Section title="Colour">
      <div class="colour-picker" role="radiogroup" aria-label="Theme colour">
        {playerColours.map((colour) => (
          <button
            type="button"
            role="radio"
            aria-checked={theme.toUpperCase() === colour}
            aria-label={colour}
            class="swatch-button"
            style={{ background: colour }}
            onClick={() => client.send({ type: 'SET_THEME_COLOR', color: colour }, (s) => ({ ...s, settings: { ...s.settings, themeColor: colour } }))}
          />
        ))}
      </div>
    </Section>
  );
}

function SoundPackSettings() {
  const client = useClient();
  const pack = useServer((s) => s.soundPack);
  const addresses = useServer(buildAddresses);
  const busy = pack.status === 'downloading' || pack.status === 'extracting';
  return (
    <Section title="Sounds and updates">
      <p>
        Sound pack: <strong>{{ idle: 'not installed', downloading: 'downloading', extracting: 'unpacking', ready: 'installed', error: 'failed' }[pack.status]}</strong>
      </p>
      {busy && <progress max={1} value={pack.progress} aria-label="Sound pack progress" />}
      {pack.status === 'error' && pack.error && <p class="hint error-text">{pack.error}</p>}
      <div class="row wrap">
        <Button disabled={busy || !addresses.soundPack} onClick={() => client.send({ type: 'DOWNLOAD_SOUND_PACK' })}>
          {pack.status === 'ready' ? 'Download again' : 'Download sounds'}
        </Button>
        <Button disabled={!addresses.update} onClick={() => client.send({ type: 'TRIGGER_UPDATE' })}>
          Update Quelto
        </Button>
        <Button disabled={!addresses.releasePage} onClick={() => client.send({ type: 'OPEN_EXTERNAL_URL' })}>
          What’s new
        </Button>
      </div>
      <MissingAddresses addresses={addresses} />
    </Section>
  );
}

/** What this build has no address for, in plain words; `only` limits it to the sound pack. */
export function MissingAddresses(props: { addresses: BuildAddresses; only?: 'soundPack' }) {
  const { soundPack, releasePage, update } = props.addresses;
  const pages = props.only === undefined;
  const missing = [
    !soundPack && 'to download the sound pack from',
    pages && !update && !releasePage && 'for updates or release notes',
    pages && !update && releasePage && 'to update from',
    pages && update && !releasePage && 'for release notes',
  ].filter((text): text is string => !!text);
  if (missing.length === 0) return null;
  return <p class="hint missing-address">This build of Quelto has no address {missing.join(', and none ')}.</p>;
}

function ShareSettings(props: { onClose: () => void }) {
  const client = useClient();
  const jam = useServer((s) => s.selectedJamId ?? '');
  return (
    <Section title="Share">
      <Button
        onClick={() => {
          props.onClose();
          setTimeout(() => savePicture(jam || 'quelto').catch(() => client.store.toast('The picture could not be made.', 'error', 3000)), 300);
        }}
      >
        Save a picture of the screen
      </Button>
    </Section>
  );
}
