import type { ComponentChildren } from 'preact';
import { useId, useLayoutEffect, useRef, useState } from 'preact/hooks';

// The shared controls: one look and one behaviour for every switch, slider and choice.

export function Toggle(props: {
  label: string;
  on: boolean;
  onChange: (on: boolean) => void;
  hint?: string;
  disabled?: boolean;
  tone?: 'accent' | 'danger' | 'warn';
}) {
  return (
    <button
      type="button"
      class={`toggle ${props.on ? 'on' : ''} ${props.tone ?? 'accent'}`}
      aria-pressed={props.on}
      title={props.hint}
      disabled={props.disabled}
      onClick={() => props.onChange(!props.on)}
    >
      <span class="led" aria-hidden="true" />
      {props.label}
    </button>
  );
}

export function Button(props: {
  children: ComponentChildren;
  onClick: () => void;
  tone?: 'plain' | 'accent' | 'danger';
  disabled?: boolean;
  label?: string;
  class?: string;
}) {
  return (
    <button
      type="button"
      class={`button ${props.tone ?? 'plain'} ${props.class ?? ''}`}
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}

export interface SliderProps {
  label: string;
  value: number;
  min: number;
  max: number;
  step?: number;
  format?: (value: number) => string;
  /** Called while the slider moves. */
  onInput?: (value: number) => void;
  /** Called once when it is let go, for settings that are written to disk. */
  onCommit?: (value: number) => void;
  disabled?: boolean;
}

/** A labelled slider that shows its value; it works with a finger, a mouse and the arrow keys. */
export function Slider(props: SliderProps) {
  const id = useId();
  const [moving, setMoving] = useState<number | null>(null);
  const value = moving ?? (Number.isFinite(props.value) ? props.value : props.min);
  const read = (event: Event) => Number((event.currentTarget as HTMLInputElement).value);
  return (
    <div class="slider">
      <label for={id}>
        <span>{props.label}</span>
        <output>{props.format ? props.format(value) : value.toFixed(2)}</output>
      </label>
      <input
        id={id}
        type="range"
        min={props.min}
        max={props.max}
        step={props.step ?? (props.max - props.min) / 200}
        value={value}
        disabled={props.disabled}
        onInput={(event) => {
          const next = read(event);
          if (props.onCommit) setMoving(next);
          props.onInput?.(next);
        }}
        onChange={(event) => {
          if (!props.onCommit) return;
          props.onCommit(read(event));
          setMoving(null);
        }}
      />
    </div>
  );
}

export function Choice<T extends string | number>(props: {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (value: T) => void;
}) {
  return (
    <div class="choice" role="radiogroup" aria-label={props.label}>
      <span class="choice-label">{props.label}</span>
      <div class="choice-options">
        {props.options.map((option) => (
          <button
            type="button"
            role="radio"
            aria-checked={option.value === props.value}
            class={option.value === props.value ? 'on' : ''}
            onClick={() => props.onChange(option.value)}
          >
            {option.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function Select<T extends string | number>(props: {
  label: string;
  value: T;
  options: readonly { value: T; label: string }[];
  onChange: (value: T) => void;
}) {
  const id = useId();
  return (
    <div class="select">
      <label for={id}>{props.label}</label>
      <select
        id={id}
        value={String(props.value)}
        onChange={(event) => {
          const text = (event.currentTarget as HTMLSelectElement).value;
          const option = props.options.find((entry) => String(entry.value) === text);
          if (option) props.onChange(option.value);
        }}
      >
        {props.options.map((option) => (
          <option value={String(option.value)}>{option.label}</option>
        ))}
      </select>
    </div>
  );
}

/** A rotary control for the effect knobs: drag up or down, or use the arrow keys. */
export function Knob(props: { label: string; value: number; onInput: (value: number) => void; disabled?: boolean }) {
  const start = useRef<{ y: number; value: number } | null>(null);
  const value = Math.min(Math.max(props.value, 0), 1);
  const angle = -135 + value * 270;
  const set = (next: number) => props.onInput(Math.min(Math.max(next, 0), 1));
  return (
    <div class={`knob ${props.disabled ? 'disabled' : ''}`}>
      <div
        class="knob-dial"
        role="slider"
        tabIndex={props.disabled ? -1 : 0}
        aria-label={props.label}
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(value * 100)}
        aria-disabled={props.disabled}
        onPointerDown={(event) => {
          if (props.disabled) return;
          (event.currentTarget as HTMLElement).setPointerCapture(event.pointerId);
          start.current = { y: event.clientY, value };
        }}
        onPointerMove={(event) => {
          if (!start.current) return;
          set(start.current.value + (start.current.y - event.clientY) / 160);
        }}
        onPointerUp={() => (start.current = null)}
        onPointerCancel={() => (start.current = null)}
        onKeyDown={(event) => {
          const steps: Record<string, number> = { ArrowUp: 0.02, ArrowRight: 0.02, ArrowDown: -0.02, ArrowLeft: -0.02, PageUp: 0.1, PageDown: -0.1 };
          if (event.key in steps) {
            event.preventDefault();
            set(value + steps[event.key]);
          }
        }}
      >
        <svg viewBox="0 0 64 64" aria-hidden="true">
          <circle cx="32" cy="32" r="26" class="knob-track" />
          <path d={arcPath(value)} class="knob-value" />
          <line x1="32" y1="32" x2="32" y2="12" class="knob-pointer" transform={`rotate(${angle} 32 32)`} />
        </svg>
      </div>
      <span class="knob-label">{props.label}</span>
      <span class="knob-readout">{Math.round(value * 100)}</span>
    </div>
  );
}

function arcPath(value: number): string {
  const point = (fraction: number) => {
    const radians = ((-135 + fraction * 270 - 90) * Math.PI) / 180;
    return `${(32 + 26 * Math.cos(radians)).toFixed(2)} ${(32 + 26 * Math.sin(radians)).toFixed(2)}`;
  };
  const large = value * 270 > 180 ? 1 : 0;
  return value <= 0.001 ? '' : `M ${point(0)} A 26 26 0 ${large} 1 ${point(value)}`;
}

/** A modal panel; Escape and the backdrop close it. */
export function Sheet(props: { title: string; onClose: () => void; children: ComponentChildren; wide?: boolean }) {
  const panel = useRef<HTMLDivElement>(null);
  // Taken as the panel is put on screen, not after the next frame: a key pressed as it opens is heard.
  useLayoutEffect(() => {
    const previous = document.activeElement as HTMLElement | null;
    panel.current?.focus();
    const onKey = (event: KeyboardEvent) => event.key === 'Escape' && props.onClose();
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('keydown', onKey);
      previous?.focus?.();
    };
  }, []);
  return (
    <div class="sheet-backdrop" onClick={(event) => event.target === event.currentTarget && props.onClose()}>
      <div class={`sheet ${props.wide ? 'wide' : ''}`} role="dialog" aria-modal="true" aria-label={props.title} tabIndex={-1} ref={panel}>
        <header class="sheet-head">
          <h2>{props.title}</h2>
          <button type="button" class="icon-button" aria-label="Close" onClick={props.onClose}>
            ✕
          </button>
        </header>
        <div class="sheet-body">{props.children}</div>
      </div>
    </div>
  );
}

/** Asks before something that cannot be undone. */
export function Confirm(props: { message: string; confirm: string; onConfirm: () => void; onCancel: () => void }) {
  return (
    <Sheet title="Are you sure?" onClose={props.onCancel}>
      <p class="confirm-text">{props.message}</p>
      <div class="row end">
        <Button onClick={props.onCancel}>Cancel</Button>
        <Button
          tone="danger"
          onClick={() => {
            props.onConfirm();
            props.onCancel();
          }}
        >
          {props.confirm}
        </Button>
      </div>
    </Sheet>
  );
}

export function useConfirm() {
  const [pending, setPending] = useState<{ message: string; confirm: string; run: () => void } | null>(null);
  const dialog = pending ? (
    <Confirm message={pending.message} confirm={pending.confirm} onConfirm={pending.run} onCancel={() => setPending(null)} />
  ) : null;
  return { ask: (message: string, confirm: string, run: () => void) => setPending({ message, confirm, run }), dialog };
}

export function Section(props: { title: string; children: ComponentChildren; aside?: ComponentChildren; wide?: boolean }) {
  return (
    <section class={`panel ${props.wide ? 'wide' : ''}`}>
      <header class="panel-head">
        <h3>{props.title}</h3>
        {props.aside}
      </header>
      {props.children}
    </section>
  );
}

export function Empty(props: { title: string; children: ComponentChildren }) {
  return (
    <div class="empty">
      <strong>{props.title}</strong>
      <p>{props.children}</p>
    </div>
  );
}

export const percent = (value: number) => `${Math.round(value * 100)}%`;
export const decibels = (value: number) => `${value > 0 ? '+' : ''}${value.toFixed(1)} dB`;
export const gainToDb = (gain: number) => (gain > 0 ? Math.max(20 * Math.log10(gain), -60) : -60);
export const dbToGain = (db: number) => (db <= -60 ? 0 : 10 ** (db / 20));

/**
 * Handlers for a control whose moment matters: it acts when the finger lands, not when it lifts,
 * and Enter or Space do the same from the keyboard.
 */
export function onPress(action: () => void) {
  return {
    onPointerDown: (event: PointerEvent) => {
      if (event.button !== 0) return;
      event.preventDefault();
      action();
    },
    onKeyDown: (event: KeyboardEvent) => {
      if ((event.key === 'Enter' || event.key === ' ') && !event.repeat) {
        event.preventDefault();
        action();
      }
    },
  };
}
