// SPDX-License-Identifier: BSD-2-Clause
// The module in Node: conformance pictures under both builds, bad input,
// memory, and the FLV readers.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { loadTaVP6, readFlv, Status, CpuFeature } from '../dist/tavp6.mjs';
import { conformanceStreams, damagedFrames, dist, frameLines, random } from './helpers.mjs';

const streams = conformanceStreams();
const builds = [
  ['SIMD', await loadTaVP6({ simd: true })],
  ['without SIMD', await loadTaVP6({ simd: false })],
];

test('every conformance stream gives its expected lines, in both builds, both storages and kernel forms', () => {
  const cases = [
    ['SIMD', builds[0][1], { cpuMask: CpuFeature.ALL }],
    ['SIMD', builds[0][1], { cpuMask: CpuFeature.ALL, flipped: true }],
    ['SIMD', builds[0][1], { cpuMask: CpuFeature.PORTABLE }],
    ['SIMD', builds[0][1], { cpuMask: CpuFeature.MMX | CpuFeature.SSE }],
    ['without SIMD', builds[1][1], {}],
    ['without SIMD', builds[1][1], { flipped: true }],
  ];
  for (const [name, vp6, options] of cases) {
    for (const stream of streams) {
      const lines = frameLines(vp6, readFlv(stream.bytes).frames, options);
      assert.deepEqual(lines, stream.expected, `${stream.name}, ${name} ${JSON.stringify(options)}`);
    }
  }
});

test('the module says what it is, and loads from given bytes, a compiled module or a URL', async () => {
  for (const [, vp6] of builds) assert.equal(vp6.version, 515);
  const wasm = new URL('tavp6-nosimd.wasm', dist);
  const bytes = readFileSync(wasm);
  for (const options of [{ wasmBinary: bytes }, { wasmBinary: await WebAssembly.compile(bytes) }, { wasmUrl: wasm.href }]) {
    const vp6 = await loadTaVP6({ simd: false, ...options });
    const stream = streams.find((s) => s.name === 'k9002');
    assert.deepEqual(frameLines(vp6, readFlv(stream.bytes).frames), stream.expected);
  }
  await assert.rejects(loadTaVP6({ wasmUrl: new URL('missing.wasm', dist).href }), /ENOENT/);
  assert.equal(builds[0][1].simd, true);
  assert.equal(builds[1][1].simd, false);
  assert.equal(Status.OK, 0);
  assert.equal(Status.SKIPPED, 1);
  assert.equal(Status.ERROR_HEADER, -4);
});

test('planes: views at the displayed top-left, valid until the next call; copy owns its planes', () => {
  const vp6 = builds[0][1];
  const stream = streams.find((s) => s.name === 'i9100');
  const frames = readFlv(stream.bytes).frames;
  const decoder = vp6.createDecoder();
  const first = decoder.decode(frames[0].data, frames[0].extra);
  assert.equal(first.status, Status.OK);
  const owned = first.copy();
  assert.equal(owned.y.stride, first.width);
  assert.equal(owned.u.data.length, ((first.width + 1) >> 1) * ((first.height + 1) >> 1));
  assert.equal(first.y.data.length, (first.height - 1) * first.y.stride + first.width);
  for (let r = 0; r < first.height; r += 7) {
    assert.deepEqual(owned.y.data.subarray(r * first.width, (r + 1) * first.width),
      first.y.data.subarray(r * first.y.stride, r * first.y.stride + first.width));
  }
  const before = owned.y.data.slice();
  for (const frame of frames.slice(1)) decoder.decode(frame.data, frame.extra);
  decoder.free();
  assert.deepEqual(owned.y.data, before);
});

test('statuses: inter frame first, skipped after a reset, header rejected', () => {
  const vp6 = builds[0][1];
  const frames = readFlv(streams.find((s) => s.name === 'i9100').bytes).frames;
  const decoder = vp6.createDecoder();
  const inter = frames.find((f) => !f.keyframe);
  assert.equal(decoder.decode(inter.data, inter.extra).status, Status.ERROR_HEADER);
  assert.equal(decoder.decode(frames[0].data, frames[0].extra).status, Status.OK);
  assert.equal(decoder.reset(), 0);
  const skipped = decoder.decode(inter.data, inter.extra);
  assert.equal(skipped.status, Status.SKIPPED);
  assert.ok(skipped.width > 0 && skipped.y === null);
  const failed = decoder.decode(new Uint8Array(0));
  assert.ok(failed.status < 0);
  assert.equal(failed.y, null);
  decoder.free();
});

test('wrong arguments throw Errors and leave the decoder usable; a freed decoder refuses work', () => {
  const vp6 = builds[0][1];
  const frames = readFlv(streams.find((s) => s.name === 'k9000').bytes).frames;
  const decoder = vp6.createDecoder();
  assert.throws(() => decoder.decode('frame'), TypeError);
  assert.throws(() => decoder.decode(frames[0].data, 256), RangeError);
  assert.throws(() => decoder.decode(frames[0].data, 'x'), TypeError);
  assert.equal(decoder.decode(frames[0].data, frames[0].extra).status, Status.OK);
  decoder.free();
  decoder.free();
  assert.throws(() => decoder.decode(frames[0].data), /freed/);
  assert.throws(() => decoder.reset(), /freed/);
});

test('damaged streams never trap, and every module keeps decoding the next good stream', () => {
  const allowed = new Set([Status.OK, Status.SKIPPED, Status.ERROR_SIZE, Status.ERROR_HEADER, Status.ERROR_MEMORY]);
  for (const [name, vp6] of builds) {
    const decoder = vp6.createDecoder();
    let seed = 1;
    for (const stream of streams) {
      const frames = readFlv(stream.bytes).frames;
      for (let round = 0; round < 3; ++round) {
        for (const frame of damagedFrames(frames, seed++)) {
          const picture = decoder.decode(frame.data, frame.extra);
          assert.ok(allowed.has(picture.status), `${name}: status ${picture.status}`);
          if (picture.status === Status.OK) assert.ok(picture.y.data.length > 0);
        }
      }
      decoder.reset();
    }
    const next = random(99);
    for (let k = 0; k < 2000; ++k) {
      const bytes = new Uint8Array(next(64));
      for (let i = 0; i < bytes.length; ++i) bytes[i] = next(256);
      if (bytes.length > 0 && k % 2 === 1) {
        bytes[0] |= 0x80; // inter frames
      } else if (bytes.length > 0) {
        // Keyframes of at most 15 x 15 macroblocks, wherever the size bytes are.
        bytes[0] &= 0x7f;
        for (let i = 2; i < Math.min(bytes.length, 8); ++i) bytes[i] &= 0x0f;
      }
      assert.ok(allowed.has(decoder.decode(bytes, next(256)).status));
    }
    decoder.free();
    const good = streams.find((s) => s.name === 'h9205');
    assert.deepEqual(frameLines(vp6, readFlv(good.bytes).frames), good.expected, name);
  }
});

// A keyframe of the largest size the header can state (255 x 255
// macroblocks), its partition all zeros.
function largestKeyframe(rows, columns) {
  return new Uint8Array([0x00, 0x30, 0x00, 0x02, rows, columns, rows, columns, 0, 0, 0, 0]);
}

test('memory grows for the largest picture and a size of zero is refused', () => {
  for (const [, vp6] of builds) {
    const decoder = vp6.createDecoder();
    const picture = decoder.decode(largestKeyframe(255, 255));
    assert.equal(picture.status, Status.OK);
    assert.equal(picture.width, 4080);
    assert.equal(picture.height, 4080);
    // A partition of zeros codes no coefficient: mid-grey.
    assert.equal(picture.y.data[4079 * picture.y.stride + 4079], 128);
    assert.ok(vp6.memoryBytes > 3 * 4080 * 4080 * 1.5);
    assert.equal(decoder.decode(largestKeyframe(0, 10)).status, Status.ERROR_SIZE);
    decoder.free();
  }
});

test('freed decoders give their memory back: 1000 created and freed do not grow memory', () => {
  const vp6 = builds[1][1];
  const frames = readFlv(streams.find((s) => s.name === 'i9103').bytes).frames;
  const cycle = (count) => {
    for (let k = 0; k < count; ++k) {
      const decoder = vp6.createDecoder();
      if (k % 10 === 0) for (const frame of frames.slice(0, 3)) decoder.decode(frame.data, frame.extra);
      decoder.free();
    }
  };
  cycle(20);
  const before = vp6.memoryBytes;
  cycle(1000);
  assert.equal(vp6.memoryBytes, before);
});

function frameSummary(frames) {
  return frames.map((f) => ({ timestamp: f.timestamp, keyframe: f.keyframe, extra: f.extra,
    data: Buffer.from(f.data).toString('hex'), alpha: f.alpha && Buffer.from(f.alpha).toString('hex') }));
}

test('the incremental FLV reader gives the same frames and facts for any chunking, also of a cut file', () => {
  const next = random(7);
  for (const stream of streams) {
    for (const bytes of [stream.bytes, stream.bytes.subarray(0, stream.bytes.length - 5 - next(200))]) {
      const whole = readFlv(bytes);
      for (const chunking of ['1', '7', '4096', 'random']) {
        const reader = builds[0][1].createFlvReader();
        const frames = [];
        for (let at = 0; at < bytes.length;) {
          const size = chunking === 'random' ? 1 + next(3000) : Number(chunking);
          frames.push(...reader.push(bytes.subarray(at, at + size)));
          at += size;
        }
        frames.push(...reader.end());
        const label = `${stream.name}, ${bytes.length} bytes, chunks of ${chunking}`;
        assert.deepEqual(frameSummary(frames), frameSummary(whole.frames), label);
        assert.deepEqual([reader.width, reader.height, reader.frameRate, reader.hasAlpha],
          [whole.width, whole.height, whole.frameRate, whole.hasAlpha], label);
      }
    }
  }
});

test('damaged FLV files give frames or an FLV error, the same whole and in chunks', () => {
  const next = random(11);
  const outcome = (read) => {
    try {
      const stream = read();
      return { frames: frameSummary(stream.frames), facts: [stream.width, stream.height, stream.frameRate, stream.hasAlpha] };
    } catch (error) {
      assert.match(error.message, /^FLV: /);
      return { error: error.message };
    }
  };
  for (const stream of streams) {
    for (let round = 0; round < 4; ++round) {
      const bytes = stream.bytes.slice();
      for (let k = 0; k < 1 + next(6); ++k) bytes[next(bytes.length)] = next(256);
      const whole = outcome(() => readFlv(bytes));
      const chunked = outcome(() => {
        const reader = builds[0][1].createFlvReader();
        const frames = [];
        for (let at = 0; at < bytes.length; at += 97) frames.push(...reader.push(bytes.subarray(at, at + 97)));
        frames.push(...reader.end());
        return { ...reader, frames };
      });
      assert.deepEqual(chunked, whole, stream.name);
    }
  }
});

test('FLV: facts of a stream, and files that are not VP6 in FLV', () => {
  const whole = readFlv(streams.find((s) => s.name === 'k9000').bytes);
  assert.ok(whole.width > 0 && whole.height > 0 && whole.frameRate > 0);
  assert.equal(whole.hasAlpha, false);
  assert.equal(whole.frames[0].keyframe, true);
  assert.throws(() => readFlv(new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])), /not an FLV file/);
  assert.throws(() => readFlv(new Uint8Array([0x46, 0x4c, 0x56])), /not an FLV file/);
  // A header and one video tag of codec 2.
  const other = new Uint8Array([0x46, 0x4c, 0x56, 1, 1, 0, 0, 0, 9, 0, 0, 0, 0,
    9, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 0, 0, 0, 13]);
  assert.throws(() => readFlv(other), /codec id is 2/);
  assert.throws(() => readFlv(other.subarray(0, 13)), /no VP6 video stream/);
  const reader = builds[0][1].createFlvReader();
  assert.throws(() => reader.push(other), /codec id is 2/);
  assert.throws(() => reader.push(new Uint8Array(4)), /codec id is 2/);
  assert.throws(() => reader.end(), /codec id is 2/);
});
