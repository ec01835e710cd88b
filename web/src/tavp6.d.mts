// SPDX-License-Identifier: BSD-2-Clause
// Types of tavp6.mjs, the VP6 decoder in WebAssembly and the container
// readers. They need no DOM types: a Node project compiles them with the
// ES library alone (the WebAssembly, URL and VideoFrame types are used where
// the project has them).

type Global = typeof globalThis;
/** WebAssembly.Module where the project's types have it. */
type WasmModule = Global extends { WebAssembly: { Module: { prototype: infer M } } } ? M : never;
/** URL where the project's types have it. */
type UrlType = Global extends { URL: { prototype: infer U } } ? U : never;
/** WebCodecs' VideoFrame where the project's types have it. */
type VideoFrameType = Global extends { VideoFrame: { prototype: infer F } } ? F : unknown;

/** Statuses of decode, the library's own. */
export declare const Status: Readonly<{
  /** a frame was decoded */
  OK: 0;
  /**
   * an inter frame was passed over: the decoder was reset and waits for a
   * keyframe (a fresh decoder given an inter frame says ERROR_HEADER instead)
   */
  SKIPPED: 1;
  ERROR_NULL_HANDLE: -1;
  /** the coded picture size is invalid or too large */
  ERROR_SIZE: -2;
  ERROR_ARGUMENT: -3;
  /** the frame header was rejected (also: an inter frame given to a fresh decoder) */
  ERROR_HEADER: -4;
  /** memory ran out */
  ERROR_MEMORY: -5;
}>;

/** One of the statuses. */
export type StatusValue = (typeof Status)[keyof typeof Status];

/** Bits of cpuMask: which kernel forms a decoder may use. */
export declare const CpuFeature: Readonly<{ MMX: number; SSE: number; SSE2: number; ALL: -1; PORTABLE: 0 }>;

/** One plane: row r occupies data[r * stride] to data[r * stride + width - 1]. */
export interface Plane {
  data: Uint8Array;
  stride: number;
}

export interface Picture {
  status: StatusValue;
  /** displayed size; 0 unless status is OK or SKIPPED */
  width: number;
  height: number;
  /**
   * Planes of the displayed picture, null unless status is OK. Chroma planes
   * are (width + 1) >> 1 by (height + 1) >> 1. The data starts at the
   * displayed top-left; a decoder created flipped lists the rows bottom first.
   * They are views into module memory, valid until the next decode call of
   * any decoder of the module.
   */
  y: Plane | null;
  u: Plane | null;
  v: Plane | null;
  /**
   * The same picture in planes of its own (stride = plane width). Throws an
   * Error once the module has decoded again (the views no longer hold this
   * picture, or their memory has moved).
   */
  copy(): Picture;
}

export interface DecoderOptions {
  /** store pictures bottom-up (default false) */
  flipped?: boolean;
  /** kernel forms allowed: -1 all (default), 0 portable only, or CpuFeature bits */
  cpuMask?: number;
}

/** A frame for decodeToVideoFrame: the colour frame and, for alpha, the alpha frame. */
export interface FrameWithAlpha {
  data: Uint8Array;
  alpha?: Uint8Array;
}

export interface Decoder {
  /**
   * Decodes one compressed frame; extra is the stream's extra byte (its crop),
   * as a number 0..255 or the first byte of a Uint8Array. Bad data gives a
   * negative status; wrong argument types throw. A fresh decoder given an
   * inter frame answers ERROR_HEADER; after reset() it answers SKIPPED until
   * a keyframe comes.
   */
  decode(frame: Uint8Array | ArrayBuffer | ArrayBufferView, extra?: number | Uint8Array): Picture;
  /**
   * Decodes into a WebCodecs VideoFrame (I420, or I420A when the frame has
   * an alpha frame), the visible rectangle the displayed size. videoFrame is
   * null unless status is OK; the caller closes it. Throws where the engine
   * has no VideoFrame, and on a flipped decoder.
   */
  decodeToVideoFrame(frame: Uint8Array | FrameWithAlpha, extra?: number | Uint8Array, timestampMicroseconds?: number):
    { status: StatusValue; videoFrame: VideoFrameType | null };
  /** Back to waiting for a keyframe (inter frames then give SKIPPED). */
  reset(): number;
  /** Releases the decoder and its memory. */
  free(): void;
}

// ------------------------------------------------------------ readers

export interface VideoPacket {
  type: 'video';
  /** the frame's number in the file (counted from where reading started) */
  index: number;
  /** milliseconds */
  timestamp: number;
  /** the frame's own header says keyframe */
  keyframe: boolean;
  /** the compressed VP6 frame */
  data: Uint8Array;
  /** the stream extra data (FLV: the tag's adjustment byte; AVI, IVF: from the declared size) */
  extra: number | undefined;
  /** with alpha: the alpha frame (a VP6 frame whose luma is the alpha) */
  alpha: Uint8Array | undefined;
  /** where its record starts in the file */
  position: number;
}

/** FlvFrame: a video packet, as readFlv and FlvReader give them. */
export type FlvFrame = VideoPacket;

export interface AudioPacket {
  type: 'audio';
  /** milliseconds */
  timestamp: number;
  /** the sound's bytes (FLV: after the tag's sound byte, and AAC's packet type) */
  data: Uint8Array;
  position: number;
  /** AAC: this packet is the AudioSpecificConfig */
  config: boolean;
}

export type Packet = VideoPacket | AudioPacket;

/** The sound of a file. */
export interface AudioTrack {
  /** the FLV sound format number (AVI's format tags map onto them) */
  format: number;
  codec: 'pcm' | 'adpcm' | 'mp3' | 'nellymoser' | 'alaw' | 'mulaw' | 'aac' | 'speex' | 'device' | 'unknown';
  /** for people: "MP3", "Nellymoser", "G.711 A-law"... */
  name: string;
  sampleRate: number;
  channels: number;
  bits: number;
}

/** Where decoding can start: a keyframe (with alpha, both frames keyframes). */
export interface SeekPoint {
  timestamp: number;
  position: number;
  /** the frame's number, -1 when the file's index does not say */
  index: number;
  /** from the file's index (FLV onMetaData keyframes, AVI idx1) */
  indexed?: boolean;
}

export interface VideoFacts {
  container: 'flv' | 'avi' | 'ivf';
  /** displayed size of the first keyframe (0 when there is none) */
  width: number;
  height: number;
  /** frames per second: the file's, else from the timestamps, else 30 */
  frameRate: number;
  /** every frame carries an alpha frame (FLV codec 5, fourcc VP6A) */
  hasAlpha: boolean;
  /** seconds as the file states it, 0 when it does not */
  duration: number;
  audio: AudioTrack | null;
  seekPoints: SeekPoint[];
}

export interface VideoFile extends VideoFacts {
  frames: VideoPacket[];
  audioPackets: AudioPacket[];
}

/** FlvStream: what readFlv gives. */
export type FlvStream = VideoFile;

/** A reader of one container in chunks; throws Error ("FLV: ...") on a file it cannot read. */
declare class ContainerReader {
  readonly container: 'flv' | 'avi' | 'ivf';
  width: number;
  height: number;
  frameRate: number;
  hasAlpha: boolean;
  /** video frames so far */
  frameCount: number;
  duration: number;
  audio: AudioTrack | null;
  seekPoints: SeekPoint[];
  /** the file position after the last byte pushed */
  bytesRead: number;
  /** the packets (video and sound) completed by this chunk; they own their bytes */
  pushPackets(chunk: Uint8Array): Packet[];
  /** the packets of a last record cut short by the end of the file */
  endPackets(): Packet[];
  /** the last seek point at or before the time (ms), else the first; null when none */
  seekPointBefore(timestamp: number): SeekPoint | null;
  /** reads on from a seek point: the bytes pushed next are the file's from point.position */
  resumeAt(point: SeekPoint): void;
  facts(): VideoFacts;
}

/** FLV in chunks; push and end give the video frames only. */
export declare class FlvReader extends ContainerReader {
  /** the onMetaData fields, when the file has them */
  metadata: Record<string, unknown> | null;
  push(chunk: Uint8Array): VideoPacket[];
  end(): VideoPacket[];
}

export declare class AviReader extends ContainerReader {
  /** where the idx1 chunk is when the sizes say it, else -1 */
  indexPosition: number;
  indexRead: boolean;
  /** takes the idx1 chunk (from its header on), fetched apart: seek points for the whole file */
  readIndex(chunk: Uint8Array): boolean;
}

export declare class IvfReader extends ContainerReader {}

/** A reader that finds the container from the first bytes. */
export declare class StreamReader {
  /** null until the first bytes are in */
  readonly container: 'flv' | 'avi' | 'ivf' | null;
  readonly reader: FlvReader | AviReader | IvfReader | null;
  push(chunk: Uint8Array): Packet[];
  end(): Packet[];
}

export declare function openStream(): StreamReader;
/** Reads a whole FLV file; the frames are views into bytes. */
export declare function readFlv(bytes: Uint8Array | ArrayBuffer): VideoFile;
export declare function readAvi(bytes: Uint8Array | ArrayBuffer): VideoFile;
export declare function readIvf(bytes: Uint8Array | ArrayBuffer): VideoFile;
/** Reads a whole file of any of the three containers. */
export declare function readVideo(bytes: Uint8Array | ArrayBuffer): VideoFile;
/** 'flv', 'avi', 'ivf' or null, from the first 12 bytes. */
export declare function detectContainer(head: Uint8Array | ArrayBuffer): 'flv' | 'avi' | 'ivf' | null;
/** The sound formats by their FLV number. */
export declare const AudioFormat: Readonly<Record<'PCM_PLATFORM' | 'ADPCM' | 'MP3' | 'PCM_LE' | 'NELLYMOSER_16K' | 'NELLYMOSER_8K'
  | 'NELLYMOSER' | 'ALAW' | 'MULAW' | 'AAC' | 'SPEEX' | 'MP3_8K' | 'DEVICE', number>>;
/** The MPEG audio frame header at bytes[at], or null. */
export declare function mpegAudioFrame(bytes: Uint8Array, at: number):
  { size: number; sampleRate: number; channels: number; samples: number } | null;
/** An AAC AudioSpecificConfig's facts, or null. */
export declare function aacConfig(bytes: Uint8Array):
  { objectType: number; rateIndex: number; sampleRate: number; channels: number } | null;
/** The name and value of an FLV script tag (AMF0), or null. */
export declare function readScriptData(data: Uint8Array): { name: string; value: unknown } | null;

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
  readFlv(bytes: Uint8Array | ArrayBuffer): VideoFile;
  readAvi(bytes: Uint8Array | ArrayBuffer): VideoFile;
  readIvf(bytes: Uint8Array | ArrayBuffer): VideoFile;
  readVideo(bytes: Uint8Array | ArrayBuffer): VideoFile;
  createFlvReader(): FlvReader;
  openStream(): StreamReader;
}

export interface LoadOptions {
  /** true, false or 'auto' (default: SIMD where the engine has it) */
  simd?: boolean | 'auto';
  /** where the .wasm is; default beside tavp6.mjs */
  wasmUrl?: string | UrlType;
  /** the .wasm bytes or a compiled module, instead of loading it */
  wasmBinary?: ArrayBuffer | Uint8Array | WasmModule;
}

export declare function loadTaVP6(options?: LoadOptions): Promise<TaVP6>;
