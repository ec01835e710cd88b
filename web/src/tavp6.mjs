// SPDX-License-Identifier: BSD-2-Clause
// tavp6 in JavaScript: loads the WebAssembly decoder (with SIMD kernels where
// the engine has WebAssembly SIMD, portable kernels otherwise) and reads FLV,
// AVI and IVF files. Runs in browsers (main thread and workers) and in Node
// 18 and later.
import { FlvReader, openStream, readAvi, readFlv, readIvf, readVideo } from './containers.mjs';

export {
  AudioFormat, AviReader, FlvReader, IvfReader, StreamReader, aacConfig, detectContainer, mpegAudioFrame,
  openStream, readAvi, readFlv, readIvf, readScriptData, readVideo,
} from './containers.mjs';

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
    // Node only: a name bundlers for the browser leave alone.
    const fsModule = 'node:fs/promises';
    const { readFile } = await import(/* webpackIgnore: true */ /* @vite-ignore */ fsModule);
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
    // Counts decode calls: a picture's planes are valid while it stands.
    this._generation = 0;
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

  /** Reads a whole FLV file: {width, height, frameRate, hasAlpha, frames, ...}. */
  readFlv(bytes) {
    return readFlv(bytes);
  }

  /** Reads a whole AVI file, as readFlv. */
  readAvi(bytes) {
    return readAvi(bytes);
  }

  /** Reads a whole IVF file, as readFlv. */
  readIvf(bytes) {
    return readIvf(bytes);
  }

  /** Reads a whole file of any of the three containers. */
  readVideo(bytes) {
    return readVideo(bytes);
  }

  /** An FLV reader that takes the file in chunks. */
  createFlvReader() {
    return new FlvReader();
  }

  /** A reader of any of the three containers that takes the file in chunks. */
  openStream() {
    return openStream();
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
    this._cpuMask = cpuMask;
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
    module._generation += 1;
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
    const generation = module._generation;
    const result = {
      status,
      width,
      height,
      y: planeView(heap, lumaFirst, stride, width, height),
      u: planeView(heap, uOrigin + chromaFirst, chromaStride, chromaWidth, chromaRows),
      v: planeView(heap, vOrigin + chromaFirst, chromaStride, chromaWidth, chromaRows),
      copy() {
        if (generation !== module._generation || this.y.data.buffer !== module._exports.memory.buffer) {
          throw new Error('tavp6: copy() of a picture whose planes are gone: the module has decoded since (copy before the next decode)');
        }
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

  /**
   * Decodes one frame into a WebCodecs VideoFrame (format I420; I420A when
   * frame is a packet {data, alpha} whose alpha frame decodes too), for
   * drawImage or other APIs. Returns {status, videoFrame}: videoFrame is null
   * unless status is OK, and the caller closes it. Throws where the engine
   * has no VideoFrame, and on a decoder created flipped.
   */
  decodeToVideoFrame(frame, extra, timestampMicroseconds = 0) {
    this._checkOpen();
    if (typeof VideoFrame !== 'function') throw new Error('tavp6: this engine has no VideoFrame (WebCodecs)');
    if (this._flipped) throw new Error('tavp6: a VideoFrame lists rows from the top: use a decoder that is not flipped');
    const packet = frame instanceof Uint8Array || frame instanceof ArrayBuffer || ArrayBuffer.isView(frame) ? { data: frame } : frame;
    let alpha = null;
    if (packet && packet.alpha !== undefined) {
      this._alphaDecoder ??= new Decoder(this._module, false, this._cpuMask);
      const picture = this._alphaDecoder.decode(packet.alpha, extra);
      if (picture.status === Status.OK) alpha = picture.copy();
    }
    const picture = this.decode(packet?.data, extra);
    if (picture.status !== Status.OK) return { status: picture.status, videoFrame: null };
    const { width, height } = picture;
    const timestamp = Math.round(timestampMicroseconds);
    const chromaWidth = (width + 1) >> 1;
    const chromaRows = (height + 1) >> 1;
    if (alpha && (alpha.width !== width || alpha.height !== height)) alpha = null;
    // I420 wants an even coded size: the odd last column and row come from
    // the picture's border (or are repeated), outside the visible part.
    const codedWidth = width + (width & 1);
    const codedHeight = height + (height & 1);
    const visibleRect = { x: 0, y: 0, width, height };
    if (!alpha) {
      // The three planes lie in module memory: one view over them, with offsets.
      const planes = [picture.y, picture.u, picture.v];
      const heap = picture.y.data;
      const starts = planes.map((p) => p.data.byteOffset);
      const first = Math.min(...starts);
      const last = Math.max(...planes.map((p, k) => starts[k] + p.stride * (k === 0 ? codedHeight : chromaRows)));
      const data = new Uint8Array(heap.buffer, first, Math.min(last, heap.buffer.byteLength) - first);
      const videoFrame = new VideoFrame(data, {
        format: 'I420', codedWidth, codedHeight, visibleRect, timestamp,
        layout: planes.map((p, k) => ({ offset: starts[k] - first, stride: p.stride })),
      });
      return { status: picture.status, videoFrame };
    }
    const lumaSize = codedWidth * codedHeight;
    const chromaSize = chromaWidth * chromaRows;
    const packed = new Uint8Array(2 * lumaSize + 2 * chromaSize);
    const owned = picture.copy();
    const packLuma = (plane, at) => {
      for (let r = 0; r < codedHeight; ++r) {
        const row = plane.data.subarray(Math.min(r, height - 1) * width, Math.min(r, height - 1) * width + width);
        packed.set(row, at + r * codedWidth);
        if (codedWidth > width) packed[at + r * codedWidth + width] = row[width - 1];
      }
    };
    packLuma(owned.y, 0);
    packed.set(owned.u.data, lumaSize);
    packed.set(owned.v.data, lumaSize + chromaSize);
    packLuma(alpha.y, lumaSize + 2 * chromaSize);
    const videoFrame = new VideoFrame(packed, { format: 'I420A', codedWidth, codedHeight, visibleRect, timestamp });
    return { status: picture.status, videoFrame };
  }

  /** Back to waiting for a keyframe; the buffers are handed back. */
  reset() {
    this._checkOpen();
    this._alphaDecoder?.reset();
    return this._module.call('TaVP6Decoder_reset', this._handle);
  }

  /** Releases the decoder and its memory; later calls other than free throw. */
  free() {
    if (this._handle === 0) return;
    const module = this._module;
    this._alphaDecoder?.free();
    this._alphaDecoder = null;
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
