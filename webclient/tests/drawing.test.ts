import { describe, expect, it } from 'vitest';
import { drawSection, levelToFraction, loudestOf, meterSegments, palette, softClipKneeDb } from '../src/views/drawing';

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
    expect(drawSection(context, 320, 40, lengths, [{ strips, colour: '#fff' }], index)).toBe(true);
    const partStarts = [...new Set(bars.filter((_, i) => i % 10 === 0).map((bar) => Math.round(bar.x)))];
    expect(partStarts).toEqual(starts);
    expect(Math.max(...bars.map((bar) => bar.x + bar.width))).toBeLessThanOrEqual(320);
  });

  it('reports silence so that the strip can say nothing was heard', () => {
    const { context } = recorder();
    expect(drawSection(context, 320, 40, lengths, [{ strips: lengths.map(() => []), colour: '#fff' }], 0)).toBe(false);
    expect(drawSection(context, 320, 40, lengths, [{ strips: undefined, colour: '#fff' }], 0)).toBe(false);
  });

  it('hears the drums while the player is silent, as a capture takes the drum buses too', () => {
    const { context } = recorder();
    const silent = lengths.map(() => Array.from({ length: 10 }, () => 0));
    const kick = lengths.map((_, i) => Array.from({ length: 10 }, (_, bin) => (i === 3 && bin === 2 ? 0.7 : 0)));
    const drums = loudestOf([kick, silent]);
    expect(drums?.[3][2]).toBe(0.7);
    expect(drawSection(context, 320, 40, lengths, [{ strips: drums, colour: '#888' }, { strips: silent, colour: '#fff' }], 3)).toBe(true);
    expect(loudestOf([[], undefined])).toBeUndefined();
  });
});

describe('meters', () => {
  const db = (value: number) => 10 ** (value / 20);
  // A loud mix stays green: the warning colour starts at the soft clipper's knee and red means clipping.
  it.each([
    [db(-6), [palette.green]],
    [db(softClipKneeDb - 0.2), [palette.green]],
    [0.988, [palette.green, palette.amber]],
    [1, [palette.red]],
    [1.4, [palette.red]],
    [0, []],
  ])('a peak of %f is drawn in %o', (level, colours) => {
    const segments = meterSegments(level);
    expect(segments.map((segment) => segment.colour)).toEqual(colours);
    if (colours.length === 2) expect(segments[1].from).toBeCloseTo(levelToFraction(db(softClipKneeDb)), 5);
    if (segments.length > 0) expect(segments[segments.length - 1].to).toBeCloseTo(Math.min(levelToFraction(level), 1), 5);
  });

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
