// SPDX-License-Identifier: BSD-2-Clause
// The player's worker: reads the file (fetch as a stream, with Range
// requests for seeks beyond what it holds; or a File), keeps the compressed
// frames and sound packets of a window around the play position, decodes
// ahead of it and hands the page packed planes (or RGBA for a 2D canvas) in
// transferable buffers, which the page gives back. Sound is decoded here too.
import { loadTaVP6, openStream, Status } from './tavp6.mjs';
import { AudioPipeline } from './audio-decode.mjs';
import { yuvToRgba } from './render.mjs';

const STATUS_TEXT = {
  [Status.ERROR_SIZE]: 'its picture size is invalid',
  [Status.ERROR_HEADER]: 'its header is damaged',
  [Status.ERROR_MEMORY]: 'memory ran out',
};

let vp6 = null;
let session = null; // the open file

function post(message, transfer = []) {
  postMessage(message, transfer);
}

// ------------------------------------------------------------ sources

class HttpError extends Error {}

// Reads a URL from a byte position on; size and whether ranges work are
// learnt from the answers.
class UrlSource {
  constructor(url) {
    this.url = url;
    this.size = 0;
    this.ranges = null; // unknown until an answer says
    this.controller = null;
  }

  async open(start) {
    this.abort();
    this.controller = new AbortController();
    const headers = start > 0 ? { Range: `bytes=${start}-` } : {};
    let response;
    try {
      response = await fetch(this.url, { headers, signal: this.controller.signal, cache: 'no-store' });
    } catch (error) {
      if (error.name === 'AbortError') throw error;
      throw new HttpError(`the file could not be loaded (${error.message})`);
    }
    if (response.status === 416) throw new HttpError('the server refused the byte range (416)');
    if (!response.ok) throw new HttpError(`the server answered ${response.status}${response.statusText ? ` ${response.statusText}` : ''}`);
    let skip = 0;
    if (response.status === 206) {
      this.ranges = true;
      const total = /\/(\d+)$/.exec(response.headers.get('content-range') ?? '');
      if (total) this.size = Number(total[1]);
    } else {
      if (start > 0) this.ranges = false;
      else if (this.ranges === null) this.ranges = response.headers.get('accept-ranges') === 'bytes';
      const length = Number(response.headers.get('content-length'));
      if (length > 0) this.size = length;
      skip = start;
    }
    return skipBytes(smallReads(response.body), skip);
  }

  abort() {
    this.controller?.abort();
    this.controller = null;
  }
}

// Reads of at most READ_BYTES (a default reader hands over whatever the
// network has gathered, a megabyte or more, which would bloat the window).
const READ_BYTES = 64 << 10;
function smallReads(body) {
  let reader;
  try {
    reader = body.getReader({ mode: 'byob' });
  } catch {
    return body.getReader();
  }
  return {
    async read() {
      const { done, value } = await reader.read(new Uint8Array(READ_BYTES));
      return done ? { done, value: undefined } : { done, value };
    },
    cancel: () => reader.cancel(),
  };
}

// A stream reader that passes over its first count bytes.
function skipBytes(reader, count) {
  if (count === 0) return reader;
  return {
    async read() {
      for (;;) {
        const result = await reader.read();
        if (result.done || count === 0) return result;
        if (result.value.length <= count) {
          count -= result.value.length;
          continue;
        }
        const value = result.value.subarray(count);
        count = 0;
        return { done: false, value };
      }
    },
    cancel: () => reader.cancel(),
  };
}

class BlobSource {
  constructor(blob) {
    this.blob = blob;
    this.size = blob.size;
    this.ranges = true;
  }

  async open(start) {
    return smallReads(this.blob.slice(start).stream());
  }

  abort() {}
}

// ------------------------------------------------------------ a file

const PICTURES_AHEAD = 6;
const PICTURE_BYTES_AHEAD = 32 << 20;
const AUDIO_AHEAD_SECONDS = 1.5;
// Behind this much the decoder is far late: it goes on from the next keyframe.
const FAR_LATE_MS = 1000;

class Session {
  constructor(id, options) {
    this.id = id;
    this.options = options;
    this.windowBytes = options.bufferBytes ?? 64 << 20;
    this.render = options.render ?? 'webgl'; // or '2d': RGBA made here
    this.alphaMode = options.alpha ?? 'page';
    this.reader = openStream();
    this.container = null;
    this.frames = []; // compressed video packets of the window, in file order
    this.audioPackets = [];
    this.bytesHeld = 0;
    this.windowFromStart = true; // the window holds the file's first frame
    this.cursor = 0; // the frame decoded next
    this.audioCursor = 0;
    this.decoder = vp6.createDecoder();
    this.alphaDecoder = null;
    this.decodable = false; // a keyframe has been decoded since the last reset
    this.outstanding = 0; // pictures handed out and not given back
    this.outstandingBytes = 0;
    this.pool = [];
    this.generation = 0; // counts seeks: pictures of an older one are dropped
    this.seek = null; // {target (ms), previewSent}
    this.downloadEnded = false;
    this.readGeneration = 0;
    this.reading = false;
    this.wake = null;
    this.position = { time: 0, at: 0, rate: 1, playing: false };
    this.counts = { decoded: 0, dropped: 0, decodeMs: 0 };
    this.audio = null;
    this.audioEnded = false;
    this.metadataSent = false;
    this.firstPictureSent = false;
    this.failed = false;
    this.workQueued = false;
    this.channel = new MessageChannel();
    this.channel.port1.onmessage = () => {
      this.workQueued = false;
      this.work();
    };
  }

  // ---------------------------------------------------------- reading

  async start() {
    const { url, blob, bytes } = this.options;
    if (bytes) this.source = new BlobSource(new Blob([bytes]));
    else if (blob) this.source = new BlobSource(blob);
    else this.source = new UrlSource(url);
    this.readFrom(0);
  }

  async readFrom(start) {
    const generation = ++this.readGeneration;
    this.downloadEnded = false;
    let stream;
    try {
      stream = await this.source.open(start);
    } catch (error) {
      if (generation === this.readGeneration && error.name !== 'AbortError') this.fail('network', error.message);
      return;
    }
    if (generation !== this.readGeneration) return;
    this.stream = stream;
    this.reading = true;
    try {
      for (;;) {
        while (this.aheadFull() && generation === this.readGeneration && !this.failed) {
          await new Promise((resolve) => { this.wake = resolve; });
        }
        if (generation !== this.readGeneration || this.failed) return;
        const { done, value } = await stream.read();
        if (generation !== this.readGeneration || this.failed) return;
        if (done) {
          this.take(this.reader.end());
          this.downloadEnded = true;
          this.sendProgress();
          this.queueWork();
          return;
        }
        this.take(this.reader.push(value));
        this.sendProgress();
        this.queueWork();
      }
    } catch (error) {
      if (generation !== this.readGeneration || error.name === 'AbortError') return;
      const network = error instanceof TypeError && /network|fetch|body/i.test(error.message);
      this.fail(network ? 'network' : 'format', network ? `the download failed (${error.message})` : readerMessage(error, this.reader.reader));
    } finally {
      if (generation === this.readGeneration) this.reading = false;
    }
  }

  stopReading() {
    this.readGeneration += 1;
    this.source?.abort();
    try {
      this.stream?.cancel?.();
    } catch {
      // already closed
    }
    this.stream = null;
    this.wake?.();
  }

  // Whether the window holds enough ahead of the play position to wait.
  // What the decoder has not reached counts as ahead.
  aheadFull() {
    const now = Math.min(this.estimatedPosition(), this.frames[this.cursor]?.timestamp ?? Infinity);
    let ahead = 0;
    for (let k = this.frames.length - 1; k >= 0 && this.frames[k].timestamp > now; --k) ahead += this.frames[k].data.length;
    return ahead >= this.windowBytes / 2;
  }

  take(packets) {
    const reader = this.reader.reader;
    if (!reader) return;
    if (!this.container) this.container = reader.container;
    for (const packet of packets) {
      if (packet.type === 'video') {
        this.frames.push(packet);
        this.bytesHeld += packet.data.length + (packet.alpha?.length ?? 0);
      } else {
        this.audioPackets.push(packet);
        this.bytesHeld += packet.data.length;
      }
    }
    if (reader.audio && !this.audio) this.openAudio(reader.audio);
    if (!this.metadataSent && reader.width > 0) {
      this.metadataSent = true;
      post({ type: 'metadata', session: this.id, ...this.facts() });
    }
    this.dropBehind();
  }

  facts() {
    const reader = this.reader.reader;
    return {
      container: reader.container, width: reader.width, height: reader.height, frameRate: reader.frameRate,
      hasAlpha: reader.hasAlpha, duration: reader.duration, audio: reader.audio ? { ...reader.audio, config: undefined } : null,
      audioNotice: this.audio?.notice ?? null, seekable: this.source.ranges !== false,
    };
  }

  // Whole keyframe groups behind the play position go while the window is over its size.
  dropBehind() {
    if (this.bytesHeld <= this.windowBytes) return;
    const now = Math.min(this.estimatedPosition(), this.frames[this.cursor]?.timestamp ?? Infinity);
    let cut = 0;
    for (let k = 1; k < this.frames.length && k <= this.cursor; ++k) {
      const frame = this.frames[k];
      if (frame.timestamp > now) break;
      if (this.isStart(frame)) cut = k;
    }
    if (cut === 0) return;
    // Not past the frame being decoded towards a seek target.
    let bytes = 0;
    for (let k = 0; k < cut; ++k) bytes += this.frames[k].data.length + (this.frames[k].alpha?.length ?? 0);
    const until = this.frames[cut].timestamp;
    this.frames.splice(0, cut);
    this.cursor -= cut;
    this.windowFromStart = false;
    let audioCut = 0;
    while (audioCut < this.audioPackets.length && audioCut < this.audioCursor && this.audioPackets[audioCut].timestamp < until - 500) {
      bytes += this.audioPackets[audioCut].data.length;
      audioCut += 1;
    }
    this.audioPackets.splice(0, audioCut);
    this.audioCursor -= audioCut;
    this.bytesHeld -= bytes;
  }

  isStart(frame) {
    return frame.keyframe && (!frame.alpha || (frame.alpha.length > 0 && (frame.alpha[0] & 0x80) === 0));
  }

  sendProgress() {
    const reader = this.reader.reader;
    post({
      type: 'progress', session: this.id, buffered: this.bufferedRange(), ended: this.downloadEnded,
      bytesRead: reader?.bytesRead ?? 0, size: this.source.size, bytesHeld: this.bytesHeld,
      duration: this.duration(), metadata: this.metadataSent ? this.facts() : null,
    });
  }

  duration() {
    const reader = this.reader.reader;
    if (!reader) return 0;
    let end = 0;
    if (this.downloadEnded && this.frames.length > 0) {
      const last = this.frames[this.frames.length - 1];
      end = (last.timestamp + 1000 / (reader.frameRate || 30)) / 1000;
      const lastAudio = this.audioPackets[this.audioPackets.length - 1];
      if (lastAudio && this.audio?.playable) end = Math.max(end, lastAudio.timestamp / 1000);
    }
    return Math.max(end, reader.duration || 0);
  }

  bufferedRange() {
    if (this.frames.length === 0) return [];
    const rate = this.reader.reader?.frameRate || 30;
    const start = this.frames[0].timestamp / 1000;
    const end = this.downloadEnded ? this.duration() : (this.frames[this.frames.length - 1].timestamp + 1000 / rate) / 1000;
    return [[start, Math.max(start, end)]];
  }

  // ---------------------------------------------------------- sound

  openAudio(track) {
    this.audio = new AudioPipeline(track, {
      post: (chunk) => {
        post({ type: 'audio', session: this.id, generation: this.generation, ...chunk }, chunk.planes.map((p) => p.buffer));
      },
      onError: (message) => post({ type: 'notice', session: this.id, text: message }),
    });
    if (this.audio.notice) post({ type: 'notice', session: this.id, text: this.audio.notice });
  }

  feedAudio() {
    if (!this.audio?.playable) return;
    const limit = this.estimatedPosition() + AUDIO_AHEAD_SECONDS * 1000;
    while (this.audioCursor < this.audioPackets.length) {
      const packet = this.audioPackets[this.audioCursor];
      if (packet.timestamp > limit) return;
      this.audio.push(packet);
      this.audioCursor += 1;
    }
    if (this.downloadEnded && !this.audioEnded) {
      this.audioEnded = true;
      this.audio.flush().then(() => post({ type: 'audioEnd', session: this.id, generation: this.generation }));
    }
  }

  // ---------------------------------------------------------- decoding

  estimatedPosition() {
    const p = this.position;
    if (!p.playing) return p.time;
    return p.time + (performance.timeOrigin + performance.now() - p.at) * p.rate;
  }

  queueWork() {
    if (this.workQueued || this.failed) return;
    this.workQueued = true;
    this.channel.port2.postMessage(0);
  }

  // One frame per task, so that messages (seeks, positions) come in between.
  work() {
    if (this.failed) return;
    this.feedAudio();
    if (this.seek) {
      this.seekStep();
      return;
    }
    if (this.outstanding >= PICTURES_AHEAD || this.outstandingBytes >= PICTURE_BYTES_AHEAD) return;
    const frame = this.frames[this.cursor];
    if (!frame) {
      if (this.downloadEnded) post({ type: 'videoEnd', session: this.id, generation: this.generation });
      this.wake?.();
      return;
    }
    this.skipWhenFarLate();
    const next = this.frames[this.cursor + 1];
    const late = next !== undefined && next.timestamp <= this.estimatedPosition() && this.position.playing;
    this.decodeAt(this.cursor, !late);
    this.cursor += 1;
    if (this.aheadFull() === false) this.wake?.();
    this.queueWork();
  }

  // When the pictures are far behind the play position, decoding goes on
  // from the last keyframe before it (the frames between are dropped).
  skipWhenFarLate() {
    if (!this.position.playing) return;
    const now = this.estimatedPosition();
    if (now - this.frames[this.cursor].timestamp < FAR_LATE_MS) return;
    let start = -1;
    for (let k = this.cursor + 1; k < this.frames.length && this.frames[k].timestamp <= now; ++k) {
      if (this.isStart(this.frames[k])) start = k;
    }
    if (start < 0) return;
    this.counts.dropped += start - this.cursor;
    this.cursor = start;
  }

  // Decodes frame k; send: hand the picture out (else it counts as dropped).
  decodeAt(k, send, flags = {}) {
    const frame = this.frames[k];
    const started = performance.now();
    let alpha = null;
    if (this.reader.reader.hasAlpha) {
      this.alphaDecoder ??= vp6.createDecoder();
      const picture = this.alphaDecoder.decode(frame.alpha ?? new Uint8Array(0), frame.extra);
      if (picture.status === Status.OK) alpha = picture.copy();
    }
    const picture = this.decoder.decode(frame.data, frame.extra);
    const decodeMs = performance.now() - started;
    this.counts.decoded += 1;
    this.counts.decodeMs += decodeMs;
    if (picture.status === Status.OK) {
      if (frame.keyframe) this.decodable = true;
      if (send) this.sendPicture(frame, picture, alpha, flags);
      else this.counts.dropped += 1;
      return true;
    }
    if (picture.status === Status.SKIPPED) {
      this.counts.dropped += 1;
      return false;
    }
    // A damaged frame: on from the next keyframe.
    const next = this.frames.findIndex((f, i) => i > k && this.isStart(f));
    post({
      type: 'damaged', session: this.id, index: frame.index, timestamp: frame.timestamp,
      reason: STATUS_TEXT[picture.status] ?? `status ${picture.status}`, status: picture.status,
    });
    this.decoder.reset();
    this.alphaDecoder?.reset();
    if (next > k) {
      this.counts.dropped += next - k - 1;
      this.cursor = next - 1;
    }
    return false;
  }

  buffer(size) {
    const found = this.pool.findIndex((b) => b.byteLength === size);
    if (found >= 0) return this.pool.splice(found, 1)[0];
    return new ArrayBuffer(size);
  }

  sendPicture(frame, picture, alpha, flags) {
    const { width, height } = picture;
    const cw = (width + 1) >> 1;
    const ch = (height + 1) >> 1;
    // An alpha picture of another size is used where it covers the colour one (its edge repeated).
    const withAlpha = alpha !== null;
    let message;
    let size;
    if (this.render === '2d') {
      size = width * height * 4;
      const buffer = this.buffer(size);
      const y = picture.y;
      const planes = { width, height, y, u: picture.u, v: picture.v, a: withAlpha ? { ...alpha.y, width: alpha.width, height: alpha.height } : null };
      yuvToRgba(planes, new Uint8Array(buffer), this.alphaMode);
      message = { width, height, rgba: buffer };
    } else {
      size = width * height + 2 * cw * ch + (withAlpha ? alpha.width * alpha.height : 0);
      const buffer = this.buffer(size);
      const bytes = new Uint8Array(buffer);
      const pack = (plane, w, rows, at) => {
        if (plane.stride === w) bytes.set(plane.data.subarray(0, w * rows), at);
        else for (let r = 0; r < rows; ++r) bytes.set(plane.data.subarray(r * plane.stride, r * plane.stride + w), at + r * w);
        return at + w * rows;
      };
      let at = pack(picture.y, width, height, 0);
      at = pack(picture.u, cw, ch, at);
      at = pack(picture.v, cw, ch, at);
      if (withAlpha) pack(alpha.y, alpha.width, alpha.height, at);
      message = { width, height, planes: buffer, hasAlpha: withAlpha, alphaWidth: alpha?.width ?? 0, alphaHeight: alpha?.height ?? 0 };
    }
    this.outstanding += 1;
    this.outstandingBytes += size;
    this.firstPictureSent = true;
    post({
      type: 'picture', session: this.id, generation: this.generation, index: frame.index, timestamp: frame.timestamp,
      keyframe: frame.keyframe, decoded: this.counts.decoded, dropped: this.counts.dropped,
      decodeMsMean: this.counts.decodeMs / Math.max(1, this.counts.decoded), ...flags, ...message,
    }, [message.planes ?? message.rgba]);
  }

  release(buffer) {
    this.outstanding = Math.max(0, this.outstanding - 1);
    this.outstandingBytes = Math.max(0, this.outstandingBytes - buffer.byteLength);
    if (this.pool.length < PICTURES_AHEAD + 2) this.pool.push(buffer);
    this.queueWork();
  }

  // ---------------------------------------------------------- seeking

  // To the frame shown at target (ms): from the keyframe at or before it,
  // showing the keyframe at once, then the frame itself.
  startSeek(target, generation) {
    this.generation = generation;
    this.position = { time: target, at: performance.timeOrigin + performance.now(), rate: this.position.rate, playing: false };
    this.audio?.reset();
    this.audioEnded = false;
    // The sound from a little before, so that its decoder has settled.
    this.audioCursor = Math.max(0, this.audioPackets.findIndex((p) => p.timestamp > target - 100) - 2);
    if (this.audioCursor < 0 || this.audioPackets.length === 0) this.audioCursor = this.audioPackets.length;
    const reader = this.reader.reader;
    const start = this.keyframeIndexBefore(target);
    const inWindow = start >= 0 && (this.frames[start].timestamp <= target || this.windowFromStart) &&
      (this.frames[this.frames.length - 1].timestamp >= target || this.downloadEnded ||
      !this.source.ranges || target - this.frames[this.frames.length - 1].timestamp < 3000);
    if (inWindow) {
      this.seek = { target, start, previewSent: false, generation };
      this.cursor = start;
      this.decoder.reset();
      this.alphaDecoder?.reset();
      this.queueWork();
      return;
    }
    // Beyond what is held: read again from a seek point (Range), or from the start.
    const point = reader?.seekPointBefore(target) ?? null;
    if (point && this.source.ranges) {
      this.resumeAt(point, target, generation);
      return;
    }
    if (this.frames.length > 0 && target < this.frames[0].timestamp) {
      this.restart(target, generation);
      return;
    }
    // Later in the file than read so far: decode on as it arrives.
    this.seek = { target, start: -1, previewSent: false, generation };
    this.queueWork();
  }

  async resumeAt(point, target, generation) {
    const reader = this.reader.reader;
    if (reader.container === 'avi' && !reader.indexRead && reader.indexPosition > 0 && this.source instanceof UrlSource) {
      await this.fetchAviIndex(reader);
      if (generation !== this.generation) return;
      point = reader.seekPointBefore(target) ?? point;
    }
    this.stopReading();
    this.clearWindow();
    reader.resumeAt(point);
    this.seek = { target, start: -1, previewSent: false, generation };
    this.readFrom(point.position);
  }

  async fetchAviIndex(reader) {
    try {
      const response = await fetch(this.source.url, { headers: { Range: `bytes=${reader.indexPosition}-` } });
      if (response.status === 206) reader.readIndex(new Uint8Array(await response.arrayBuffer()));
      else await response.body?.cancel();
    } catch {
      // seeking goes on with the keyframes seen
    }
  }

  restart(target, generation) {
    this.stopReading();
    this.clearWindow();
    this.reader = openStream();
    this.windowFromStart = true;
    this.metadataSent = true;
    this.seek = { target, start: -1, previewSent: false, generation };
    this.readFrom(0);
  }

  clearWindow() {
    this.windowFromStart = false;
    this.frames = [];
    this.audioPackets = [];
    this.bytesHeld = 0;
    this.cursor = 0;
    this.audioCursor = 0;
    this.decoder.reset();
    this.alphaDecoder?.reset();
  }

  keyframeIndexBefore(target) {
    let found = -1;
    for (let k = 0; k < this.frames.length && this.frames[k].timestamp <= target; ++k) {
      if (this.isStart(this.frames[k])) found = k;
    }
    // Before the first frame of the file: that frame.
    if (found < 0 && this.windowFromStart && this.frames.length > 0 && this.isStart(this.frames[0])) found = 0;
    return found;
  }

  seekStep() {
    const seek = this.seek;
    if (seek.start < 0) {
      const start = this.keyframeIndexBefore(seek.target);
      if (start < 0) {
        if (this.downloadEnded) this.finishSeek(null);
        return; // wait for data
      }
      seek.start = start;
      this.cursor = start;
      this.decoder.reset();
      this.alphaDecoder?.reset();
    }
    const frame = this.frames[this.cursor];
    if (!frame) {
      if (this.downloadEnded) this.finishSeek(null);
      return;
    }
    const next = this.frames[this.cursor + 1];
    const last = (next === undefined && this.downloadEnded) || (next !== undefined && next.timestamp > seek.target);
    if (next === undefined && !last) return; // the next frame tells whether this is the one
    if (this.outstanding >= PICTURES_AHEAD) return;
    const preview = !last && !seek.previewSent && this.cursor === seek.start;
    const shown = this.decodeAt(this.cursor, last || preview, { preview, seeked: last });
    if (preview) seek.previewSent = true;
    this.cursor += 1;
    if (last) this.finishSeek(shown ? frame : null);
    this.queueWork();
  }

  finishSeek(frame) {
    const seek = this.seek;
    this.seek = null;
    if (!frame) post({ type: 'seeked', session: this.id, generation: seek.generation, timestamp: seek.target, empty: true });
    this.sendProgress();
  }

  // ---------------------------------------------------------- the end

  fail(kind, message) {
    if (this.failed) return;
    this.failed = true;
    post({ type: 'error', session: this.id, kind, message });
    this.close();
  }

  close() {
    this.stopReading();
    this.decoder?.free();
    this.alphaDecoder?.free();
    this.decoder = null;
    this.alphaDecoder = null;
    this.audio?.close();
    this.frames = [];
    this.audioPackets = [];
  }
}

// What a reader's error says, for people.
function readerMessage(error, reader) {
  const text = String(error?.message ?? error).replace(/^(FLV|AVI|IVF): /, '');
  if (/^no VP6 video stream$/.test(text)) {
    if (reader?.audio) return `the file has sound (${reader.audio.name}) but no video`;
    return reader && reader.bytesRead < 4096 ? 'the file ends before its first picture' : 'not a VP6 file: it has no VP6 video';
  }
  const codecId = /the video codec id is (\d+)/.exec(text);
  if (codecId) return `not a VP6 file: the video codec id is ${codecId[1]} (VP6 is 4, or 5 with alpha)`;
  const other = /the (?:video|IVF) codec is '([^']*)'/.exec(text);
  if (other) return `not a VP6 file: the video codec is '${other[1]}'`;
  if (/not a VP6 file|not an? (FLV|AVI|IVF) file/.test(text)) return 'not a VP6 file (not FLV, AVI or IVF)';
  if (/the file is empty/.test(text)) return 'the file is empty';
  return `the file is damaged: ${text}`;
}

// ------------------------------------------------------------ messages

onmessage = async ({ data: message }) => {
  switch (message.type) {
    case 'init':
      try {
        vp6 = await loadTaVP6({ simd: message.simd ?? 'auto', wasmUrl: message.wasmUrl });
        post({ type: 'ready', simd: vp6.simd, version: vp6.version });
      } catch (error) {
        post({ type: 'error', session: 0, kind: 'module', message: `the decoder could not be loaded (${error.message})` });
      }
      break;
    case 'open':
      session?.close();
      session = new Session(message.session, message);
      session.start();
      break;
    case 'close':
      if (session?.id === message.session) {
        session.close();
        session = null;
      }
      break;
    case 'position':
      if (session?.id === message.session) {
        session.position = message.position;
        session.queueWork();
        session.wake?.();
      }
      break;
    case 'seek':
      if (session?.id === message.session) session.startSeek(message.time * 1000, message.generation);
      break;
    case 'release':
      if (session?.id === message.session) session.release(message.buffer);
      break;
    case 'stats':
      if (session?.id === message.session) {
        post({ type: 'stats', session: session.id, request: message.request, decoded: session.counts.decoded,
          dropped: session.counts.dropped, decodeMsMean: session.counts.decodeMs / Math.max(1, session.counts.decoded),
          bytesHeld: session.bytesHeld, framesHeld: session.frames.length, audioSamples: session.audio?.decodedSamples ?? 0 });
      }
      break;
    default:
      break;
  }
};
