import { describe, expect, it } from 'vitest';
import { drawSection, levelToFraction } from '../src/views/drawing';

/** Records where bars are drawn. */
function recorder() {
  const bars: { x: number; width: number }[] = [];
  const context = {
    fillStyle: '',
    clearRect: () => {},
    fillRect: (x: number, _y: number, width: number) => bars.push({ x, width }),
  };
  return { bars, context: context as unknown as CanvasRenderingContext2D };
}

describe('section strips', () => {
  // The server's strip i covers the history between lengths[i + 1] and lengths[i] bars ago.
  const lengths = [8, 4, 2, 1];
  const strips = lengths.map(() => Array.from({ length: 10 }, () => 0.5));

  it.each([
    [0, [0, 160, 240, 280]], // 8 bars: 8..4, 4..2, 2..1, the newest bar
    [1, [0, 160, 240]], // 4 bars: 4..2 takes half the width
    [3, [0]], // the newest bar alone
  ])('the strip for lengths[%i] starts its parts at %o', (index, starts) => {
    const { bars, context } = recorder();
    expect(drawSection(context, 320, 40, lengths, strips, index, '#fff')).toBe(true);
    const partStarts = [...new Set(bars.filter((_, i) => i % 10 === 0).map((bar) => Math.round(bar.x)))];
    expect(partStarts).toEqual(starts);
    expect(Math.max(...bars.map((bar) => bar.x + bar.width))).toBeLessThanOrEqual(320);
  });

  it('reports silence so that the strip can say nothing was heard', () => {
    const { context } = recorder();
    expect(drawSection(context, 320, 40, lengths, lengths.map(() => []), 0, '#fff')).toBe(false);
    expect(drawSection(context, 320, 40, lengths, undefined, 0, '#fff')).toBe(false);
  });
});

describe('meters', () => {
  it.each([
    [0, 0],
    [-1, 0],
    [Number.NaN, 0],
    [0.001, 0],
    [1, 1],
    [2, 1],
    [10 ** (-30 / 20), 0.5],
  ])('level %f fills %f of the meter', (level, fraction) => {
    expect(levelToFraction(level)).toBeCloseTo(fraction, 5);
  });
});
