// SPDX-License-Identifier: BSD-2-Clause
// The VP6 player: TaVP6Player plays a file on a given <canvas> with the
// surface of HTMLMediaElement (play, pause, currentTime, events...), and
// <tavp6-player> is the element to put on a page (registered when this
// module is imported), with controls. Reading and decoding run in a module
// worker (tavp6-player-worker.mjs); the pictures come back as planes that
// WebGL2 converts (or RGBA for a 2D canvas). The sound plays through Web
// Audio and is the clock; pictures follow their timestamps.
import { createRenderer } from './render.mjs';
import { defineElement } from './tavp6-element.mjs';

export const HAVE_NOTHING = 0;
export const HAVE_METADATA = 1;
export const HAVE_CURRENT_DATA = 2;
export const HAVE_FUTURE_DATA = 3;
export const HAVE_ENOUGH_DATA = 4;

// Buffered ahead of the play position before playback starts (canplay).
const CAN_PLAY_SECONDS = 0.3;
const CAN_PLAY_THROUGH_SECONDS = 3;
const TIME_UPDATE_MS = 250;
const PROGRESS_MS = 350;
const POSITION_MS = 100;

/** Errors as HTMLMediaElement's MediaError: code and message. */
export class TaVP6MediaError {
  constructor(code, message) {
    this.code = code;
    this.message = message;
  }
}
Object.assign(TaVP6MediaError, { MEDIA_ERR_ABORTED: 1, MEDIA_ERR_NETWORK: 2, MEDIA_ERR_DECODE: 3, MEDIA_ERR_SRC_NOT_SUPPORTED: 4 });
Object.assign(TaVP6MediaError.prototype, { MEDIA_ERR_ABORTED: 1, MEDIA_ERR_NETWORK: 2, MEDIA_ERR_DECODE: 3, MEDIA_ERR_SRC_NOT_SUPPORTED: 4 });

/** Time ranges as HTMLMediaElement's buffered: length, start(i), end(i). */
export class TaVP6TimeRanges {
  constructor(ranges = []) {
    this._ranges = ranges.map(([start, end]) => [start, end]);
  }

  get length() {
    return this._ranges.length;
  }

  start(index) {
    if (index < 0 || index >= this._ranges.length) throw new DOMException('index out of range', 'IndexSizeError');
    return this._ranges[index][0];
  }

  end(index) {
    if (index < 0 || index >= this._ranges.length) throw new DOMException('index out of range', 'IndexSizeError');
    return this._ranges[index][1];
  }
}

// Where the module files are: beside this module unless told.
let defaultAssets = new URL('./', import.meta.url);

// ------------------------------------------------------------ sound out

// Plays decoded chunks through Web Audio at the times of a media clock; the
// context's clock, as heard, is the player's clock while it runs.
class AudioOutput {
  constructor() {
    this.context = null;
    this.gain = null;
    this.chunks = []; // {time, rate, planes, buffer}, by time
    this.sources = [];
    this.volume = 1;
    this.muted = false;
    this.rate = 1;
    this.playedSeconds = 0;
    this.decodedSamples = 0;
    this.scheduledUntil = -1; // media time up to which sound is scheduled
    this.unlock = null;
  }

  get running() {
    return this.context !== null && this.context.state === 'running';
  }

  // A context at the stream's rate (no resampling between chunks).
  open(sampleRate) {
    if (this.context && this.context.sampleRate === sampleRate) return this.context;
    this.stop();
    this.context?.close().catch(() => {});
    for (const chunk of this.chunks) chunk.buffer = null;
    const AudioContextClass = globalThis.AudioContext ?? globalThis.webkitAudioContext;
    if (!AudioContextClass) return null;
    try {
      this.context = new AudioContextClass({ sampleRate, latencyHint: 'playback' });
    } catch {
      try {
        this.context = new AudioContextClass({ latencyHint: 'playback' });
      } catch {
        this.context = null;
        return null;
      }
    }
    this.gain = this.context.createGain();
    this.gain.connect(this.context.destination);
    this.applyVolume();
    return this.context;
  }

  // Resumes the context; true when it runs (a page without a user gesture
  // may not be let to).
  async start() {
    if (!this.context) return false;
    if (this.context.state === 'running') return true;
    const resumed = this.context.resume().then(() => true, () => false);
    const waited = new Promise((resolve) => setTimeout(() => resolve(false), 300));
    return (await Promise.race([resumed, waited])) && this.context.state === 'running';
  }

  // The context's time of the sample heard now.
  // The output timestamp, where it is sound (early ones are not), moved on
  // to now; else the context's time less its latency. Never goes back.
  heardTime() {
    const context = this.context;
    const current = context.currentTime;
    let heard = current - (context.outputLatency || context.baseLatency || 0);
    const stamp = context.getOutputTimestamp?.();
    if (stamp && stamp.contextTime > 0 && stamp.performanceTime > 0) {
      const moved = stamp.contextTime + (performance.now() - stamp.performanceTime) / 1000;
      if (moved <= current + 0.01 && moved >= current - 0.5) heard = moved;
    }
    if (this.lastHeard !== undefined && heard < this.lastHeard && this.lastHeardContext === context) heard = this.lastHeard;
    this.lastHeard = heard;
    this.lastHeardContext = context;
    return heard;
  }

  applyVolume() {
    if (this.gain) this.gain.gain.value = this.muted ? 0 : this.volume;
  }

  add(chunk) {
    this.decodedSamples += chunk.planes[0].length;
    const at = this.chunks.findIndex((c) => c.time > chunk.time);
    if (at < 0) this.chunks.push(chunk);
    else this.chunks.splice(at, 0, chunk);
  }

  // Schedules what is not yet: toContext(mediaTime) gives the context time.
  schedule(toContext, now) {
    if (!this.running) return;
    const context = this.context;
    for (const chunk of this.chunks) {
      const duration = chunk.planes[0].length / chunk.rate;
      const end = chunk.time + duration;
      if (end <= this.scheduledUntil + 1e-6 || end <= now) continue;
      // Following on from the scheduled sound: exactly after it.
      let offset = Math.max(0, Math.max(now, this.scheduledUntil) - chunk.time);
      if (this.scheduledUntil >= 0 && Math.abs(chunk.time - this.scheduledUntil) < 0.002) offset = Math.max(0, now - chunk.time);
      if (offset >= duration) continue;
      if (!chunk.buffer) {
        chunk.buffer = context.createBuffer(chunk.planes.length, chunk.planes[0].length, chunk.rate);
        chunk.planes.forEach((plane, c) => chunk.buffer.copyToChannel(plane, c));
      }
      const source = context.createBufferSource();
      source.buffer = chunk.buffer;
      source.playbackRate.value = this.rate;
      source.connect(this.gain);
      const when = toContext(chunk.time + offset);
      const late = Math.max(0, context.currentTime - when);
      source.start(when + late, offset + late * this.rate);
      this.sources.push({ source, chunk, from: chunk.time + offset + late * this.rate });
      this.scheduledUntil = end;
    }
  }

  // Counts what has been heard and lets go of chunks well behind now.
  advance(now) {
    while (this.chunks.length > 0) {
      const chunk = this.chunks[0];
      const end = chunk.time + chunk.planes[0].length / chunk.rate;
      if (end > now - 0.25) break;
      this.chunks.shift();
    }
    // What the clock (the heard time) has passed: the context ends a source
    // earlier, by its output delay.
    this.sources = this.sources.filter((entry) => {
      const end = entry.chunk.time + entry.chunk.planes[0].length / entry.chunk.rate;
      const heard = Math.min(now, end) - (entry.counted ?? entry.from);
      if (heard > 0) {
        this.playedSeconds += heard;
        entry.counted = Math.min(now, end);
      }
      return now < end;
    });
  }

  // Stops the sound (pause, seek); clear also forgets the chunks.
  stop(clear = false) {
    for (const { source } of this.sources) {
      try {
        source.stop();
      } catch {
        // not started
      }
      source.disconnect();
    }
    this.sources = [];
    this.scheduledUntil = -1;
    if (clear) this.chunks = [];
  }

  // Media time up to which chunks follow each other from time on.
  bufferedUntil(time) {
    let until = time;
    for (const chunk of this.chunks) {
      const end = chunk.time + chunk.planes[0].length / chunk.rate;
      if (end < until) continue;
      if (chunk.time > until + 0.05) break;
      until = end;
    }
    return until;
  }

  close() {
    this.stop(true);
    this.context?.close().catch(() => {});
    this.context = null;
    this.gain = null;
  }
}

// ------------------------------------------------------------ the clock

// Media time: from the sound's context as heard when it runs, else from
// the page's clock; stands still while stopped.
class MediaClock {
  constructor() {
    this.base = 0;
    this.sourceBase = 0;
    this.rate = 1;
    this.running = false;
    this.source = () => performance.now() / 1000;
  }

  time() {
    if (!this.running) return this.base;
    return this.base + Math.max(0, this.source() - this.sourceBase) * this.rate;
  }

  set(time) {
    this.base = time;
    this.sourceBase = this.source();
  }

  use(source) {
    const now = this.time();
    this.source = source;
    this.set(now);
  }

  // delay: the source's seconds before the time moves (the sound's output
  // delay, so that its first samples are heard when the time starts).
  start(delay = 0) {
    if (this.running) return;
    this.sourceBase = this.source() + delay;
    this.running = true;
  }

  stop() {
    if (!this.running) return;
    this.base = this.time();
    this.running = false;
  }

  setRate(rate) {
    this.set(this.time());
    this.rate = rate;
  }

  // The source's time at which the media time comes.
  toSource(time) {
    return this.sourceBase + (time - this.base) / this.rate;
  }
}

// ------------------------------------------------------------ the player

let nextSession = 1;

/**
 * Plays VP6 (FLV, AVI, IVF) on a canvas. options: renderer ('auto', 'webgl'
 * or '2d'), alpha ('page': the page shows through, or 'checkerboard'),
 * bufferBytes (the compressed bytes held around the play position, default
 * 64 MB), assets (the URL of the folder with the module's files, default
 * beside this module), simd ('auto', true, false).
 */
export class TaVP6Player extends EventTarget {
  /** Where the worker and .wasm files are for players made from now on (a folder URL). */
  static set assets(url) {
    defaultAssets = new URL(url, typeof location === 'object' ? location.href : undefined);
  }

  static get assets() {
    return defaultAssets.href;
  }

  constructor(canvas, options = {}) {
    super();
    if (!canvas || typeof canvas.getContext !== 'function') throw new TypeError('TaVP6Player needs a <canvas>');
    this.canvas = canvas;
    this.options = { renderer: 'auto', alpha: 'page', ...options };
    this.renderer = createRenderer(canvas, this.options.renderer === '2d' ? '2d' : 'auto');
    this._assets = new URL(options.assets ?? defaultAssets, typeof location === 'object' ? location.href : undefined);
    this._audio = new AudioOutput();
    this._clock = new MediaClock();
    this._worker = null;
    this._workerReady = null;
    this._src = '';
    this._volume = 1;
    this._muted = false;
    this._rate = 1;
    this.loop = false;
    this.autoplay = false;
    this.notices = [];
    this._reset();
    this._tick = this._tick.bind(this);
    this._frameRequest = 0;
  }

  _reset() {
    this._session = 0;
    this._generation = 0;
    this._readyState = HAVE_NOTHING;
    this._paused = true;
    this._ended = false;
    this._seeking = false;
    this._waiting = false;
    this._error = null;
    this._facts = null;
    this._duration = NaN;
    this._buffered = [];
    this._downloadEnded = false;
    this._videoEnded = false;
    this._audioEnded = false;
    this._pictures = [];
    this._shown = null;
    this._stats = { framesDecoded: 0, framesShown: 0, framesDropped: 0, droppedHere: 0, decodeMsMean: 0, avOffsetMs: 0, bytesHeld: 0 };
    this._lastTimeUpdate = 0;
    this._lastProgress = 0;
    this._lastPosition = 0;
    this._playRequests = [];
    this._audioTrack = null;
    this._pendingSeek = undefined;
    this._autoplayed = false;
    this._clock.stop();
    this._clock.set(0);
    this._clock.use(() => performance.now() / 1000);
    this._audio.stop(true);
    this._audio.playedSeconds = 0;
    this._audio.decodedSamples = 0;
    this.notices = [];
  }

  // ---------------------------------------------------------- the worker

  _startWorker() {
    if (this._worker) return this._workerReady;
    const url = new URL('tavp6-player-worker.mjs', this._assets);
    this._worker = new Worker(url, { type: 'module', name: 'tavp6' });
    this._workerReady = new Promise((resolve, reject) => {
      this._worker.onmessage = ({ data }) => {
        if (data.type === 'ready') {
          this.simd = data.simd;
          resolve();
          this._worker.onmessage = ({ data: message }) => this._message(message);
        } else if (data.type === 'error') {
          reject(new Error(data.message));
        }
      };
      this._worker.onerror = (event) => {
        event.preventDefault?.();
        reject(new Error(`the player's worker could not start (${event.message || url.href})`));
      };
    });
    this._worker.postMessage({ type: 'init', simd: this.options.simd ?? 'auto', wasmUrl: this.options.wasmUrl && new URL(this.options.wasmUrl, this._assets).href });
    this._workerReady.catch(() => {});
    return this._workerReady;
  }

  _post(message, transfer) {
    this._worker?.postMessage({ session: this._session, ...message }, transfer ?? []);
  }

  // ---------------------------------------------------------- opening

  get src() {
    return this._src;
  }

  set src(url) {
    this._src = url == null ? '' : String(url);
    this.load();
  }

  /** Starts again with src (as HTMLMediaElement's load). */
  load() {
    if (this._src === '') {
      this._close();
      return;
    }
    this._open({ url: new URL(this._src, typeof location === 'object' ? location.href : undefined).href });
  }

  /** Plays a File, Blob or bytes (ArrayBuffer or Uint8Array) instead of src. */
  open(file) {
    this._src = '';
    if (file instanceof Blob) this._open({ blob: file });
    else if (file instanceof ArrayBuffer || ArrayBuffer.isView(file)) this._open({ bytes: file instanceof ArrayBuffer ? new Uint8Array(file) : file });
    else throw new TypeError('open takes a File, Blob or bytes');
  }

  _close() {
    if (this._session) this._post({ type: 'close' });
    this._rejectPlays('AbortError', 'the file was closed');
    for (const picture of this._pictures) this._release(picture);
    this._reset();
    this.renderer.clear();
    this._stopTicking();
  }

  _open(source) {
    this._close();
    this._session = nextSession++;
    const session = this._session;
    this._fire('emptied');
    this._fire('loadstart');
    this._startWorker().then(() => {
      if (session !== this._session) return;
      this._post({
        type: 'open', render: this.renderer.kind === '2d' ? '2d' : 'webgl', alpha: this.options.alpha,
        bufferBytes: this.options.bufferBytes, ...source,
      });
    }, (error) => {
      if (session === this._session) this._fail(TaVP6MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED, error.message);
    });
  }

  // ---------------------------------------------------------- messages

  _message(message) {
    if (message.session !== this._session) {
      if (message.type === 'picture') this._worker.postMessage({ type: 'release', session: message.session, buffer: message.planes ?? message.rgba });
      return;
    }
    switch (message.type) {
      case 'metadata': this._metadata(message); break;
      case 'progress': this._progress(message); break;
      case 'picture': this._picture(message); break;
      case 'audio': this._audioChunk(message); break;
      case 'seeked':
        if (message.generation === this._generation) this._seeked();
        break;
      case 'videoEnd':
        if (message.generation === this._generation) this._videoEnded = true;
        break;
      case 'audioEnd':
        if (message.generation === this._generation) this._audioEnded = true;
        break;
      case 'notice': this._notice(message.text); break;
      case 'damaged': this._damagedFrame(message); break;
      case 'error':
        this._fail(message.kind === 'network' ? TaVP6MediaError.MEDIA_ERR_NETWORK : TaVP6MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED, message.message);
        break;
      case 'stats': this._statsReply?.(message); break;
      default: break;
    }
  }

  _metadata(facts) {
    this._facts = facts;
    if (facts.duration > 0) this._duration = facts.duration;
    this._audioTrack = facts.audio;
    if (facts.audioNotice) this._notice(facts.audioNotice);
    if (this._readyState < HAVE_METADATA) {
      this._readyState = HAVE_METADATA;
      this._fire('durationchange');
      this._fire('resize');
      this._fire('loadedmetadata');
      if (this._pendingSeek !== undefined) {
        const time = this._pendingSeek;
        this._pendingSeek = undefined;
        this._seekTo(time);
      }
    }
  }

  _progress(message) {
    this._buffered = message.buffered;
    this._downloadEnded = message.ended;
    this._stats.bytesHeld = message.bytesHeld;
    this._bytesRead = message.bytesRead;
    this._size = message.size;
    if (message.duration > 0 && (Number.isNaN(this._duration) || (message.ended && Math.abs(message.duration - this._duration) > 1e-3))) {
      if (!(this._facts?.duration > 0) || message.ended) {
        this._duration = message.duration;
        this._fire('durationchange');
      }
    }
    const now = performance.now();
    if (message.ended || now - this._lastProgress >= PROGRESS_MS) {
      this._lastProgress = now;
      this._fire('progress');
    }
    this._updateReadyState();
  }

  _picture(picture) {
    if (picture.generation !== this._generation) {
      this._release(picture);
      return;
    }
    this._stats.framesDecoded = picture.decoded;
    this._stats.workerDropped = picture.dropped;
    this._stats.decodeMsMean = picture.decodeMsMean;
    if (picture.preview || picture.seeked) {
      // The keyframe before a seek target, then the target: shown at once.
      for (const old of this._pictures) this._release(old);
      this._pictures = [];
      this._draw(picture);
      if (picture.seeked) this._seeked();
      return;
    }
    const at = this._pictures.findIndex((p) => p.timestamp > picture.timestamp);
    if (at < 0) this._pictures.push(picture);
    else this._pictures.splice(at, 0, picture);
    if (this._shown === null && !this._seeking) {
      // The first picture: shown at once.
      this._pictures.shift();
      this._draw(picture);
      if (this._readyState < HAVE_CURRENT_DATA) {
        this._readyState = HAVE_CURRENT_DATA;
        this._fire('loadeddata');
      }
    }
    this._updateReadyState();
    this._startTicking();
  }

  _audioChunk(chunk) {
    if (chunk.generation !== this._generation) return;
    this._audio.add(chunk);
    if (this._audio.running && !this._paused && !this._waiting && !this._seeking) this._scheduleAudio();
  }

  _notice(text) {
    if (!this.notices.includes(text)) {
      this.notices.push(text);
      this._fire('notice', { text });
    }
  }

  _damagedFrame(message) {
    this._stats.damagedFrames = (this._stats.damagedFrames ?? 0) + 1;
    this._notice(`frame ${message.index} is damaged (${message.reason}); playing on from the next keyframe`);
  }

  _fail(code, message) {
    this._error = new TaVP6MediaError(code, message);
    this._rejectPlays('NotSupportedError', message);
    this._paused = true;
    this._clock.stop();
    this._audio.stop(true);
    this._stopTicking();
    this._fire('error');
  }

  // ---------------------------------------------------------- drawing

  _draw(picture) {
    const view = picture.planes ? new Uint8Array(picture.planes) : null;
    if (view) {
      const { width, height } = picture;
      const cw = (width + 1) >> 1;
      const ch = (height + 1) >> 1;
      const y = { data: view.subarray(0, width * height), stride: width };
      const u = { data: view.subarray(width * height, width * height + cw * ch), stride: cw };
      const v = { data: view.subarray(width * height + cw * ch, width * height + 2 * cw * ch), stride: cw };
      const a = picture.hasAlpha ? { data: view.subarray(width * height + 2 * cw * ch), stride: picture.alphaWidth,
        width: picture.alphaWidth, height: picture.alphaHeight } : null;
      this.renderer.draw({ width, height, y, u, v, a }, this.options.alpha);
    } else {
      this.renderer.draw({ width: picture.width, height: picture.height, rgba: new Uint8Array(picture.rgba) });
    }
    const resized = !this._shown || this._shown.width !== picture.width || this._shown.height !== picture.height;
    this._shown = { timestamp: picture.timestamp, index: picture.index, width: picture.width, height: picture.height, keyframe: picture.keyframe };
    this._stats.framesShown += 1;
    if (this._audio.running && !this._paused) this._stats.avOffsetMs = picture.timestamp - 1000 * this._clock.time();
    this._release(picture);
    if (resized) this._fire('resize');
    this._fire('frame', { index: picture.index, timestamp: picture.timestamp });
  }

  _release(picture) {
    const buffer = picture.planes ?? picture.rgba;
    if (buffer && buffer.byteLength > 0) this._worker?.postMessage({ type: 'release', session: picture.session, buffer }, [buffer]);
  }

  // ---------------------------------------------------------- playing

  _startTicking() {
    if (!this._frameRequest) this._frameRequest = requestAnimationFrame(this._tick);
  }

  _stopTicking() {
    if (this._frameRequest) cancelAnimationFrame(this._frameRequest);
    this._frameRequest = 0;
  }

  _tick() {
    this._frameRequest = 0;
    if (!this._session || this._error) return;
    const running = !this._paused && !this._waiting && !this._seeking;
    const now = this._clock.time();
    if (running) {
      // The last picture due; those before it are dropped.
      let due = -1;
      for (let k = 0; k < this._pictures.length && this._pictures[k].timestamp <= 1000 * now + 2; ++k) due = k;
      if (due >= 0) {
        for (let k = 0; k < due; ++k) this._release(this._pictures[k]);
        this._stats.droppedHere += due;
        const picture = this._pictures[due];
        this._pictures.splice(0, due + 1);
        this._draw(picture);
      }
      this._audio.advance(now);
      if (this._audio.running) this._scheduleAudio();
      this._checkEnd(now);
      this._checkStall(now);
      const wall = performance.now();
      if (wall - this._lastTimeUpdate >= TIME_UPDATE_MS) {
        this._lastTimeUpdate = wall;
        this._fire('timeupdate');
      }
    }
    this._sendPosition(false);
    if (running || this._pictures.length > 0) this._startTicking();
  }

  _sendPosition(force) {
    const wall = performance.now();
    if (!force && wall - this._lastPosition < POSITION_MS) return;
    this._lastPosition = wall;
    const running = !this._paused && !this._waiting && !this._seeking;
    this._post({ type: 'position', position: { time: 1000 * this._clock.time(), at: performance.timeOrigin + wall, rate: this._rate, playing: running } });
  }

  _scheduleAudio() {
    const clock = this._clock;
    const output = this._audio;
    // With the sound as the clock, a media time maps onto the context's
    // time as heard, which is the time to schedule it at (a sample started
    // at context time t is heard when the heard time reaches t).
    output.schedule((time) => clock.toSource(time), clock.time());
  }

  _hasPlayableAudio() {
    return this._audioTrack !== null && this.notices.every((n) => !n.startsWith('sound in') && !n.startsWith('the sound'));
  }

  /** Starts playing; the promise rejects as HTMLMediaElement's does (NotAllowedError without a gesture, unless muted). */
  play() {
    if (this._error) return Promise.reject(new DOMException(this._error.message, 'NotSupportedError'));
    if (!this._session) return Promise.reject(new DOMException('no file to play', 'NotSupportedError'));
    const promise = new Promise((resolve, reject) => this._playRequests.push({ resolve, reject }));
    this._startPlaying();
    return promise;
  }

  async _startPlaying() {
    const session = this._session;
    if (this._hasPlayableAudio() && this._audioTrack) {
      this._audio.open(this._audioTrack.sampleRate);
      const running = await this._audio.start();
      if (session !== this._session) return;
      if (!running && !this._muted) {
        this._rejectPlays('NotAllowedError', 'play() with sound needs a user gesture (or muted)');
        return;
      }
      if (running) this._clock.use(() => this._audio.heardTime());
      else this._waitForGesture();
    }
    if (this._ended || (this._duration > 0 && this._clock.time() >= this._duration)) this._seekTo(0);
    if (this._paused) {
      this._paused = false;
      this._fire('play');
      this._updateReadyState();
      if (this._readyState >= HAVE_FUTURE_DATA && !this._seeking) this._resume();
      else this._startWaiting();
    }
    if (!this._waiting && !this._seeking) this._resolvePlays();
  }

  // Without a gesture the sound waits for one; the picture plays on.
  _waitForGesture() {
    if (this._audio.unlock || typeof document !== 'object') return;
    const unlock = async () => {
      if (!(await this._audio.start())) return;
      document.removeEventListener('pointerdown', unlock, true);
      document.removeEventListener('keydown', unlock, true);
      this._audio.unlock = null;
      this._clock.use(() => this._audio.heardTime());
      if (!this._paused) this._scheduleAudio();
    };
    this._audio.unlock = unlock;
    document.addEventListener('pointerdown', unlock, true);
    document.addEventListener('keydown', unlock, true);
  }

  _resume() {
    if (this._clock.running && !this._waiting) return;
    this._waiting = false;
    this._ended = false;
    const output = this._audio;
    this._clock.start(output.running ? Math.max(0, output.context.currentTime - output.heardTime()) + 0.02 : 0);
    if (this._audio.running) this._scheduleAudio();
    this._sendPosition(true);
    this._startTicking();
    this._fire('playing');
    this._resolvePlays();
  }

  _startWaiting() {
    if (this._waiting) return;
    this._waiting = true;
    this._clock.stop();
    this._audio.stop();
    this._sendPosition(true);
    this._fire('waiting');
  }

  _resolvePlays() {
    const requests = this._playRequests;
    this._playRequests = [];
    for (const request of requests) request.resolve();
  }

  _rejectPlays(name, message) {
    const requests = this._playRequests;
    this._playRequests = [];
    for (const request of requests) request.reject(new DOMException(message, name));
  }

  pause() {
    if (!this._session) return;
    this._rejectPlays('AbortError', 'pause() was called');
    if (this._paused) return;
    this._paused = true;
    this._waiting = false;
    this._clock.stop();
    this._audio.stop();
    this._sendPosition(true);
    this._fire('timeupdate');
    this._fire('pause');
  }

  _aheadSeconds(now) {
    let ahead = 0;
    for (const [start, end] of this._buffered) if (start <= now + 0.05 && end > now) ahead = end - now;
    return ahead;
  }

  // readyState from what is buffered; canplay, canplaythrough, and the end of waiting.
  _updateReadyState() {
    if (this._readyState < HAVE_CURRENT_DATA || this._seeking) return;
    const now = this._clock.time();
    const ahead = this._aheadSeconds(now);
    const atEnd = this._downloadEnded;
    let state = HAVE_CURRENT_DATA;
    if (atEnd || ahead >= CAN_PLAY_THROUGH_SECONDS) state = HAVE_ENOUGH_DATA;
    else if (ahead >= CAN_PLAY_SECONDS) state = HAVE_FUTURE_DATA;
    // Readiness drops only when playback catches up with the download, or by a seek.
    if (state < this._readyState) state = this._readyState;
    if (state === this._readyState) {
      if (this._waiting && state >= HAVE_FUTURE_DATA && !this._paused) this._resume();
      return;
    }
    const before = this._readyState;
    this._readyState = state;
    if (before < HAVE_FUTURE_DATA && state >= HAVE_FUTURE_DATA) {
      this._fire('canplay');
      if (!this._paused && (this._waiting || !this._clock.running)) this._resume();
      else if (this._paused && this.autoplay && !this._autoplayed) {
        this._autoplayed = true;
        this.play().catch(() => {});
      }
    }
    if (before < HAVE_ENOUGH_DATA && state === HAVE_ENOUGH_DATA) this._fire('canplaythrough');
  }

  // Playback caught up with the download: waiting.
  _checkStall(now) {
    if (this._downloadEnded || this._waiting) return;
    const ahead = this._aheadSeconds(now);
    if (ahead <= 0.02) {
      this._readyState = HAVE_CURRENT_DATA;
      this._startWaiting();
    }
  }

  // The end: the duration reached, or the last picture's time over and the
  // sound played out.
  _checkEnd(now) {
    if (!this._downloadEnded || !(this._duration > 0)) return;
    const videoDone = this._videoEnded && this._pictures.length === 0;
    const rate = this._facts?.frameRate || 30;
    const pictureEnd = this._shown ? this._shown.timestamp / 1000 + 1 / rate : 0;
    const soundEnd = this._audio.running && !this._audioEnded ? Infinity : this._audio.chunks.length > 0 ? this._audio.bufferedUntil(now) : 0;
    if (now < this._duration && !(videoDone && now >= Math.max(pictureEnd, soundEnd))) return;
    if (this.loop) {
      this._seekTo(0);
      return;
    }
    this._clock.stop();
    this._clock.set(this._duration);
    this._audio.stop();
    this._paused = true;
    this._ended = true;
    this._sendPosition(true);
    this._fire('timeupdate');
    this._fire('pause');
    this._fire('ended');
  }

  // ---------------------------------------------------------- seeking

  get currentTime() {
    return this._seeking ? this._seekTarget : this._clock.time();
  }

  set currentTime(time) {
    time = Number(time);
    if (!Number.isFinite(time)) throw new TypeError('currentTime must be a finite number');
    if (!this._session || this._readyState < HAVE_METADATA) {
      this._pendingSeek = time;
      return;
    }
    this._seekTo(time);
  }

  /** Seeks to the frame shown at time (seconds); as setting currentTime. */
  fastSeek(time) {
    this.currentTime = time;
  }

  _seekTo(time) {
    const end = this._duration > 0 ? this._duration : Infinity;
    time = Math.max(0, Math.min(time, end));
    this._generation += 1;
    this._seekTarget = time;
    this._seeking = true;
    this._ended = false;
    this._videoEnded = false;
    this._audioEnded = false;
    this._clock.stop();
    this._clock.set(time);
    this._audio.stop(true);
    for (const picture of this._pictures) this._release(picture);
    this._pictures = [];
    this._post({ type: 'seek', time, generation: this._generation });
    this._fire('seeking');
  }

  _seeked() {
    if (!this._seeking) return;
    this._seeking = false;
    this._clock.set(this._seekTarget);
    if (this._readyState > HAVE_CURRENT_DATA) this._readyState = HAVE_CURRENT_DATA;
    this._fire('timeupdate');
    this._fire('seeked');
    this._updateReadyState();
    if (!this._paused) {
      if (this._readyState >= HAVE_FUTURE_DATA) this._resume();
      else this._startWaiting();
    }
    this._sendPosition(true);
  }

  /** One frame on (delta 1) or back (-1), paused. */
  step(delta) {
    if (!this._session || this._readyState < HAVE_CURRENT_DATA) return;
    this.pause();
    if (delta > 0) {
      const next = this._pictures.find((p) => !this._shown || p.timestamp > this._shown.timestamp);
      if (next) {
        this._pictures.splice(this._pictures.indexOf(next), 1);
        this._clock.set(next.timestamp / 1000);
        this._draw(next);
        this._sendPosition(true);
        this._fire('timeupdate');
        return;
      }
      const rate = this._facts?.frameRate || 30;
      this._seekTo(((this._shown?.timestamp ?? 0) + 1000 / rate) / 1000);
    } else if (this._shown && this._shown.timestamp > 0) {
      this._seekTo((this._shown.timestamp - 1) / 1000);
    }
  }

  // ---------------------------------------------------------- the surface

  get duration() {
    return this._duration;
  }

  get paused() {
    return this._paused;
  }

  get ended() {
    return this._ended;
  }

  get seeking() {
    return this._seeking;
  }

  get readyState() {
    return this._readyState;
  }

  get error() {
    return this._error;
  }

  get buffered() {
    return new TaVP6TimeRanges(this._buffered);
  }

  get videoWidth() {
    return this._shown?.width ?? this._facts?.width ?? 0;
  }

  get videoHeight() {
    return this._shown?.height ?? this._facts?.height ?? 0;
  }

  get volume() {
    return this._volume;
  }

  set volume(value) {
    value = Number(value);
    if (!(value >= 0 && value <= 1)) throw new DOMException('volume must be between 0 and 1', 'IndexSizeError');
    if (value === this._volume) return;
    this._volume = value;
    this._audio.volume = value;
    this._audio.applyVolume();
    this._fire('volumechange');
  }

  get muted() {
    return this._muted;
  }

  set muted(value) {
    value = !!value;
    if (value === this._muted) return;
    this._muted = value;
    this._audio.muted = value;
    this._audio.applyVolume();
    this._fire('volumechange');
    if (!value && !this._paused && this._hasPlayableAudio() && !this._audio.running) {
      // Unmuted (in a gesture, usually): the sound starts and becomes the clock.
      this._audio.open(this._audioTrack.sampleRate);
      this._audio.start().then((running) => {
        if (running && !this._paused) {
          this._clock.use(() => this._audio.heardTime());
          this._scheduleAudio();
        }
      });
    }
  }

  get playbackRate() {
    return this._rate;
  }

  set playbackRate(value) {
    value = Number(value);
    if (!(value > 0 && value <= 16)) throw new DOMException('playbackRate must be above 0 and at most 16', 'NotSupportedError');
    if (value === this._rate) return;
    this._rate = value;
    this._clock.setRate(value);
    this._audio.rate = value;
    if (!this._paused) {
      this._audio.stop();
      if (this._audio.running) this._scheduleAudio();
    }
    this._sendPosition(true);
    this._fire('ratechange');
  }

  /** Facts of the open file: {container, width, height, frameRate, hasAlpha, duration, audio}, or null. */
  get facts() {
    return this._facts;
  }

  /** Figures for tests and benchmarks. */
  getStats() {
    const s = this._stats;
    return {
      framesDecoded: s.framesDecoded,
      framesShown: s.framesShown,
      framesDropped: (s.workerDropped ?? 0) + s.droppedHere,
      decodeMsMean: s.decodeMsMean,
      audioCodec: this._audioTrack?.codec ?? null,
      audioSampleRate: this._audioTrack?.sampleRate ?? 0,
      audioChannels: this._audioTrack?.channels ?? 0,
      audioPlayedSeconds: this._audio.playedSeconds,
      audioDecodedSamples: this._audio.decodedSamples,
      avOffsetMs: s.avOffsetMs,
      bufferedBytes: s.bytesHeld,
      renderer: this.renderer.kind,
      simd: !!this.simd,
    };
  }

  /** Releases the worker and the sound; the player cannot be used after. */
  destroy() {
    this._close();
    this._audio.close();
    this._worker?.terminate();
    this._worker = null;
  }

  _fire(type, detail) {
    this.dispatchEvent(detail === undefined ? new Event(type) : new CustomEvent(type, { detail }));
  }
}

defineElement(TaVP6Player);

export { TaVP6PlayerElement } from './tavp6-element.mjs';
