import { useEffect, useState } from 'preact/hooks';
import { fileName } from '../model';
import { useClient, useSelect } from './hooks';

// Toasts, the export progress, the fade-in notice and the connection state, over everything.

export function Notices() {
  return (
    <div class="notices" aria-live="polite">
      <ConnectionNotice />
      <FadeNotice />
      <ExportNotice />
      <SoundPackNotice />
      <Toasts />
    </div>
  );
}

function ConnectionNotice() {
  const status = useSelect((state) => state.status);
  const hasState = useSelect((state) => state.server !== null);
  if (!hasState || status === 'open' || status === 'asleep') return null;
  return (
    <div class="notice warn" role="status">
      {status === 'offline'
        ? 'Lost Quelto. Reload the page once it is running again.'
        : 'Reconnecting… controls take effect again once Quelto answers.'}
    </div>
  );
}

function FadeNotice() {
  const fading = useSelect((state) => state.server?.meta.showFadeToast ?? false);
  if (!fading) return null;
  return (
    <div class="notice" role="status">
      The sound fades in over a few seconds.
    </div>
  );
}

const phaseText = { starting: 'Preparing the Live set', rendering: 'Rendering', compressing: 'Packing', done: 'Live set ready' } as const;

function ExportNotice() {
  const client = useClient();
  const progress = useSelect((state) => state.exportProgress);
  useEffect(() => {
    if (progress?.phase !== 'done') return;
    const timer = setTimeout(() => client.store.update((state) => ({ ...state, exportProgress: null })), 6000);
    return () => clearTimeout(timer);
  }, [progress]);
  if (!progress) return null;
  const fraction = progress.riffCount > 0 ? progress.riffIndex / progress.riffCount : 0;
  return (
    <div class="notice" role="status">
      <span class="toast-text">
        {phaseText[progress.phase]}
        {progress.phase === 'rendering' && ` riff ${progress.riffIndex + 1} of ${progress.riffCount}`}
        {progress.phase === 'done' && progress.path && (
          <>
            {': '}
            <FileName path={progress.path} />
          </>
        )}
      </span>
      {progress.phase !== 'done' && <progress max={1} value={fraction} aria-label="Export progress" />}
    </div>
  );
}

function SoundPackNotice() {
  const pack = useSelect((state) => state.server?.soundPack);
  if (!pack || (pack.status !== 'downloading' && pack.status !== 'extracting')) return null;
  return (
    <div class="notice" role="status">
      <span>{pack.status === 'downloading' ? `Downloading sounds… ${Math.round(pack.progress * 100)}%` : 'Unpacking sounds…'}</span>
      <progress max={1} value={pack.progress} aria-label="Sound download" />
    </div>
  );
}

function Toasts() {
  const client = useClient();
  const toasts = useSelect((state) => state.toasts);
  return (
    <>
      {toasts.map((toast) => (
        <div class={`notice toast ${toast.tone}`} role={toast.tone === 'error' ? 'alert' : 'status'}>
          <span class="toast-text">
            {toast.path ? <FileNotice message={toast.message} path={toast.path} /> : toast.message}
          </span>
          {toast.action && (
            <button
              type="button"
              class="text-button"
              onClick={() => {
                if (toast.action) client.send(toast.action.command);
                client.store.dismissToast(toast.id);
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button type="button" class="icon-button small" aria-label="Dismiss" onClick={() => client.store.dismissToast(toast.id)}>
            ✕
          </button>
        </div>
      ))}
    </>
  );
}

/** A notice whose last words are a file's name; a tap shows the file's full path. */
function FileNotice(props: { message: string; path: string }) {
  const name = fileName(props.path);
  const words = props.message.endsWith(name) ? props.message.slice(0, props.message.length - name.length) : `${props.message} `;
  return (
    <>
      {words}
      <FileName path={props.path} />
    </>
  );
}

function FileName(props: { path: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" class="file-name" aria-expanded={open} title="Show where it is" onClick={() => setOpen(!open)}>
        {fileName(props.path)}
      </button>
      {open && <span class="file-path">{props.path}</span>}
    </>
  );
}
