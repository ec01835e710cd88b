// SPDX-License-Identifier: BSD-2-Clause
// What the tests of the module share: the conformance streams with their
// expected lines, the per-frame MD5 of a decoded picture, damage, and the
// builds to test.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

import { forEachPictureRow } from '../md5.mjs';

export const root = fileURLToPath(new URL('../..', import.meta.url));
export const conformanceDir = `${root}tests/conformance/`;
export const dist = new URL('../dist/', import.meta.url);

export function conformanceStreams() {
  return readdirSync(conformanceDir)
    .filter((name) => name.endsWith('.flv'))
    .sort()
    .map((name) => ({
      name: name.slice(0, -4),
      bytes: new Uint8Array(readFileSync(conformanceDir + name)),
      expected: readFileSync(conformanceDir + name.replace(/\.flv$/, '.expect'), 'utf8').trim().split('\n'),
    }));
}

// MD5 of the displayed picture in I420 order, rows from the top (Node's MD5).
export function pictureMd5(picture, bottomUp = false) {
  const hash = createHash('md5');
  forEachPictureRow(picture, bottomUp, (row) => hash.update(row));
  return hash.digest('hex');
}

// The lines "index status md5" of a stream decoded with a fresh decoder.
export function frameLines(vp6, frames, options = {}) {
  const decoder = vp6.createDecoder(options);
  try {
    return frames.map((frame, index) => {
      const picture = decoder.decode(frame.data, frame.extra);
      return `${index} ${picture.status} ${picture.status === 0 ? pictureMd5(picture, !!options.flipped) : '-'}`;
    });
  } finally {
    decoder.free();
  }
}

// A small seeded generator (mulberry32), so damage is the same on every run.
export function random(seed) {
  let state = seed >>> 0;
  return (limit) => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) % limit);
  };
}

// The frames with damage: cut, bytes changed, frames dropped or repeated.
export function damagedFrames(frames, seed) {
  const next = random(seed);
  const out = [];
  for (const frame of frames) {
    let data = frame.data.slice();
    switch (next(6)) {
      case 0: data = data.subarray(0, next(data.length + 1)); break;
      case 1: for (let k = 0; k < 1 + next(8) && data.length > 0; ++k) data[next(data.length)] = next(256); break;
      case 2: if (data.length > 0) data[next(Math.min(data.length, 8))] ^= 1 << next(8); break;
      case 3: continue;
      case 4: out.push({ data, extra: next(256) }); break;
      default: break;
    }
    out.push({ data, extra: frame.extra });
  }
  return out;
}

// An FLV file of the given frames ({data, extra, keyframe, alpha?,
// timestamp?}); with alpha set every tag is codec 5.
export function writeFlv(frames, { alpha = false, frameDurationMs = 40 } = {}) {
  const parts = [Uint8Array.from([0x46, 0x4c, 0x56, 1, 1, 0, 0, 0, 9, 0, 0, 0, 0])];
  frames.forEach((frame, index) => {
    const body = [((frame.keyframe ? 1 : 2) << 4) | (alpha ? 5 : 4), frame.extra ?? 0];
    if (alpha) body.push((frame.data.length >> 16) & 0xff, (frame.data.length >> 8) & 0xff, frame.data.length & 0xff);
    const data = new Uint8Array([...body, ...frame.data, ...(alpha ? frame.alpha : [])]);
    const timestamp = frame.timestamp ?? index * frameDurationMs;
    const header = [9, data.length >> 16, (data.length >> 8) & 0xff, data.length & 0xff,
      (timestamp >> 16) & 0xff, (timestamp >> 8) & 0xff, timestamp & 0xff, (timestamp >>> 24) & 0xff, 0, 0, 0];
    const size = 11 + data.length;
    parts.push(Uint8Array.from(header), data, Uint8Array.from([size >>> 24, (size >> 16) & 0xff, (size >> 8) & 0xff, size & 0xff]));
  });
  return concat(parts);
}

/** The bytes of the parts one after another. */
export function concat(parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
