// SPDX-License-Identifier: BSD-2-Clause
// The sound's packets to samples, in the player's worker: PCM and G.711 in
// JavaScript, MP3 and AAC by the browser's own decoder (WebCodecs'
// AudioDecoder); formats the browser cannot play are only named. Samples
// leave in chunks of about chunkSeconds: {time (seconds of the first
// sample), rate, planes (one Float32Array per channel)}.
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

/** Why a track is not played, or null when it is (given what the engine has). */
export function audioNotice(track, engine = globalThis) {
  if (!track) return null;
  switch (track.codec) {
    case 'pcm':
      return track.bits === 8 || track.bits === 16 ? null : `sound in ${track.bits}-bit PCM is not played`;
    case 'alaw': case 'mulaw':
      return null;
    case 'mp3':
    case 'aac':
      return typeof engine.AudioDecoder === 'function' || track.codec === 'mp3' ? null
        : `sound in ${track.name} is not played (this browser does not decode it)`;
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

// MP3 and AAC through WebCodecs. MP3 bytes are cut into whole frames first
// (a packet may hold several, or part of one).
class BrowserDecoder {
  constructor(track, writer, onError) {
    this.track = track;
    this.writer = writer;
    this.onError = onError;
    this.rest = new Uint8Array(0);
    this.restTime = -1;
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
      const frame = mpegAudioFrame(data, at);
      if (!frame) {
        at += 1;
        continue;
      }
      if (at + frame.size > data.length) break;
      if (!this.configured && !this._configure(frame.sampleRate, frame.channels)) return;
      this._decode(data.subarray(at, at + frame.size), time);
      time += (1000 * frame.samples) / frame.sampleRate;
      at += frame.size;
    }
    this.rest = data.slice(at);
    this.restTime = time;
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
    this.rest = new Uint8Array(0);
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
 * packets from another place, flush() at the end of the file.
 */
export class AudioPipeline {
  constructor(track, { chunkSeconds = 0.1, post, onError }) {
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
      if (typeof AudioDecoder !== 'function') {
        this.notice = `sound in ${track.name} is not played (this browser has no audio decoder for workers)`;
        return;
      }
      this.decoder = new BrowserDecoder(track, this.writer, (message) => {
        this.notice = message;
        onError?.(message);
      });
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

  async flush() {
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
