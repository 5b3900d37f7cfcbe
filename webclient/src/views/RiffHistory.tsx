import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { filledSlots, instrumentCategories, playerName, type Player, type RiffSummary } from '../model';
import { Button, Sheet, useConfirm } from './controls';
import { drawPeaks, palette } from './drawing';
import { fitCanvas, useClient, useSelect, useServer } from './hooks';

// The jam's riffs, newest at the right end; scrolling left pages older ones in.

export function RiffHistory() {
  const client = useClient();
  const riffs = useSelect((state) => state.riffs);
  const selected = useServer((s) => s.selectedRiffId);
  const players = useServer((s) => s.players);
  const scroller = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<RiffSummary | null>(null);
  const newest = riffs.riffs[riffs.riffs.length - 1]?.id;

  // A new riff scrolls into view; older riffs paged in keep the view where it was.
  const widthBefore = useRef(0);
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    element.scrollLeft = element.scrollWidth;
  }, [newest]);
  useLayoutEffect(() => {
    const element = scroller.current;
    if (!element) return;
    const grown = element.scrollWidth - widthBefore.current;
    if (grown > 0 && element.scrollLeft < 40) element.scrollLeft += grown;
    widthBefore.current = element.scrollWidth;
  }, [riffs.riffs.length]);

  // A riff that starts playing, whoever loaded it, comes into view in the list.
  useLayoutEffect(() => {
    const card = scroller.current?.querySelector<HTMLElement>('.riff.selected');
    if (card) revealInScrollers(card);
  }, [selected]);

  useEffect(() => {
    client.wantPeaks(riffs.riffs.map((riff) => riff.id));
  }, [client, riffs]);

  const onScroll = () => {
    const element = scroller.current;
    if (element && element.scrollLeft < 160) client.requestOlderRiffs();
  };

  if (riffs.riffs.length === 0) {
    return (
      <div class="riffs empty-riffs">
        <span>No riffs yet. Arm the first loop and play, or tap a strip to capture what you just played.</span>
      </div>
    );
  }
  return (
    <div class="riffs">
      <div
        class="riff-scroller"
        ref={scroller}
        onScroll={onScroll}
        onWheel={(event) => {
          if (Math.abs(event.deltaY) > Math.abs(event.deltaX) && scroller.current) scroller.current.scrollLeft += event.deltaY;
        }}
        role="list"
        aria-label={`Riff history, ${riffs.total} riffs`}
      >
        {riffs.riffs.length < riffs.total && (
          <button type="button" class="riff-more" onClick={() => client.requestOlderRiffs()}>
            Older…
          </button>
        )}
        {riffs.riffs.map((riff, index) => (
          <RiffCard
            key={riff.id}
            riff={riff}
            number={riffs.total - riffs.riffs.length + index + 1}
            selected={riff.id === selected}
            players={players}
            onMenu={() => setMenu(riff)}
          />
        ))}
      </div>
      {menu && <RiffMenu riff={menu} onClose={() => setMenu(null)} />}
    </div>
  );
}

/**
 * Scrolls the element into view within the boxes that scroll around it, but never the page itself, so a
 * phone showing a page below the deck stays where it is.
 */
function revealInScrollers(element: HTMLElement) {
  const margin = 8;
  for (let box = element.parentElement; box && box !== document.body && box !== document.documentElement; box = box.parentElement) {
    const style = getComputedStyle(box);
    const target = element.getBoundingClientRect();
    const view = box.getBoundingClientRect();
    if (/(auto|scroll)/.test(style.overflowX) && box.scrollWidth > box.clientWidth) {
      if (target.left < view.left) box.scrollLeft -= view.left - target.left + margin;
      else if (target.right > view.right) box.scrollLeft += target.right - view.right + margin;
    }
    if (/(auto|scroll)/.test(style.overflowY) && box.scrollHeight > box.clientHeight) {
      if (target.top < view.top) box.scrollTop -= view.top - target.top + margin;
      else if (target.bottom > view.bottom) box.scrollTop += target.bottom - view.bottom + margin;
    }
  }
}

function colourOf(players: Player[] | undefined, playerId: number): string {
  return players?.find((player) => player.id === playerId)?.color ?? palette.muted;
}

function RiffCard(props: {
  riff: RiffSummary;
  number: number;
  selected: boolean;
  players: Player[] | undefined;
  onMenu: () => void;
}) {
  const client = useClient();
  const peaks = useSelect((state) => state.peaks[props.riff.id]);
  const canvas = useRef<HTMLCanvasElement>(null);
  const { riff } = props;
  useEffect(() => {
    const element = canvas.current;
    if (!element) return;
    const context = fitCanvas(element);
    if (!context) return;
    const width = element.clientWidth;
    const height = element.clientHeight;
    context.clearRect(0, 0, width, height);
    const layers = peaks ?? [];
    const count = Math.max(layers.length, 1);
    layers.forEach((layer, i) => {
      const colour = colourOf(props.players, riff.layerPlayerIds[i] ?? -1);
      drawPeaks(context, layer, 0, (i * height) / count, width, height / count - 1, colour);
    });
    if (layers.length === 0) {
      context.fillStyle = palette.line;
      context.fillRect(0, height / 2 - 1, width, 2);
    }
  }, [peaks, props.players, riff]);
  const label = `Riff ${props.number}, ${riff.layers} layer${riff.layers === 1 ? '' : 's'}, ${riff.bpm.toFixed(0)} BPM`;
  return (
    <div class={`riff ${props.selected ? 'selected' : ''} ${riff.isLoaded ? '' : 'loading'}`} role="listitem">
      <button
        type="button"
        class="riff-load"
        aria-label={`Play ${label}`}
        aria-current={props.selected}
        onClick={() => client.send({ type: 'LOAD_RIFF', riffId: riff.id })}
      >
        <canvas ref={canvas} aria-hidden="true" />
        <span class="riff-caption">
          <strong>{props.number}</strong> {riff.bpm.toFixed(0)}
        </span>
      </button>
      <button type="button" class="riff-menu-button" aria-label={`More for riff ${props.number}`} onClick={props.onMenu}>
        ⋯
      </button>
    </div>
  );
}

function RiffMenu(props: { riff: RiffSummary; onClose: () => void }) {
  const client = useClient();
  const players = useServer((s) => s.players);
  const peaks = useSelect((state) => state.peaks[props.riff.id]);
  const playingMask = useServer((s) => (s.selectedRiffId === props.riff.id ? s.contentMask : undefined));
  const { ask, dialog } = useConfirm();
  const { riff } = props;
  const [seconds, setSeconds] = useState(30);
  const slots = filledSlots(riff, peaks, playingMask);
  return (
    <Sheet title={`Riff · ${riff.bpm.toFixed(1)} BPM`} onClose={props.onClose}>
      {slots.length === 0 && <p class="muted">This riff holds no layers.</p>}
      <ul class="layer-list">
        {slots.map((i) => {
          const playerId = riff.layerPlayerIds[i] ?? -1;
          const player = players?.find((entry) => entry.id === playerId);
          return (
            <li>
              <span class="swatch" style={{ background: player?.color ?? palette.muted }} />
              <span>
                Layer {i + 1} · {playerName(player, playerId)}
              </span>
              <span class="muted">{instrumentCategories[riff.layerInstrumentCategories[i] ?? 0] ?? '—'}</span>
              {riff.layerLocked[i] && <span class="muted">locked</span>}
            </li>
          );
        })}
      </ul>
      <div class="row wrap">
        <Button tone="accent" onClick={() => (client.send({ type: 'LOAD_RIFF', riffId: riff.id }), props.onClose())}>
          Play this riff
        </Button>
      </div>
      <h4>Export</h4>
      <div class="row wrap">
        <label class="inline-field">
          At least
          <select value={String(seconds)} onChange={(event) => setSeconds(Number((event.currentTarget as HTMLSelectElement).value))}>
            {[15, 30, 60, 120, 300].map((value) => (
              <option value={String(value)}>{value} s</option>
            ))}
          </select>
        </label>
        <Button
          onClick={() => {
            client.exportRiff(riff.id, seconds);
            props.onClose();
          }}
        >
          Export audio
        </Button>
        <Button
          onClick={() => {
            client.send({ type: 'EXPORT_ALS', riffIds: [riff.id] });
            props.onClose();
          }}
        >
          Export as Live set
        </Button>
      </div>
      <h4>Remove</h4>
      <Button
        tone="danger"
        onClick={() =>
          ask('Delete this riff and its audio files? This cannot be undone.', 'Delete riff', () => {
            client.send({ type: 'DELETE_RIFF', riffId: riff.id });
            props.onClose();
          })
        }
      >
        Delete riff
      </Button>
      {dialog}
    </Sheet>
  );
}
