// SPDX-License-Identifier: BSD-2-Clause
// MD5 for the verification lines of the player (browsers offer none).
const SHIFTS = [7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21];
const CONSTANTS = Int32Array.from({ length: 64 }, (_, i) => Math.floor(Math.abs(Math.sin(i + 1)) * 2 ** 32) | 0);

export class Md5 {
  constructor() {
    this.state = new Int32Array([0x67452301, 0xefcdab89 | 0, 0x98badcfe | 0, 0x10325476]);
    this.block = new Uint8Array(64);
    this.words = new Int32Array(16);
    this.filled = 0;
    this.length = 0;
  }

  update(bytes) {
    let at = 0;
    this.length += bytes.length;
    while (at < bytes.length) {
      const take = Math.min(64 - this.filled, bytes.length - at);
      this.block.set(bytes.subarray(at, at + take), this.filled);
      this.filled += take;
      at += take;
      if (this.filled === 64) {
        this.compress();
        this.filled = 0;
      }
    }
    return this;
  }

  compress() {
    const b = this.block;
    const w = this.words;
    for (let i = 0; i < 16; ++i) w[i] = b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) | (b[4 * i + 3] << 24);
    let [a0, b0, c0, d0] = this.state;
    for (let i = 0; i < 64; ++i) {
      let f;
      let g;
      const round = i >> 4;
      if (round === 0) {
        f = (b0 & c0) | (~b0 & d0);
        g = i;
      } else if (round === 1) {
        f = (d0 & b0) | (~d0 & c0);
        g = (5 * i + 1) & 15;
      } else if (round === 2) {
        f = b0 ^ c0 ^ d0;
        g = (3 * i + 5) & 15;
      } else {
        f = c0 ^ (b0 | ~d0);
        g = (7 * i) & 15;
      }
      const sum = (a0 + f + CONSTANTS[i] + w[g]) | 0;
      const s = SHIFTS[(round << 2) | (i & 3)];
      a0 = d0;
      d0 = c0;
      c0 = b0;
      b0 = (b0 + ((sum << s) | (sum >>> (32 - s)))) | 0;
    }
    const st = this.state;
    st[0] += a0;
    st[1] += b0;
    st[2] += c0;
    st[3] += d0;
  }

  hex() {
    const bits = this.length * 8;
    const tail = new Uint8Array(((this.filled < 56 ? 56 : 120) - this.filled) + 8);
    tail[0] = 0x80;
    const n = tail.length;
    for (let i = 0; i < 8; ++i) tail[n - 8 + i] = Math.floor(bits / 2 ** (8 * i)) & 0xff;
    const length = this.length;
    this.update(tail);
    this.length = length;
    let out = '';
    for (const word of this.state) {
      for (let i = 0; i < 4; ++i) out += ((word >>> (8 * i)) & 0xff).toString(16).padStart(2, '0');
    }
    return out;
  }
}

// Calls visit with each row of a decoded picture in I420 order (Y, U, V),
// rows from the top; bottomUp: the planes list the rows bottom first.
export function forEachPictureRow(picture, bottomUp, visit) {
  const chromaWidth = (picture.width + 1) >> 1;
  const chromaRows = (picture.height + 1) >> 1;
  for (const [plane, width, rows] of [
    [picture.y, picture.width, picture.height],
    [picture.u, chromaWidth, chromaRows],
    [picture.v, chromaWidth, chromaRows],
  ]) {
    for (let k = 0; k < rows; ++k) {
      const r = bottomUp ? rows - 1 - k : k;
      visit(plane.data.subarray(r * plane.stride, r * plane.stride + width));
    }
  }
}

// MD5 of a decoded picture in I420 order, rows from the top.
export function pictureMd5(picture) {
  const md5 = new Md5();
  forEachPictureRow(picture, false, (row) => md5.update(row));
  return md5.hex();
}
