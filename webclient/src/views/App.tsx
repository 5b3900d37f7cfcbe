import { useEffect, useState } from 'preact/hooks';
import { editorTabs, inputModes, playerName, type Client } from '../model';
import { savePicture } from '../screenshot';
import { Empty } from './controls';
import { Deck, useNumberKeys } from './Deck';
import { DrumsPage } from './DrumsPage';
import { FxPage, ModPage } from './FxPage';
import { ClientContext, useClient, usePlayerId, useSelect, useServer } from './hooks';
import { KeysPage } from './KeysPage';
import { MicPage } from './MicPage';
import { MixerPage } from './MixerPage';
import { Notices } from './Notices';
import { JamsSheet, PlayersSheet, SettingsSheet } from './Sheets';

type Page = 'mic' | 'drums' | 'synth' | 'bass' | 'fx' | 'mod' | 'mixer';

const pages: { id: Page; label: string; icon: string }[] = [
  { id: 'mic', label: 'Mic', icon: '🎤' },
  { id: 'drums', label: 'Drums', icon: '🥁' },
  { id: 'synth', label: 'Synth', icon: '🎹' },
  { id: 'bass', label: 'Bass', icon: '🎸' },
  { id: 'fx', label: 'FX', icon: '✦' },
  { id: 'mod', label: 'Mod', icon: '◎' },
  { id: 'mixer', label: 'Mixer', icon: '☰' },
];

/** What the native editor and the MIDI routing learn when a page comes into view. */
const pageFocus: Record<Page, { tab: number; mode?: number; target?: string }> = {
  mic: { tab: editorTabs.mic, mode: inputModes.mic },
  drums: { tab: editorTabs.mic, mode: inputModes.drums, target: 'drums' },
  synth: { tab: editorTabs.mic, mode: inputModes.melody, target: 'synth' },
  bass: { tab: editorTabs.mic, mode: inputModes.bass, target: 'bass' },
  fx: { tab: editorTabs.fx },
  mod: { tab: editorTabs.mod },
  mixer: { tab: editorTabs.mixer },
};

export function App(props: { client: Client; secondaryInstance: boolean }) {
  return (
    <ClientContext.Provider value={props.client}>
      <Lifecycle />
      <Shell secondaryInstance={props.secondaryInstance} />
    </ClientContext.Provider>
  );
}

/** A hidden page lets go of everything and sleeps; a blurred one lets go of held pads and notes. */
function Lifecycle() {
  const client = useClient();
  useEffect(() => {
    const onVisibility = () => (document.visibilityState === 'hidden' ? client.sleep() : client.wake());
    const onBlur = () => client.releaseAll();
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('blur', onBlur);
    window.addEventListener('pagehide', onBlur);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('pagehide', onBlur);
    };
  }, [client]);
  return null;
}

function Shell(props: { secondaryInstance: boolean }) {
  const ready = useSelect((state) => state.server !== null);
  const status = useSelect((state) => state.status);
  const themeColour = useSelect((state) => state.server?.settings.themeColor);
  useEffect(() => {
    if (themeColour) document.documentElement.style.setProperty('--accent', themeColour);
  }, [themeColour]);
  if (props.secondaryInstance) return <SecondaryInstance />;
  return (
    <div class="app">
      {ready ? <Instrument /> : <Waiting status={status} />}
      <Notices />
    </div>
  );
}

function SecondaryInstance() {
  return (
    <div class="full-notice">
      <img src="/quelto-logo.png" alt="" width={72} height={72} />
      <h1>Another Quelto is already running</h1>
      <p>
        This copy of Quelto is a second instance on this computer. It passes its audio through but takes no players. Open
        the first instance to play, or close this one.
      </p>
    </div>
  );
}

function Waiting(props: { status: string }) {
  const client = useClient();
  return (
    <div class="full-notice">
      <img src="/quelto-logo.png" alt="" width={72} height={72} class={props.status === 'offline' ? '' : 'pulse'} />
      {props.status === 'turnedAway' ? (
        <>
          <h1>Quelto is not taking players</h1>
          <p>
            Quelto answers but turns this page away. It may still be starting; or this is a second copy of Quelto on
            the computer, which passes its audio through but takes no players. Open the first copy to play.
          </p>
        </>
      ) : props.status === 'offline' ? (
        <>
          <h1>Quelto is not answering</h1>
          <p>Check that Quelto is running and that this device is on the same network.</p>
          <button type="button" class="button accent" onClick={() => client.start()}>
            Try again
          </button>
        </>
      ) : (
        <>
          <h1>Connecting to Quelto…</h1>
          <p>If this takes long, check that Quelto is running on the computer.</p>
        </>
      )}
    </div>
  );
}

function Instrument() {
  const client = useClient();
  const playerId = usePlayerId();
  const jam = useServer((s) => s.selectedJamId ?? '');
  const [page, setPage] = useState<Page>('mic');
  const [sheet, setSheet] = useState<'jams' | 'players' | 'settings' | null>(null);
  useNumberKeys();

  const choose = (next: Page) => {
    setPage(next);
    const focus = pageFocus[next];
    client.send({ type: 'SET_TAB', tab: focus.tab, playerId });
    if (focus.mode !== undefined) client.send({ type: 'SET_INPUT_MODE', inputMode: focus.mode });
    if (focus.target) client.send({ type: 'SET_UI_FOCUS', target: focus.target });
  };

  return (
    <>
      <Header onOpen={setSheet} />
      {jam === '' ? (
        <main class="no-jam">
          <Empty title="Start a jam">Everything you capture is kept in a jam. Create one, or open one from before.</Empty>
          <button type="button" class="button accent big" onClick={() => setSheet('jams')}>
            Choose a jam
          </button>
        </main>
      ) : (
        <main class="stage">
          <Deck />
          <div class="work">
            <nav class="tabs" aria-label="Pages">
              {pages.map((entry) => (
                <button type="button" class={page === entry.id ? 'on' : ''} aria-current={page === entry.id ? 'page' : undefined} onClick={() => choose(entry.id)}>
                  <span aria-hidden="true">{entry.icon}</span>
                  {entry.label}
                </button>
              ))}
            </nav>
            <div class="page" key={page}>
              {page === 'mic' && <MicPage />}
              {page === 'drums' && <DrumsPage />}
              {page === 'synth' && <KeysPage target="synth" />}
              {page === 'bass' && <KeysPage target="bass" />}
              {page === 'fx' && <FxPage />}
              {page === 'mod' && <ModPage />}
              {page === 'mixer' && <MixerPage />}
            </div>
          </div>
        </main>
      )}
      {sheet === 'jams' && <JamsSheet onClose={() => setSheet(null)} />}
      {sheet === 'players' && <PlayersSheet onClose={() => setSheet(null)} />}
      {sheet === 'settings' && <SettingsSheet onClose={() => setSheet(null)} />}
    </>
  );
}

function Header(props: { onOpen: (sheet: 'jams' | 'players' | 'settings') => void }) {
  const client = useClient();
  const playerId = usePlayerId();
  const jam = useServer((s) => s.jams?.find((entry) => entry.id === s.selectedJamId));
  const jamName = useServer((s) => s.selectedJamId ?? '');
  const player = useServer((s) => s.players?.find((entry) => entry.id === playerId));
  const status = useSelect((state) => state.status);
  const picture = () => savePicture(jamName || 'quelto').catch(() => client.store.toast('The picture could not be made.', 'error', 3000));
  return (
    <header class="top">
      <img class="logo" src="/quelto-logo.png" alt="Quelto" width={32} height={32} />
      <button type="button" class="jam-button" onClick={() => props.onOpen('jams')}>
        <span aria-hidden="true">{jam?.emoji ?? '🎸'}</span>
        <span class="jam-title">{jamName || 'No jam open'}</span>
      </button>
      <span class={`link-state ${status}`} role="status">
        {status === 'open' ? '' : status === 'asleep' ? 'paused' : 'reconnecting…'}
      </span>
      <button type="button" class="player-chip" style={{ ['--player' as string]: player?.color ?? '#8b98a5' }} onClick={() => props.onOpen('players')} aria-label={`Playing as ${playerName(player, playerId)}; players`}>
        <span aria-hidden="true">{player?.emoji || '🙂'}</span>
        <span class="player-chip-name">{playerName(player, playerId)}</span>
      </button>
      <button type="button" class="icon-button wide-only" aria-label="Save a picture" onClick={picture}>
        📷
      </button>
      <button type="button" class="icon-button" aria-label="Settings" onClick={() => props.onOpen('settings')}>
        ⚙
      </button>
    </header>
  );
}
