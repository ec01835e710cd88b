// SPDX-License-Identifier: BSD-2-Clause
// Types of tavp6-player.mjs: TaVP6Player and <tavp6-player> (DOM types needed).
import type { AudioTrack, VideoFacts } from './tavp6.mjs';

export declare const HAVE_NOTHING: 0;
export declare const HAVE_METADATA: 1;
export declare const HAVE_CURRENT_DATA: 2;
export declare const HAVE_FUTURE_DATA: 3;
export declare const HAVE_ENOUGH_DATA: 4;

/** As MediaError: code 2 network (the server's answer), 3 decode, 4 not playable (not VP6, damaged). */
export declare class TaVP6MediaError {
  static readonly MEDIA_ERR_ABORTED: 1;
  static readonly MEDIA_ERR_NETWORK: 2;
  static readonly MEDIA_ERR_DECODE: 3;
  static readonly MEDIA_ERR_SRC_NOT_SUPPORTED: 4;
  readonly code: 1 | 2 | 3 | 4;
  /** for people: "not a VP6 file (not FLV, AVI or IVF)", "the server answered 404 Not Found"... */
  readonly message: string;
}

/** As TimeRanges. */
export declare class TaVP6TimeRanges {
  readonly length: number;
  start(index: number): number;
  end(index: number): number;
}

export interface PlayerStats {
  framesDecoded: number;
  framesShown: number;
  /** decoded but not shown (late), or passed over to catch up */
  framesDropped: number;
  decodeMsMean: number;
  audioCodec: AudioTrack['codec'] | null;
  audioSampleRate: number;
  audioChannels: number;
  /** seconds of sound heard (on the sound's clock) */
  audioPlayedSeconds: number;
  audioDecodedSamples: number;
  /** the picture shown minus the sound heard, at the last picture shown, in ms */
  avOffsetMs: number;
  /** compressed bytes held around the play position */
  bufferedBytes: number;
  renderer: 'webgl' | '2d';
  simd: boolean;
}

export interface PlayerOptions {
  /** 'auto' (WebGL2 where there is one) or '2d' */
  renderer?: 'auto' | 'webgl' | '2d';
  /** alpha streams over the page (the canvas is transparent there) or over a checkerboard */
  alpha?: 'page' | 'checkerboard';
  /** compressed bytes kept around the play position (default 64 MB) */
  bufferBytes?: number;
  /** the folder with tavp6-player-worker.mjs and the .wasm files (default: beside the module) */
  assets?: string | URL;
  /** WebAssembly SIMD: 'auto' (default), true or false */
  simd?: boolean | 'auto';
}

/** The open file's facts. */
export type FileFacts = Omit<VideoFacts, 'seekPoints'>;

/** The player's surface, as HTMLMediaElement's where it applies. */
export interface TaVP6Media {
  src: string;
  currentTime: number;
  readonly duration: number;
  readonly paused: boolean;
  readonly ended: boolean;
  readonly seeking: boolean;
  volume: number;
  muted: boolean;
  playbackRate: number;
  loop: boolean;
  readonly videoWidth: number;
  readonly videoHeight: number;
  readonly buffered: TaVP6TimeRanges;
  readonly readyState: 0 | 1 | 2 | 3 | 4;
  readonly error: TaVP6MediaError | null;
  /** why parts of the file are not played ("sound in Nellymoser is not played", damaged frames) */
  readonly notices: string[];
  readonly facts: FileFacts | null;
  /** resolves when playing; rejects with NotAllowedError without a user gesture when there is sound and not muted */
  play(): Promise<void>;
  pause(): void;
  load(): void;
  fastSeek(time: number): void;
  /** plays a File, Blob or bytes instead of src */
  open(file: Blob | ArrayBuffer | Uint8Array): void;
  getStats(): PlayerStats;
}

/** Plays VP6 (FLV, AVI, IVF) on a canvas of the page's; events as a media element's (and 'notice', 'frame'). */
export declare class TaVP6Player extends EventTarget {
  /** where players made from now on find their worker and .wasm files */
  static assets: string;
  constructor(canvas: HTMLCanvasElement, options?: PlayerOptions);
  readonly canvas: HTMLCanvasElement;
  autoplay: boolean;
  /** one frame on (1) or back (-1), paused */
  step(delta: 1 | -1): void;
  /** releases the worker and the sound */
  destroy(): void;
}
export interface TaVP6Player extends TaVP6Media {}

/** <tavp6-player src controls autoplay muted loop poster renderer alpha buffer-bytes assets>. */
export declare class TaVP6PlayerElement extends HTMLElement {
  readonly player: TaVP6Player;
  controls: boolean;
  autoplay: boolean;
  poster: string;
  readonly defaultMuted: boolean;
}
export interface TaVP6PlayerElement extends TaVP6Media {}

declare global {
  interface HTMLElementTagNameMap {
    'tavp6-player': TaVP6PlayerElement;
  }
}
