import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { writeLogo } from '../tools/logo';

describe('logo', () => {
  it('is a 256 × 256 RGBA PNG with clear corners and an opaque centre', () => {
    const png = writeLogo(256);
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    expect(png.readUInt32BE(16)).toBe(256);
    expect(png.readUInt32BE(20)).toBe(256);
    expect(png[25]).toBe(6);

    const idat: Buffer[] = [];
    for (let at = 8; at < png.length; ) {
      const length = png.readUInt32BE(at);
      const type = png.toString('ascii', at + 4, at + 8);
      if (type === 'IDAT') idat.push(png.subarray(at + 8, at + 8 + length));
      at += length + 12;
    }
    const rows = inflateSync(Buffer.concat(idat));
    expect(rows.length).toBe((256 * 4 + 1) * 256);
    const alphaAt = (x: number, y: number) => rows[y * (256 * 4 + 1) + 1 + x * 4 + 3];
    expect(alphaAt(0, 0)).toBe(0);
    expect(alphaAt(128, 128)).toBe(255);
  });
});
