import { encodePng } from './png';

// The mark: a loop ring that fades from teal to amber around a playhead, holding five bars of
// a waveform, on a dark rounded tile. Drawn from distance functions with 4 × 4 samples per pixel.

type Rgb = [number, number, number];
const tile: Rgb = [16, 20, 26];
const teal: Rgb = [38, 208, 190];
const amber: Rgb = [255, 176, 64];
const white: Rgb = [236, 242, 246];

const mix = (a: Rgb, b: Rgb, t: number): Rgb => [0, 1, 2].map((i) => a[i] + (b[i] - a[i]) * t) as Rgb;

function roundedBox(x: number, y: number, half: number, radius: number): number {
  const qx = Math.abs(x) - half + radius;
  const qy = Math.abs(y) - half + radius;
  return Math.hypot(Math.max(qx, 0), Math.max(qy, 0)) + Math.min(Math.max(qx, qy), 0) - radius;
}

const barHeights = [0.16, 0.3, 0.44, 0.26, 0.12];

/** Colour and coverage of one point; coordinates run from -1 to 1 with y pointing down. */
function shade(x: number, y: number): [Rgb, number] | null {
  if (roundedBox(x, y, 0.98, 0.34) > 0) return null;
  const r = Math.hypot(x, y);
  const angle = (Math.atan2(x, -y) / (2 * Math.PI) + 1) % 1; // 0 at the top, clockwise
  const ring = Math.abs(r - 0.66) < 0.085 && angle > 0.04;
  if (ring) return [mix(teal, amber, angle), 1];
  const head = Math.hypot(x - 0.66 * Math.sin(0.04 * 2 * Math.PI), y + 0.66 * Math.cos(0.04 * 2 * Math.PI));
  if (head < 0.13) return [white, 1];
  for (let i = 0; i < barHeights.length; i++) {
    const cx = (i - 2) * 0.17;
    if (roundedBox((x - cx) * (0.44 / 0.055), y * (0.44 / barHeights[i]), 0.44, 0.2) < 0)
      return [mix(teal, white, 0.25 + 0.15 * i), 1];
  }
  return [tile, 1];
}

export function drawLogo(size: number): Uint8Array {
  const pixels = new Uint8Array(size * size * 4);
  const grid = 4;
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      const sum = [0, 0, 0];
      let cover = 0;
      for (let sy = 0; sy < grid; sy++) {
        for (let sx = 0; sx < grid; sx++) {
          const x = ((px + (sx + 0.5) / grid) / size) * 2 - 1;
          const y = ((py + (sy + 0.5) / grid) / size) * 2 - 1;
          const hit = shade(x, y);
          if (!hit) continue;
          cover += 1;
          for (let c = 0; c < 3; c++) sum[c] += hit[0][c];
        }
      }
      const o = (py * size + px) * 4;
      if (cover > 0) for (let c = 0; c < 3; c++) pixels[o + c] = Math.round(sum[c] / cover);
      pixels[o + 3] = Math.round((cover / (grid * grid)) * 255);
    }
  }
  return pixels;
}

export function writeLogo(size: number): Buffer {
  return encodePng(size, size, drawLogo(size));
}
