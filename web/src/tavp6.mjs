// SPDX-License-Identifier: BSD-2-Clause
// tavp6 in JavaScript: loads the WebAssembly decoder (with SIMD kernels where
// the engine has WebAssembly SIMD, portable kernels otherwise) and reads FLV
// files. Runs in browsers (main thread and workers) and in Node 18 and later.

/** Statuses of decode (the library's). */
export const Status = Object.freeze({
  OK: 0,
  SKIPPED: 1,
  ERROR_NULL_HANDLE: -1,
  ERROR_SIZE: -2,
  ERROR_ARGUMENT: -3,
  ERROR_HEADER: -4,
  ERROR_MEMORY: -5,
});

/** Bits of the cpuMask of createDecoder. */
export const CpuFeature = Object.freeze({
  MMX: 1 << 23,
  SSE: 1 << 25,
  SSE2: 1 << 26,
  ALL: -1,
  PORTABLE: 0,
});

// The smallest module with a 128-bit SIMD instruction: it validates exactly
// where the engine has WebAssembly SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15,
  253, 98, 11,
]);

export function simdSupported() {
  return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
}

async function fetchBytes(url) {
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    return readFile(url);
  }
  const response = await fetch(url);
  if (!response.ok) throw new Error(`cannot load ${url}: HTTP ${response.status}`);
  return response.arrayBuffer();
}

// PictureInfo: ten 32-bit words on a 32-bit target.
const INFO_WORDS = 10;
const INFO_BYTES = INFO_WORDS * 4;
// Rows from the buffer start to the chroma planes' top border, counted in
// luma rows: the plane origins are placed for an unshifted 16-row border.
const LUMA_BORDER_ROWS = 16;

/**
 * Loads and instantiates the module.
 * options.simd: true, false or 'auto' (default: SIMD where the engine has it).
 * options.wasmUrl: where the .wasm is (default: beside this module).
 * options.wasmBinary: the .wasm bytes, or a compiled WebAssembly.Module.
 */
export async function loadTaVP6(options = {}) {
  const simd = options.simd === undefined || options.simd === 'auto' ? simdSupported() : !!options.simd;
  let source = options.wasmBinary;
  if (source === undefined) {
    const url = options.wasmUrl !== undefined
      ? new URL(options.wasmUrl, typeof location === 'object' ? location.href : import.meta.url)
      : new URL(simd ? './tavp6.wasm' : './tavp6-nosimd.wasm', import.meta.url);
    source = await fetchBytes(url);
  }
  const imports = { env: { emscripten_notify_memory_growth() {} } };
  const instance = source instanceof WebAssembly.Module
    ? await WebAssembly.instantiate(source, imports)
    : (await WebAssembly.instantiate(source, imports)).instance;
  return new TaVP6(instance, simd);
}

class TaVP6 {
  constructor(instance, simd) {
    this._exports = instance.exports;
    this._exports._initialize();
    this._heap = new Uint8Array(this._exports.memory.buffer);
    /** The library's version number. */
    this.version = this._exports.TaVP6Decoder_getVersion();
    /** Whether the SIMD build is loaded. */
    this.simd = simd;
    this.Status = Status;
    this.CpuFeature = CpuFeature;
  }

  /** Bytes of module memory (it grows, and never shrinks). */
  get memoryBytes() {
    return this._exports.memory.buffer.byteLength;
  }

  // The current view of memory: growing it replaces the buffer.
  heap() {
    if (this._heap.buffer !== this._exports.memory.buffer) this._heap = new Uint8Array(this._exports.memory.buffer);
    return this._heap;
  }

  // Runs an exported function; a trap becomes an Error and the stack pointer
  // is put back so the module stays usable.
  call(name, ...args) {
    const stack = this._exports.stackSave();
    try {
      return this._exports[name](...args);
    } catch (error) {
      this._exports.stackRestore(stack);
      throw new Error(`tavp6: ${name} failed: ${error && error.message}`);
    }
  }

  /**
   * A new decoder. flipped stores pictures bottom-up (the planes then list
   * the rows bottom first); cpuMask limits the kernel forms (-1 all, 0 portable).
   */
  createDecoder({ flipped = false, cpuMask = -1 } = {}) {
    return new Decoder(this, !!flipped, cpuMask | 0);
  }

  /** Reads a whole FLV file: {width, height, frameRate, hasAlpha, frames}. */
  readFlv(bytes) {
    return readFlv(bytes);
  }

  /** An FLV reader that takes the file in chunks. */
  createFlvReader() {
    return new FlvReader();
  }
}

function planeView(heap, offset, stride, width, rows) {
  const length = rows > 0 && width > 0 ? (rows - 1) * stride + width : 0;
  return { data: heap.subarray(offset, offset + length), stride };
}

function packedPlane(plane, width, rows) {
  const data = new Uint8Array(width * rows);
  for (let r = 0; r < rows; ++r) data.set(plane.data.subarray(r * plane.stride, r * plane.stride + width), r * width);
  return { data, stride: width };
}

class Decoder {
  constructor(module, flipped, cpuMask) {
    this._module = module;
    this._flipped = flipped;
    // The PictureInfo, then one byte of extra data.
    this._info = module.call('malloc', INFO_BYTES + 4);
    if (this._info === 0) throw new Error('tavp6: out of memory');
    this._handle = module.call('TaVP6Decoder_create_ex', flipped ? 1 : 0, cpuMask);
    if (this._handle === 0) {
      module.call('free', this._info);
      throw new Error('tavp6: out of memory');
    }
    this._input = 0;
    this._inputCapacity = 0;
  }

  _checkOpen() {
    if (this._handle === 0) throw new Error('tavp6: the decoder was freed');
  }

  /**
   * Decodes one compressed frame. extra is the stream's extra byte (a number
   * 0..255, or a Uint8Array whose first byte is used), or undefined.
   * Returns {status, width, height, y, u, v, copy()}; the planes are views
   * into module memory, valid until the next call on any decoder.
   */
  decode(frame, extra) {
    this._checkOpen();
    if (!ArrayBuffer.isView(frame) && !(frame instanceof ArrayBuffer)) {
      throw new TypeError('tavp6: decode takes the frame as a Uint8Array');
    }
    const bytes = frame instanceof Uint8Array ? frame
      : ArrayBuffer.isView(frame) ? new Uint8Array(frame.buffer, frame.byteOffset, frame.byteLength)
        : new Uint8Array(frame);
    let extraByte = -1;
    if (typeof extra === 'number') {
      if (!Number.isInteger(extra) || extra < 0 || extra > 255) throw new RangeError('tavp6: the extra byte must be 0..255');
      extraByte = extra;
    } else if (extra instanceof Uint8Array) {
      if (extra.length > 0) extraByte = extra[0];
    } else if (extra !== undefined && extra !== null) {
      throw new TypeError('tavp6: the extra data is a byte or a Uint8Array');
    }
    const module = this._module;
    if (bytes.length > this._inputCapacity) {
      const capacity = Math.max(bytes.length, 2 * this._inputCapacity, 4096);
      const input = module.call('malloc', capacity);
      if (input === 0) return emptyResult(Status.ERROR_MEMORY);
      module.call('free', this._input);
      this._input = input;
      this._inputCapacity = capacity;
    }
    let heap = module.heap();
    heap.set(bytes, this._input);
    const extraAt = this._info + INFO_BYTES;
    if (extraByte >= 0) heap[extraAt] = extraByte;
    const status = module.call('TaVP6Decoder_decode', this._handle, this._info, this._input, bytes.length,
      extraByte >= 0 ? extraAt : 0, extraByte >= 0 ? 1 : 0);
    if (status !== Status.OK) {
      const words = new Int32Array(module.heap().buffer, this._info, INFO_WORDS);
      const result = emptyResult(status);
      if (status === Status.SKIPPED) {
        result.width = words[6];
        result.height = words[7];
      }
      return result;
    }
    heap = module.heap();
    const words = new Int32Array(heap.buffer, this._info, INFO_WORDS);
    const base = words[0] >>> 0;
    const stride = words[2];
    const paddedHeight = words[3];
    const borderX = words[4];
    const borderY = words[5];
    const width = words[6];
    const height = words[7];
    const chromaStride = stride >> 1;
    const chromaWidth = (width + 1) >> 1;
    const chromaRows = (height + 1) >> 1;
    // Memory holds Y, then V, then U.
    const vOrigin = base + paddedHeight * stride + ((LUMA_BORDER_ROWS / 2) * stride >> 1) + (borderX >> 1);
    const uOrigin = vOrigin + ((paddedHeight >> 1) * stride >> 1);
    const lumaFirst = base + borderY * stride + borderX;
    let chromaFirst = 0;
    if (this._flipped) {
      // Bottom-up: the displayed chroma rows are the highest ones of the
      // coded area, whose height is the displayed one plus the extra rows
      // below the border.
      const codedRows = height + (borderY - LUMA_BORDER_ROWS);
      chromaFirst = ((codedRows >> 1) - chromaRows) * chromaStride;
    }
    const result = {
      status,
      width,
      height,
      y: planeView(heap, lumaFirst, stride, width, height),
      u: planeView(heap, uOrigin + chromaFirst, chromaStride, chromaWidth, chromaRows),
      v: planeView(heap, vOrigin + chromaFirst, chromaStride, chromaWidth, chromaRows),
      copy() {
        return {
          status, width, height,
          y: packedPlane(this.y, width, height),
          u: packedPlane(this.u, chromaWidth, chromaRows),
          v: packedPlane(this.v, chromaWidth, chromaRows),
          copy() { return this; },
        };
      },
    };
    return result;
  }

  /** Back to waiting for a keyframe; the buffers are handed back. */
  reset() {
    this._checkOpen();
    return this._module.call('TaVP6Decoder_reset', this._handle);
  }

  /** Releases the decoder and its memory; later calls other than free throw. */
  free() {
    if (this._handle === 0) return;
    const module = this._module;
    module.call('TaVP6Decoder_free', this._handle);
    module.call('free', this._input);
    module.call('free', this._info);
    this._handle = 0;
    this._input = 0;
    this._inputCapacity = 0;
    this._info = 0;
  }
}

function emptyResult(status) {
  return { status, width: 0, height: 0, y: null, u: null, v: null, copy() { return this; } };
}

// ------------------------------------------------------------------ FLV

const TAG_HEADER = 11;
const TAG_SCRIPT = 18;
const TAG_VIDEO = 9;
const CODEC_VP6 = 4;
const CODEC_VP6_ALPHA = 5;
const FRAME_RATE_KEY = [0, 9, ...Array.from('framerate', (c) => c.charCodeAt(0))];

function be24(b, i) {
  return (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
}

function be32(b, i) {
  return ((b[i] << 24) >>> 0) + ((b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]);
}

// The "framerate" number of an onMetaData script tag, or 0.
function metadataFrameRate(data) {
  const key = FRAME_RATE_KEY;
  for (let i = 0; i + key.length + 9 <= data.length; ++i) {
    let match = data[i + key.length] === 0;
    for (let k = 0; match && k < key.length; ++k) match = data[i + k] === key[k];
    if (!match) continue;
    const view = new DataView(data.buffer, data.byteOffset + i + key.length + 1, 8);
    return view.getFloat64(0, false);
  }
  return 0;
}

// Displayed size of a keyframe from its first bytes and the crop byte, or null.
function keyframeSize(frame, extra) {
  if (frame.length < 2 || (frame[0] & 0x80) !== 0) return null;
  const profile = (frame[1] >> 1) & 3;
  const hasOffset = (frame[0] & 1) !== 0 || profile === 0;
  const at = 2 + (hasOffset ? 2 : 0);
  if (frame.length < at + 2) return null;
  const cropX = extra === undefined ? 0 : extra >> 4;
  const cropY = extra === undefined ? 0 : extra & 15;
  return { width: 16 * frame[at + 1] - cropX, height: 16 * frame[at] - cropY };
}

/**
 * The incremental FLV reader: push(chunk) returns the video frames completed
 * by that chunk, end() those of a tag cut short by the end of the file.
 * width, height (the first keyframe's displayed size, 0 until known),
 * frameRate (the file's metadata, else estimated from the timestamps, 30
 * when nothing tells), hasAlpha (codec 5).
 */
export class FlvReader {
  constructor() {
    this.width = 0;
    this.height = 0;
    this.frameRate = 30;
    this.hasAlpha = false;
    this.frameCount = 0;
    this._metadataRate = 0;
    this._firstTimestamp = 0;
    this._lastTimestamp = 0;
    this._codec = -1;
    this._pending = new Uint8Array(0);
    this._pendingLength = 0;
    this._position = -1; // where the next tag starts in _pending; -1 before the header
    this._ended = false;
    this._borrowed = false;
    this._error = null;
  }

  _append(chunk) {
    const needed = this._pendingLength + chunk.length;
    if (needed > this._pending.length) {
      const grown = new Uint8Array(Math.max(needed, 2 * this._pending.length, 65536));
      grown.set(this._pending.subarray(0, this._pendingLength));
      this._pending = grown;
    }
    this._pending.set(chunk, this._pendingLength);
    this._pendingLength = needed;
  }

  _drop(count) {
    if (this._borrowed || count === 0) return;
    this._pending.copyWithin(0, count, this._pendingLength);
    this._pendingLength -= count;
  }

  /** Takes the next bytes of the file; returns the frames they complete. */
  push(chunk) {
    if (this._ended) throw new Error('FLV: push after end');
    if (!(chunk instanceof Uint8Array)) throw new TypeError('FLV: chunks are Uint8Arrays');
    this._append(chunk);
    return this._parseOrFail(false);
  }

  /** Ends the file; returns the frame of a last tag cut short, if any. */
  end() {
    if (this._ended) return [];
    const frames = this._parseOrFail(true);
    this._ended = true;
    if (this._codec < 0) throw new Error('FLV: no VP6 video stream');
    return frames;
  }

  // A file found to be unreadable stays so: later calls throw the same error.
  _parseOrFail(atEnd) {
    if (this._error) throw this._error;
    try {
      return this._parse(atEnd, true);
    } catch (error) {
      this._error = error;
      throw error;
    }
  }

  // Reads complete tags (and at the end a cut one). copy: frames own their bytes.
  _parse(atEnd, copy) {
    const frames = [];
    const b = this._pending;
    let position;
    if (this._position < 0) {
      const head = b.subarray(0, Math.min(this._pendingLength, 9));
      if (!isFlvStart(head) || (head.length < 9 && atEnd)) throw new Error('FLV: not an FLV file');
      if (head.length < 9) return frames;
      this._skip = be32(b, 5) + 4;
      this._position = 0;
    }
    // Bytes still to skip before the next tag (the header, a previous-tag size).
    const skip = Math.min(this._skip, this._pendingLength);
    position = skip;
    this._skip -= skip;
    while (this._skip === 0 && position + TAG_HEADER <= this._pendingLength) {
      const size = be24(b, position + 1);
      const end = position + TAG_HEADER + size;
      if (end > this._pendingLength && !atEnd) break;
      const available = Math.min(end, this._pendingLength) - position - TAG_HEADER;
      const type = b[position] & 0x1f;
      const timestamp = be24(b, position + 4) + b[position + 7] * 0x1000000;
      const data = b.subarray(position + TAG_HEADER, position + TAG_HEADER + available);
      if (type === TAG_SCRIPT && this._metadataRate === 0) {
        const rate = metadataFrameRate(data);
        if (rate > 0 && rate <= 1000000) {
          this._metadataRate = rate;
          this.frameRate = rate;
        }
      } else if (type === TAG_VIDEO) {
        frames.push(this._videoFrame(data, timestamp, copy));
      }
      const next = end + 4;
      if (next > this._pendingLength) {
        this._skip = next - this._pendingLength;
        position = this._pendingLength;
      } else {
        position = next;
      }
    }
    this._drop(position);
    return frames;
  }

  _videoFrame(data, timestamp, copy) {
    if (copy) data = data.slice();
    const frame = { timestamp, keyframe: false, data: data.subarray(0, 0), extra: undefined, alpha: undefined };
    if (data.length > 0) {
      const codec = data[0] & 0x0f;
      if (codec !== CODEC_VP6 && codec !== CODEC_VP6_ALPHA) {
        throw new Error(`FLV: no VP6 video stream (the video codec id is ${codec})`);
      }
      if (this._codec >= 0 && codec !== this._codec) throw new Error('FLV: the video codec changes within the file');
      this._codec = codec;
      this.hasAlpha = codec === CODEC_VP6_ALPHA;
      // The codec byte, then the adjustment byte (the stream extra data).
      let record = data.subarray(data.length >= 2 ? 2 : 1);
      if (data.length >= 2) frame.extra = data[1];
      if (this.hasAlpha) {
        // A 24-bit size of the colour frame, the colour frame, the alpha frame.
        const payload = record.length >= 3 ? record.length - 3 : 0;
        const colourSize = record.length >= 3 ? be24(record, 0) : 0;
        record = record.subarray(record.length >= 3 ? 3 : record.length);
        const size = Math.min(colourSize, payload);
        frame.alpha = record.subarray(size);
        record = record.subarray(0, size);
      }
      frame.data = record;
      frame.keyframe = record.length > 0 && (record[0] & 0x80) === 0;
      if (frame.keyframe && this.width === 0) {
        const size = keyframeSize(record, frame.extra);
        if (size) {
          this.width = size.width;
          this.height = size.height;
        }
      }
    }
    if (this.frameCount === 0) this._firstTimestamp = timestamp;
    this._lastTimestamp = timestamp;
    this.frameCount += 1;
    if (this._metadataRate === 0 && this.frameCount >= 2 && this._lastTimestamp > this._firstTimestamp) {
      this.frameRate = (1000 * (this.frameCount - 1)) / (this._lastTimestamp - this._firstTimestamp);
    }
    return frame;
  }
}

function isFlvStart(b) {
  return b[0] === 0x46 && (b.length < 2 || b[1] === 0x4c) && (b.length < 3 || b[2] === 0x56);
}

/** Reads a whole FLV file: {width, height, frameRate, hasAlpha, frames}. */
export function readFlv(bytes) {
  if (bytes instanceof ArrayBuffer) bytes = new Uint8Array(bytes);
  if (!(bytes instanceof Uint8Array)) throw new TypeError('FLV: readFlv takes a Uint8Array');
  const reader = new FlvReader();
  // The frames are views into bytes, which stay untouched.
  reader._borrowed = true;
  reader._pending = bytes;
  reader._pendingLength = bytes.length;
  const frames = reader._parse(true, false);
  reader._ended = true;
  if (reader._codec < 0) throw new Error('FLV: no VP6 video stream');
  return { width: reader.width, height: reader.height, frameRate: reader.frameRate, hasAlpha: reader.hasAlpha, frames };
}
