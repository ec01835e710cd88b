// SPDX-License-Identifier: BSD-2-Clause
// The sound's packets to samples, in the player's worker: PCM and G.711 in
// JavaScript, MP3 and AAC by the browser's own decoder (WebCodecs'
// AudioDecoder); formats the browser cannot play are only named. Samples
// leave in chunks of about chunkSeconds: {time (seconds of the first
// sample), rate, planes (one Float32Array per channel)}.
//
// Where the worker has no AudioDecoder (or the player is told not to use
// it), MP3 and AAC leave as runs of whole frames for the page to decode with
// Web Audio's decodeAudioData (which workers do not have): {time, rate,
// channels, codec, bytes, skipSamples, samples}. A decoder that starts on a
// frame in the middle of a stream gets its first frames wrong (an MP3
// frame's data may begin in the frames before it, the bit reservoir, and
// each frame's output overlaps the one before), so each run starts with
// frames of the run before it, whose samples (skipSamples) are left out:
// the runs join sample for sample as one decode would give them.
import { mpegAudioFrame } from './containers.mjs';

// G.711 bytes to 16-bit samples.
function muLawSample(byte) {
  const value = ~byte & 0xff;
  const magnitude = ((((value & 0x0f) << 3) + 0x84) << ((value >> 4) & 7)) - 0x84;
  return value & 0x80 ? -magnitude : magnitude;
}

function aLawSample(byte) {
  const value = byte ^ 0x55;
  const exponent = (value >> 4) & 7;
  let magnitude = (value & 0x0f) << 4;
  magnitude = exponent === 0 ? magnitude + 8 : (magnitude + 0x108) << (exponent - 1);
  return value & 0x80 ? magnitude : -magnitude;
}

export const MU_LAW = Float32Array.from({ length: 256 }, (_, b) => muLawSample(b) / 32768);
export const A_LAW = Float32Array.from({ length: 256 }, (_, b) => aLawSample(b) / 32768);

/**
 * Why a track is not played, or null when it may be (MP3 and AAC are tried
 * with the browser's decoders: where they fail, a notice says so then).
 */
export function audioNotice(track) {
  if (!track) return null;
  switch (track.codec) {
    case 'pcm':
      return track.bits === 8 || track.bits === 16 ? null : `sound in ${track.bits}-bit PCM is not played`;
    case 'alaw': case 'mulaw': case 'mp3': case 'aac':
      return null;
    default:
      return `sound in ${track.name} is not played`;
  }
}

// Collects samples into chunks and hands them on.
class ChunkWriter {
  constructor(rate, channels, chunkSeconds, post) {
    this.rate = rate;
    this.channels = channels;
    this.size = Math.max(256, Math.round(rate * chunkSeconds));
    this.post = post;
    this.time = -1; // of the first sample of the chunk being filled
    this.next = -1; // time the next sample would have
    this.planes = null;
    this.filled = 0;
  }

  // time: of the first of these samples, or -1 to follow on.
  begin(time) {
    // A packet whose time is far from where the samples have got to starts anew there.
    if (this.next < 0 || (time >= 0 && Math.abs(time - this.next) > 0.2)) {
      this.flush();
      this.next = time >= 0 ? time : Math.max(this.next, 0);
    }
  }

  // Writes count samples; sample(c, i) gives channel c's i-th.
  write(count, sample) {
    for (let i = 0; i < count;) {
      if (!this.planes) {
        this.planes = Array.from({ length: this.channels }, () => new Float32Array(this.size));
        this.filled = 0;
        this.time = this.next;
      }
      const take = Math.min(count - i, this.size - this.filled);
      for (let c = 0; c < this.channels; ++c) {
        const plane = this.planes[c];
        for (let k = 0; k < take; ++k) plane[this.filled + k] = sample(c, i + k);
      }
      this.filled += take;
      i += take;
      this.next += take / this.rate;
      if (this.filled === this.size) this.flush();
    }
  }

  flush() {
    if (!this.planes || this.filled === 0) return;
    const planes = this.planes.map((p) => (this.filled === p.length ? p : p.slice(0, this.filled)));
    this.post({ time: this.time, rate: this.rate, planes });
    this.planes = null;
    this.filled = 0;
  }

  reset() {
    this.planes = null;
    this.filled = 0;
    this.next = -1;
  }
}

// PCM (8-bit unsigned, 16-bit little-endian signed) and G.711, interleaved.
class SampleDecoder {
  constructor(track, writer) {
    this.track = track;
    this.writer = writer;
    this.bytesPerSample = track.codec === 'pcm' && track.bits === 16 ? 2 : 1;
    this.frameBytes = this.bytesPerSample * track.channels;
    this.rest = new Uint8Array(0);
  }

  push(packet) {
    let data = packet.data;
    if (this.rest.length > 0) {
      const joined = new Uint8Array(this.rest.length + data.length);
      joined.set(this.rest);
      joined.set(data, this.rest.length);
      data = joined;
    }
    const count = Math.floor(data.length / this.frameBytes);
    const channels = this.track.channels;
    const time = this.rest.length > 0 ? -1 : packet.timestamp / 1000;
    this.writer.begin(time);
    const codec = this.track.codec;
    if (codec === 'pcm' && this.bytesPerSample === 2) {
      const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
      this.writer.write(count, (c, i) => view.getInt16(2 * (i * channels + c), true) / 32768);
    } else if (codec === 'pcm') {
      this.writer.write(count, (c, i) => (data[i * channels + c] - 128) / 128);
    } else {
      const table = codec === 'alaw' ? A_LAW : MU_LAW;
      this.writer.write(count, (c, i) => table[data[i * channels + c]]);
    }
    this.rest = data.slice(count * this.frameBytes);
  }

  reset() {
    this.rest = new Uint8Array(0);
  }

  close() {}
}

const AAC_CODECS = { 1: 'mp4a.40.1', 2: 'mp4a.40.2', 5: 'mp4a.40.5', 29: 'mp4a.40.29' };

/**
 * MP3 frames of a stream of bytes: whole frames at their times, in order;
 * the bytes of a frame cut by the end of a packet wait for the next one.
 * frame(bytes, time (ms), header) is called for each.
 */
class Mp3Framer {
  constructor(frame) {
    this.frame = frame;
    this.rest = new Uint8Array(0);
    this.restTime = -1;
  }

  push(packet) {
    let data = packet.data;
    // Frames cut by the end of a packet carry the time they would have.
    let time = this.rest.length > 0 && this.restTime >= 0 ? this.restTime : packet.timestamp;
    if (this.rest.length > 0) {
      const joined = new Uint8Array(this.rest.length + data.length);
      joined.set(this.rest);
      joined.set(data, this.rest.length);
      data = joined;
    }
    let at = 0;
    while (at + 4 <= data.length) {
      const header = mpegAudioFrame(data, at);
      if (!header) {
        at += 1;
        continue;
      }
      if (at + header.size > data.length) break;
      if (this.frame(data.subarray(at, at + header.size), time, header) === false) return;
      time += (1000 * header.samples) / header.sampleRate;
      at += header.size;
    }
    this.rest = data.slice(at);
    this.restTime = time;
  }

  reset() {
    this.rest = new Uint8Array(0);
    this.restTime = -1;
  }
}

/**
 * A Layer III frame's bit reservoir: how many bytes before the frame its
 * data begins (begin), and how many bytes of data it holds itself (size),
 * from its side information. Layers I and II have none.
 */
export function mp3MainData(bytes, header) {
  if (((bytes[1] >> 1) & 3) !== 1 || bytes.length < 7) return { begin: 0, size: 0 };
  const mpeg1 = ((bytes[1] >> 3) & 3) === 3;
  const side = 4 + ((bytes[1] & 1) === 0 ? 2 : 0); // a CRC when the protection bit is 0
  const sideInfo = mpeg1 ? (header.channels === 1 ? 17 : 32) : (header.channels === 1 ? 9 : 17);
  const begin = mpeg1 ? (bytes[side] << 1) | (bytes[side + 1] >> 7) : bytes[side];
  return { begin, size: Math.max(0, bytes.length - side - sideInfo) };
}

const ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

/**
 * A raw AAC frame with the ADTS header that decodeAudioData reads: the
 * profile and the rate of the track's AudioSpecificConfig (HE-AAC as its
 * AAC core, whose SBR the decoder finds in the frames).
 */
export function adtsFrame(frame, track) {
  const objectType = track.objectType >= 1 && track.objectType <= 4 ? track.objectType : 2;
  const rateIndex = track.rateIndex ?? Math.max(0, ADTS_RATES.indexOf(track.sampleRate));
  const channels = track.channels & 7;
  const length = 7 + frame.length;
  const out = new Uint8Array(length);
  out[0] = 0xff;
  out[1] = 0xf1; // MPEG-4, no CRC
  out[2] = ((objectType - 1) << 6) | (rateIndex << 2) | (channels >> 2);
  out[3] = ((channels & 3) << 6) | (length >> 11);
  out[4] = (length >> 3) & 0xff;
  out[5] = ((length & 7) << 5) | 0x1f; // buffer fullness 0x7ff: variable rate
  out[6] = 0xfc;
  out.set(frame, 7);
  return out;
}

// Frames of the run before that a run starts with: the decoder's output
// is right from the second frame after the first one it can decode whole
// (the overlap of each frame with the one before, and the synthesis
// filter's memory), and one more for good measure.
const WARM_UP_FRAMES = 3;
const RUN_SECONDS = 0.5;
// Frames kept from the runs before, enough for any reservoir (511 bytes).
const HISTORY_FRAMES = 24;
// A run goes out early when the play position comes this close to its start.
const RUN_DUE_MS = 600;

// MP3 and AAC as runs of whole frames for decodeAudioData on the page.
class RunMaker {
  constructor(track, post) {
    this.track = track;
    this.post = post;
    this.history = []; // {bytes, time, samples, rate, channels, begin, size} of frames sent
    this.pending = [];
    this.atTrackStart = true; // the next frame is the track's first: nothing to start with
    this.trackStart = -1; // the time of the track's first frame
    this.nextTime = -1;
    this.framer = new Mp3Framer((bytes, time, header) => this._add(bytes, time, header, mp3MainData(bytes, header)));
  }

  _add(bytes, time, header, mainData) {
    if (this.trackStart < 0) this.trackStart = time;
    // Back at the track's first frame (a seek to the start): a decode from there is right from the start.
    if (this.history.length === 0 && this.pending.length === 0 && Math.abs(time - this.trackStart) < 1) this.atTrackStart = true;
    // Frames follow on from the ones before; a time far from that starts anew.
    if (this.nextTime < 0 || Math.abs(time - this.nextTime) > 200) this.nextTime = time;
    this.pending.push({ bytes: bytes.slice(), time: this.nextTime, samples: header.samples, rate: header.sampleRate,
      channels: header.channels, ...mainData });
    this.nextTime += (1000 * header.samples) / header.sampleRate;
    if (this.pending.reduce((sum, f) => sum + f.samples / f.rate, 0) >= RUN_SECONDS) this.send();
  }

  push(packet) {
    if (this.track.codec === 'mp3') {
      this.framer.push(packet);
      return;
    }
    if (packet.config || packet.data.length === 0) return;
    const samples = 1024;
    this._add(adtsFrame(packet.data, this.track), packet.timestamp, { samples, sampleRate: this.track.sampleRate, channels: this.track.channels },
      { begin: 0, size: packet.data.length });
  }

  // Sends the pending frames early when the play position is near them.
  due(positionMs) {
    if (this.pending.length > 0 && this.pending[0].time < positionMs + RUN_DUE_MS) this.send();
  }

  // The index in frames of the first frame whose data begins within frames
  // (frames before it hold its reservoir), counting back from k: where a
  // decode for frame k + WARM_UP_FRAMES on must start.
  static _decodableFrom(frames, k) {
    let need = frames[k].begin;
    let start = k;
    while (need > 0 && start > 0) {
      start -= 1;
      need -= frames[start].size;
    }
    return need > 0 ? -1 : start;
  }

  // Sends the pending frames (at least two frames to decode, which
  // decodeAudioData needs to know the stream, unless flushing).
  send(flushing = false) {
    if (this.pending.length === 0) return;
    const frames = [...this.history, ...this.pending];
    let first = this.history.length; // the first frame whose samples are sent
    let start = 0;
    if (!(this.atTrackStart && first === 0)) {
      // Mid-stream (after a seek the first frames are only warm-up).
      for (;;) {
        const from = first - WARM_UP_FRAMES >= 0 ? RunMaker._decodableFrom(frames, first - WARM_UP_FRAMES) : -1;
        if (from >= 0) {
          start = from;
          break;
        }
        if (first === frames.length - 1) return; // too few frames yet
        first += 1;
      }
    }
    if (frames.length - start < 2 && !flushing) return;
    const sent = frames.slice(first);
    const bytes = new Uint8Array(frames.slice(start).reduce((sum, f) => sum + f.bytes.length, 0));
    let at = 0;
    for (const frame of frames.slice(start)) {
      bytes.set(frame.bytes, at);
      at += frame.bytes.length;
    }
    const skipSamples = frames.slice(start, first).reduce((sum, f) => sum + f.samples, 0);
    const samples = sent.reduce((sum, f) => sum + f.samples, 0);
    this.post({ time: sent[0].time / 1000, rate: sent[0].rate, channels: sent[0].channels, codec: this.track.codec, bytes, skipSamples, samples });
    this.history = frames.slice(-HISTORY_FRAMES);
    this.pending = [];
    this.atTrackStart = false;
  }

  flush() {
    this.send(true);
    return Promise.resolve();
  }

  reset() {
    this.framer.reset();
    this.history = [];
    this.pending = [];
    this.atTrackStart = false;
    this.nextTime = -1;
  }

  close() {}
}

// MP3 and AAC through WebCodecs. MP3 bytes are cut into whole frames first
// (a packet may hold several, or part of one).
class BrowserDecoder {
  constructor(track, writer, onError) {
    this.track = track;
    this.writer = writer;
    this.onError = onError;
    this.framer = new Mp3Framer((bytes, time, header) => {
      if (!this.configured && !this._configure(header.sampleRate, header.channels)) return false;
      this._decode(bytes, time);
      return true;
    });
    this.decoder = null;
    this.failed = false;
    this.configured = false;
  }

  _open() {
    if (this.decoder || this.failed) return;
    this.decoder = new AudioDecoder({
      output: (data) => this._output(data),
      error: (error) => {
        this.failed = true;
        this.onError(`the sound could not be decoded (${error.message})`);
      },
    });
  }

  _configure(sampleRate, channels) {
    const config = { codec: 'mp3', sampleRate, numberOfChannels: channels };
    if (this.track.codec === 'aac') {
      if (!this.track.config) return false;
      config.codec = AAC_CODECS[this.track.objectType] ?? 'mp4a.40.2';
      config.description = this.track.config;
    }
    try {
      this.decoder.configure(config);
    } catch (error) {
      this.failed = true;
      this.onError(`sound in ${this.track.name} is not played (${error.message})`);
      return false;
    }
    this.configured = true;
    return true;
  }

  _output(data) {
    const count = data.numberOfFrames;
    const channels = Math.min(data.numberOfChannels, this.writer.channels);
    const planes = [];
    for (let c = 0; c < channels; ++c) {
      const plane = new Float32Array(count);
      data.copyTo(plane, { planeIndex: c, format: 'f32-planar' });
      planes.push(plane);
    }
    const time = data.timestamp / 1e6;
    const rate = data.sampleRate;
    data.close();
    if (this.writer.rate !== rate) return;
    // Samples follow on from the ones before; a time far from that starts anew.
    this.writer.begin(time);
    this.writer.write(count, (c, i) => planes[Math.min(c, channels - 1)][i]);
  }

  push(packet) {
    if (this.failed) return;
    this._open();
    if (this.track.codec === 'aac') {
      if (packet.config) return;
      if (!this.configured && !this._configure(this.track.sampleRate, this.track.channels)) return;
      this._decode(packet.data, packet.timestamp);
      return;
    }
    this.framer.push(packet);
  }

  _decode(bytes, timestamp) {
    try {
      this.decoder.decode(new EncodedAudioChunk({ type: 'key', timestamp: Math.round(timestamp * 1000), data: bytes }));
    } catch (error) {
      this.failed = true;
      this.onError(`the sound could not be decoded (${error.message})`);
    }
  }

  reset() {
    this.framer.reset();
    if (this.decoder && this.decoder.state !== 'closed') {
      this.decoder.reset();
      this.configured = false;
    }
  }

  close() {
    if (this.decoder && this.decoder.state !== 'closed') this.decoder.close();
  }
}

/**
 * The sound of one track: push(packet) in file order, reset() before the
 * packets from another place, due(position) as the play position moves,
 * flush() at the end of the file. MP3 and AAC go to WebCodecs'
 * AudioDecoder, or with audioDecoder 'decodeAudioData' (or no AudioDecoder
 * here) out as runs (postRun) for the page to decode.
 */
export class AudioPipeline {
  constructor(track, { chunkSeconds = 0.1, post, postRun, onError, audioDecoder = 'auto' }) {
    this.track = track;
    this.notice = audioNotice(track);
    this.decodedSamples = 0;
    const channels = Math.max(1, Math.min(track.channels || 1, 8));
    this.writer = new ChunkWriter(track.sampleRate, channels, chunkSeconds, (chunk) => {
      this.decodedSamples += chunk.planes[0].length;
      post(chunk);
    });
    this.decoder = null;
    if (this.notice) return;
    if (track.codec === 'mp3' || track.codec === 'aac') {
      if (typeof AudioDecoder === 'function' && audioDecoder !== 'decodeAudioData') {
        this.decoder = new BrowserDecoder(track, this.writer, (message) => {
          this.notice = message;
          onError?.(message);
        });
      } else {
        this.decoder = new RunMaker(track, (run) => {
          this.decodedSamples += run.samples;
          postRun(run);
        });
      }
    } else {
      this.decoder = new SampleDecoder(track, this.writer);
    }
  }

  get playable() {
    return this.decoder !== null && !this.notice;
  }

  push(packet) {
    if (!this.playable) return;
    // The MP3 decoder learns the rate from the frames.
    if (this.track.sampleRate !== this.writer.rate) this.writer.rate = this.track.sampleRate;
    this.decoder.push(packet);
  }

  due(positionMs) {
    if (this.playable && this.decoder instanceof RunMaker) this.decoder.due(positionMs);
  }

  async flush() {
    if (this.decoder instanceof RunMaker) this.decoder.flush();
    if (this.decoder instanceof BrowserDecoder && this.decoder.decoder && this.decoder.configured) {
      try {
        await this.decoder.decoder.flush();
      } catch {
        // reset or closed meanwhile
      }
    }
    this.writer.flush();
  }

  reset() {
    this.decoder?.reset();
    this.writer.reset();
  }

  close() {
    this.decoder?.close();
  }
}
