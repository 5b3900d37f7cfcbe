// Canvas drawing shared by meters, strips and riff cards.

export const palette = {
  ground: '#0d1117',
  panel: '#161b22',
  line: '#263040',
  dim: '#3a4656',
  text: '#e6edf3',
  muted: '#8b98a5',
  green: '#3ddc84',
  amber: '#ffb040',
  red: '#ff5c5c',
};

/** Meter levels arrive as linear peaks; the meters show them on a decibel scale from −60 dB. */
export function levelToFraction(level: number): number {
  if (!(level > 0)) return 0;
  const db = 20 * Math.log10(level);
  return Math.min(Math.max((db + 60) / 60, 0), 1);
}

export function drawMeter(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  levels: readonly number[],
  vertical: boolean,
): void {
  context.clearRect(0, 0, width, height);
  const count = Math.max(levels.length, 1);
  const gap = 2;
  const size = ((vertical ? width : height) - gap * (count - 1)) / count;
  levels.forEach((level, i) => {
    const fraction = levelToFraction(level);
    const colour = fraction > 0.95 ? palette.red : fraction > 0.8 ? palette.amber : palette.green;
    const offset = i * (size + gap);
    context.fillStyle = palette.line;
    if (vertical) {
      context.fillRect(offset, 0, size, height);
      context.fillStyle = colour;
      context.fillRect(offset, height * (1 - fraction), size, height * fraction);
    } else {
      context.fillRect(0, offset, width, size);
      context.fillStyle = colour;
      context.fillRect(0, offset, width * fraction, size);
    }
  });
}

/** Mirrored bars of a peak list across the whole width. */
export function drawPeaks(
  context: CanvasRenderingContext2D,
  peaks: readonly number[],
  x: number,
  y: number,
  width: number,
  height: number,
  colour: string,
): void {
  if (peaks.length === 0 || width <= 0) return;
  const middle = y + height / 2;
  const step = width / peaks.length;
  context.fillStyle = colour;
  for (let i = 0; i < peaks.length; i++) {
    const peak = Math.min(Math.abs(peaks[i]), 1);
    const bar = Math.max(peak * height, 1);
    context.fillRect(x + i * step, middle - bar / 2, Math.max(step - 0.5, 0.5), bar);
  }
}

/**
 * One section strip: the recent history of the last `lengths[index]` bars, drawn from the
 * server's strips, each of which covers the span between two neighbouring lengths.
 */
export function drawSection(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  lengths: readonly number[],
  strips: readonly (readonly number[])[] | undefined,
  index: number,
  colour: string,
): boolean {
  context.clearRect(0, 0, width, height);
  const total = lengths[index];
  if (!strips || !(total > 0)) return false;
  let x = 0;
  let drewAny = false;
  for (let i = index; i < lengths.length; i++) {
    const span = lengths[i] - (lengths[i + 1] ?? 0);
    const part = (Math.max(span, 0) / total) * width;
    const strip = strips[i] ?? [];
    if (strip.length > 0) {
      drawPeaks(context, strip, x, 4, part, height - 8, colour);
      drewAny = drewAny || strip.some((value) => value > 0.002);
    }
    x += part;
  }
  return drewAny;
}

export function withAlpha(hex: string, alpha: number): string {
  const match = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!match) return hex;
  const value = Number.parseInt(match[1], 16);
  return `rgba(${(value >> 16) & 255}, ${(value >> 8) & 255}, ${value & 255}, ${alpha})`;
}

/** Gain reduction, 0 to 1, as bars growing from the left, one row per value. */
export function drawReduction(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  reductions: readonly number[],
): void {
  context.clearRect(0, 0, width, height);
  const rows = Math.max(reductions.length, 1);
  const size = (height - 2 * (rows - 1)) / rows;
  reductions.forEach((reduction, i) => {
    const y = i * (size + 2);
    context.fillStyle = palette.line;
    context.fillRect(0, y, width, size);
    context.fillStyle = palette.amber;
    context.fillRect(0, y, width * Math.min(Math.max(reduction, 0), 1), size);
  });
}
