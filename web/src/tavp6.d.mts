// SPDX-License-Identifier: BSD-2-Clause
// Types of tavp6.mjs, the VP6 decoder in WebAssembly.

/** Statuses of decode, the library's own. */
export declare const Status: Readonly<{
  /** a frame was decoded */
  OK: 0;
  /** an inter frame was skipped while the decoder waits for a keyframe */
  SKIPPED: 1;
  ERROR_NULL_HANDLE: -1;
  /** the coded picture size is invalid or too large */
  ERROR_SIZE: -2;
  ERROR_ARGUMENT: -3;
  /** the frame header was rejected */
  ERROR_HEADER: -4;
  /** memory ran out */
  ERROR_MEMORY: -5;
}>;

/** Bits of cpuMask: which kernel forms a decoder may use. */
export declare const CpuFeature: Readonly<{ MMX: number; SSE: number; SSE2: number; ALL: -1; PORTABLE: 0 }>;

/** One plane: row r occupies data[r * stride] to data[r * stride + width - 1]. */
export interface Plane {
  data: Uint8Array;
  stride: number;
}

export interface Picture {
  /** a Status value (or a negative error) */
  status: number;
  /** displayed size; 0 unless status is OK or SKIPPED */
  width: number;
  height: number;
  /**
   * Planes of the displayed picture, null unless status is OK. Chroma planes
   * are (width + 1) >> 1 by (height + 1) >> 1. The data starts at the
   * displayed top-left; a decoder created flipped lists the rows bottom first.
   * They are views into module memory, valid until the next call of any
   * decoder of the module.
   */
  y: Plane | null;
  u: Plane | null;
  v: Plane | null;
  /** The same picture in planes of its own (stride = plane width). */
  copy(): Picture;
}

export interface DecoderOptions {
  /** store pictures bottom-up (default false) */
  flipped?: boolean;
  /** kernel forms allowed: -1 all (default), 0 portable only, or CpuFeature bits */
  cpuMask?: number;
}

export interface Decoder {
  /**
   * Decodes one compressed frame; extra is the stream's extra byte (its crop),
   * as a number 0..255 or the first byte of a Uint8Array. Bad data gives a
   * negative status; wrong argument types throw.
   */
  decode(frame: Uint8Array, extra?: number | Uint8Array): Picture;
  /** Back to waiting for a keyframe. */
  reset(): number;
  /** Releases the decoder and its memory. */
  free(): void;
}

export interface FlvFrame {
  /** milliseconds */
  timestamp: number;
  /** the frame's own header says keyframe */
  keyframe: boolean;
  /** the compressed VP6 frame */
  data: Uint8Array;
  /** the tag's adjustment byte (the stream extra data), when the tag has one */
  extra: number | undefined;
  /** codec 5: the alpha frame (a VP6 frame whose luma is the alpha) */
  alpha: Uint8Array | undefined;
}

export interface FlvStream {
  /** displayed size of the first keyframe (0 when there is none) */
  width: number;
  height: number;
  /** frames per second: the metadata, else from the timestamps, else 30 */
  frameRate: number;
  /** codec 5: every frame carries an alpha frame */
  hasAlpha: boolean;
  frames: FlvFrame[];
}

/** Reads an FLV file in chunks as they arrive; throws Error on a file that is not VP6 in FLV. */
export declare class FlvReader {
  width: number;
  height: number;
  frameRate: number;
  hasAlpha: boolean;
  /** video frames so far */
  frameCount: number;
  /** the frames completed by this chunk (they own their bytes) */
  push(chunk: Uint8Array): FlvFrame[];
  /** the frame of a last tag cut short by the end of the file, if any */
  end(): FlvFrame[];
}

/** Reads a whole FLV file; the frames are views into bytes. */
export declare function readFlv(bytes: Uint8Array | ArrayBuffer): FlvStream;

/** Whether the engine has WebAssembly SIMD. */
export declare function simdSupported(): boolean;

export interface TaVP6 {
  /** the library's version number (515) */
  readonly version: number;
  /** whether the SIMD build is loaded */
  readonly simd: boolean;
  /** bytes of module memory */
  readonly memoryBytes: number;
  readonly Status: typeof Status;
  readonly CpuFeature: typeof CpuFeature;
  createDecoder(options?: DecoderOptions): Decoder;
  readFlv(bytes: Uint8Array | ArrayBuffer): FlvStream;
  createFlvReader(): FlvReader;
}

export interface LoadOptions {
  /** true, false or 'auto' (default: SIMD where the engine has it) */
  simd?: boolean | 'auto';
  /** where the .wasm is; default beside tavp6.mjs */
  wasmUrl?: string | URL;
  /** the .wasm bytes or a compiled module, instead of loading it */
  wasmBinary?: ArrayBuffer | Uint8Array | WebAssembly.Module;
}

export declare function loadTaVP6(options?: LoadOptions): Promise<TaVP6>;
