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

/** The meters' scale in dBFS: silence below the floor, full scale at the top. */
export const meterFloorDb = -60;
/** The master's soft clipper starts to bend here; a level above it is close to clipping. */
export const softClipKneeDb = -1.5;
/** Faint marks on the scale, every 12 dB and at the knee. */
const meterMarksDb = [-48, -36, -24, -12, softClipKneeDb];
const clipLevel = 1;

/** Meter levels arrive as linear peaks; the meters show them on a dBFS scale from the floor up. */
export function levelToFraction(level: number): number {
  if (!(level > 0)) return 0;
  const db = 20 * Math.log10(level);
  return Math.min(Math.max((db - meterFloorDb) / -meterFloorDb, 0), 1);
}

const dbToFraction = (db: number) => (db - meterFloorDb) / -meterFloorDb;

/**
 * The parts of one meter bar, bottom first: green up to the soft clipper's knee, amber above it, and
 * all red once the peak reaches full scale, so that a loud mix stays green and only clipping shouts.
 */
export function meterSegments(level: number): { from: number; to: number; colour: string }[] {
  const fraction = levelToFraction(level);
  if (fraction <= 0) return [];
  if (level >= clipLevel) return [{ from: 0, to: 1, colour: palette.red }];
  const knee = dbToFraction(softClipKneeDb);
  const segments = [{ from: 0, to: Math.min(fraction, knee), colour: palette.green }];
  if (fraction > knee) segments.push({ from: knee, to: fraction, colour: palette.amber });
  return segments;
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
  const length = vertical ? height : width;
  // Bars run from the bottom of a vertical meter and from the left of a horizontal one.
  const fill = (offset: number, from: number, to: number) =>
    vertical
      ? context.fillRect(offset, height * (1 - to), size, height * (to - from))
      : context.fillRect(length * from, offset, length * (to - from), size);
  levels.forEach((level, i) => {
    const offset = i * (size + gap);
    context.fillStyle = palette.line;
    fill(offset, 0, 1);
    for (const segment of meterSegments(level)) {
      context.fillStyle = segment.colour;
      fill(offset, segment.from, segment.to);
    }
  });
  context.fillStyle = palette.ground;
  for (const db of meterMarksDb) {
    const at = dbToFraction(db) * length;
    if (vertical) context.fillRect(0, height - at, width, 1);
    else context.fillRect(at, 0, 1, height);
  }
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

/** One source a capture would take, with the strips the server sends for it and its colour. */
export interface StripSource {
  strips: readonly (readonly number[])[] | undefined;
  colour: string;
}

/**
 * One section strip: the recent history of the last `lengths[index]` bars, drawn from the
 * server's strips, each of which covers the span between two neighbouring lengths. Every source
 * is drawn over the same time line, the first underneath. Answers whether anything was heard.
 */
export function drawSection(
  context: CanvasRenderingContext2D,
  width: number,
  height: number,
  lengths: readonly number[],
  sources: readonly StripSource[],
  index: number,
): boolean {
  context.clearRect(0, 0, width, height);
  const total = lengths[index];
  if (!(total > 0)) return false;
  let drewAny = false;
  for (const source of sources) {
    if (!source.strips) continue;
    let x = 0;
    for (let i = index; i < lengths.length; i++) {
      const span = lengths[i] - (lengths[i + 1] ?? 0);
      const part = (Math.max(span, 0) / total) * width;
      const strip = source.strips[i] ?? [];
      if (strip.length > 0) {
        drawPeaks(context, strip, x, 4, part, height - 8, source.colour);
        drewAny = drewAny || strip.some((value) => value > 0.002);
      }
      x += part;
    }
  }
  return drewAny;
}

/** The louder of several strip lists, bin by bin: the drum kick and main buses drawn as one. */
export function loudestOf(lists: readonly (readonly (readonly number[])[] | undefined)[]): number[][] | undefined {
  const present = lists.filter((list): list is readonly (readonly number[])[] => !!list && list.length > 0);
  if (present.length === 0) return undefined;
  const count = Math.max(...present.map((list) => list.length));
  return Array.from({ length: count }, (_, i) => {
    const bins = Math.max(...present.map((list) => list[i]?.length ?? 0));
    return Array.from({ length: bins }, (_, bin) => Math.max(...present.map((list) => Math.abs(list[i]?.[bin] ?? 0))));
  });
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
