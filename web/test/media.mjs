// SPDX-License-Identifier: BSD-2-Clause
// Test files with pictures and sound: pictures made here as y4m and encoded
// with tavp6enc, sound made here (PCM, G.711; MP3 by Debian's lame), and a
// small remuxer that writes FLV and AVI files of both.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { mpegAudioFrame, readFlv } from '../src/containers.mjs';
import { concat, root } from './helpers.mjs';

export { concat };

const buildRoot = process.env.TAVP6_BUILD_ROOT || path.join(root, 'build');
export const encoderTool = path.join(buildRoot, 'release', 'tools', 'tavp6enc');

// ------------------------------------------------------------ pictures

/**
 * A y4m clip: picture(k, x, y) gives the luma at (x, y) of frame k; chroma is
 * flat unless chroma(k, x, y) gives [u, v] at chroma positions.
 */
export function makeY4m({ width, height, frames, fps = 25, luma, chroma }) {
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F${fps}:1 Ip A1:1 C420jpeg\n`);
  const cw = (width + 1) >> 1;
  const ch = (height + 1) >> 1;
  const frameSize = width * height + 2 * cw * ch;
  const out = Buffer.alloc(header.length + frames * (6 + frameSize));
  header.copy(out);
  let at = header.length;
  for (let k = 0; k < frames; ++k) {
    out.write('FRAME\n', at);
    at += 6;
    for (let y = 0; y < height; ++y) for (let x = 0; x < width; ++x) out[at++] = luma(k, x, y);
    for (let plane = 0; plane < 2; ++plane) {
      for (let y = 0; y < ch; ++y) {
        for (let x = 0; x < cw; ++x) out[at++] = chroma ? chroma(k, x, y)[plane] : 128;
      }
    }
  }
  return out;
}

// A moving pattern with some texture, so that the encoder has work to do.
export const movingLuma = (k, x, y) => (16 + ((x * 3 + y * 2 + k * 5) & 0x7f) + (((x >> 3) ^ (y >> 3)) & 1) * 40) & 0xff;

/** Encodes a y4m with tavp6enc: the file's bytes (the container from ext). */
export function encode(y4m, { ext = 'flv', alpha, args = [] } = {}) {
  const work = mkdtempSync(path.join(tmpdir(), 'tavp6-media-'));
  try {
    writeFileSync(path.join(work, 'in.y4m'), y4m);
    const extra = [];
    if (alpha) {
      writeFileSync(path.join(work, 'alpha.y4m'), alpha);
      extra.push('--alpha', path.join(work, 'alpha.y4m'));
    }
    const out = path.join(work, `out.${ext}`);
    execFileSync(encoderTool, ['-q', ...extra, ...args, '-o', out, path.join(work, 'in.y4m')]);
    return new Uint8Array(readFileSync(out));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// ------------------------------------------------------------ sound

/**
 * Sound of the given length: a quiet tone, with a loud click (a few
 * milliseconds of full-scale square wave) at each of clicks (seconds).
 * Returns one Float32Array per channel.
 */
export function makeSound({ rate, channels = 1, seconds, clicks = [], tone = 330, level = 0.1, shift = 0 }) {
  const length = Math.round(rate * seconds);
  const out = [];
  for (let c = 0; c < channels; ++c) {
    const samples = new Float32Array(length);
    for (let i = 0; i < length; ++i) samples[i] = level * Math.sin((2 * Math.PI * tone * (i + c * 7)) / rate);
    for (const time of clicks) {
      const start = Math.round(time * rate) - shift;
      const width = Math.max(8, Math.round(rate * 0.004));
      for (let i = Math.max(0, start); i < Math.min(length, start + width); ++i) samples[i] = ((i - start) >> 2) & 1 ? -0.9 : 0.9;
    }
    out.push(samples);
  }
  return out;
}

const clamp16 = (v) => Math.max(-32768, Math.min(32767, Math.round(v * 32767)));

/** Interleaved 16-bit little-endian PCM. */
export function pcm16(channels) {
  const length = channels[0].length;
  const out = new Uint8Array(2 * length * channels.length);
  const view = new DataView(out.buffer);
  for (let i = 0; i < length; ++i) {
    for (let c = 0; c < channels.length; ++c) view.setInt16(2 * (i * channels.length + c), clamp16(channels[c][i]), true);
  }
  return out;
}

/** Interleaved unsigned 8-bit PCM. */
export function pcm8(channels) {
  const length = channels[0].length;
  const out = new Uint8Array(length * channels.length);
  for (let i = 0; i < length; ++i) {
    for (let c = 0; c < channels.length; ++c) out[i * channels.length + c] = Math.max(0, Math.min(255, Math.round(128 + 127 * channels[c][i])));
  }
  return out;
}

// G.711 encoders (the classic segment search).
function muLawByte(sample) {
  const BIAS = 0x84;
  let value = clamp16(sample);
  const sign = value < 0 ? 0x80 : 0;
  if (value < 0) value = -value;
  value = Math.min(value, 32635) + BIAS;
  let exponent = 7;
  for (let mask = 0x4000; (value & mask) === 0 && exponent > 0; mask >>= 1) exponent -= 1;
  const mantissa = (value >> (exponent + 3)) & 0x0f;
  return ~(sign | (exponent << 4) | mantissa) & 0xff;
}

function aLawByte(sample) {
  let value = clamp16(sample) >> 3;
  let sign = 0x80;
  if (value < 0) {
    sign = 0;
    value = -value - 1;
  }
  let code;
  if (value < 32) {
    code = value >> 1;
  } else {
    let exponent = 1;
    while (value >= 64 << (exponent - 1) && exponent < 7) exponent += 1;
    code = (exponent << 4) | ((value >> exponent) & 0x0f);
  }
  return (sign | code) ^ 0x55;
}

/** Interleaved G.711 bytes. */
export function g711(channels, law) {
  const encodeByte = law === 'alaw' ? aLawByte : muLawByte;
  const length = channels[0].length;
  const out = new Uint8Array(length * channels.length);
  for (let i = 0; i < length; ++i) for (let c = 0; c < channels.length; ++c) out[i * channels.length + c] = encodeByte(channels[c][i]);
  return out;
}

/** A WAV file of 16-bit PCM. */
export function wav(channels, rate) {
  const data = pcm16(channels);
  const header = new Uint8Array(44);
  const view = new DataView(header.buffer);
  header.set(ascii('RIFF'), 0);
  view.setUint32(4, 36 + data.length, true);
  header.set(ascii('WAVEfmt '), 8);
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels.length, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2 * channels.length, true);
  view.setUint16(32, 2 * channels.length, true);
  view.setUint16(34, 16, true);
  header.set(ascii('data'), 36);
  view.setUint32(40, data.length, true);
  return concat([header, data]);
}

/** lame's delay from its input to the decoded output (encoder and decoder), in samples. */
export const MP3_DELAY = 576 + 529;

/** MP3 frames of the sound, by lame (constant bit rate, no tag frame, as in FLV files). */
export function mp3Frames(channels, rate, kbps = 96) {
  const work = mkdtempSync(path.join(tmpdir(), 'tavp6-mp3-'));
  try {
    writeFileSync(path.join(work, 'in.wav'), wav(channels, rate));
    execFileSync('lame', ['--quiet', '-m', channels.length === 1 ? 'm' : 'j', '-t', '-b', String(kbps), '--cbr', '--resample', String(rate / 1000),
      path.join(work, 'in.wav'), path.join(work, 'out.mp3')], { stdio: ['ignore', 'pipe', 'pipe'] });
    return splitMp3(new Uint8Array(readFileSync(path.join(work, 'out.mp3'))));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

/** An MP3 file cut at its frames: [{data, samples, sampleRate}]. */
export function splitMp3(bytes) {
  const frames = [];
  for (let at = 0; at + 4 <= bytes.length;) {
    const frame = mpegAudioFrame(bytes, at);
    if (!frame) {
      at += 1;
      continue;
    }
    frames.push({ data: bytes.subarray(at, at + frame.size), samples: frame.samples, sampleRate: frame.sampleRate });
    at += frame.size;
  }
  return frames;
}

/**
 * Raw AAC-LC frames of silence (a single channel element of one channel, or
 * a channel pair, with no spectral data) and their AudioSpecificConfig.
 */
export function silentAac({ rate = 44100, channels = 2, frames }) {
  const rates = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000];
  const rateIndex = rates.indexOf(rate);
  const config = Uint8Array.from([(2 << 3) | (rateIndex >> 1), ((rateIndex & 1) << 7) | (channels << 3)]);
  // Bits: element id, tag, then for each channel's stream: global gain,
  // ics_info (reserved, long window, shape, max_sfb 0, no prediction),
  // no pulse, TNS or gain control; a channel pair first says no common
  // window. Then the end element.
  const bits = [];
  const put = (value, count) => {
    for (let k = count - 1; k >= 0; --k) bits.push((value >> k) & 1);
  };
  const stream = () => {
    put(100, 8);
    put(0, 1); put(0, 2); put(0, 1); put(0, 6); put(0, 1);
    put(0, 1); put(0, 1); put(0, 1);
  };
  if (channels === 1) {
    put(0, 3); put(0, 4); stream();
  } else {
    put(1, 3); put(0, 4); put(0, 1); stream(); stream();
  }
  put(7, 3);
  while (bits.length % 8) bits.push(0);
  const frame = new Uint8Array(bits.length / 8);
  bits.forEach((bit, k) => { frame[k >> 3] |= bit << (7 - (k & 7)); });
  return { config, frames: Array.from({ length: frames }, () => frame) };
}

// ------------------------------------------------------------ FLV

function flvTag(type, timestamp, body) {
  const tag = new Uint8Array(11 + body.length + 4);
  tag[0] = type;
  tag[1] = body.length >> 16;
  tag[2] = (body.length >> 8) & 0xff;
  tag[3] = body.length & 0xff;
  tag[4] = (timestamp >> 16) & 0xff;
  tag[5] = (timestamp >> 8) & 0xff;
  tag[6] = timestamp & 0xff;
  tag[7] = (timestamp >>> 24) & 0xff;
  tag.set(body, 11);
  new DataView(tag.buffer).setUint32(11 + body.length, 11 + body.length);
  return tag;
}

function amfString(text) {
  return [(text.length >> 8) & 0xff, text.length & 0xff, ...Array.from(text, (c) => c.charCodeAt(0))];
}

function amfNumber(value) {
  const bytes = new Uint8Array(9);
  new DataView(bytes.buffer).setFloat64(1, value);
  return [...bytes];
}

function metadataBody(fields, index) {
  const body = [2, ...amfString('onMetaData'), 8, 0, 0, 0, Object.keys(fields).length + (index ? 1 : 0)];
  for (const [key, value] of Object.entries(fields)) body.push(...amfString(key), ...amfNumber(value));
  if (index) {
    body.push(...amfString('keyframes'), 3);
    for (const key of ['filepositions', 'times']) {
      const values = key === 'times' ? index.times : index.positions;
      body.push(...amfString(key), 10, 0, 0, (values.length >> 8) & 0xff, values.length & 0xff);
      for (const value of values) body.push(...amfNumber(value));
    }
    body.push(0, 0, 9);
  }
  body.push(0, 0, 9);
  return Uint8Array.from(body);
}

/**
 * An FLV file of video frames (as readFlv gives them: {timestamp, keyframe,
 * data, extra, alpha}) and sound tags ({timestamp, data}, data with its
 * first byte), interleaved by time, with an onMetaData tag holding the
 * keyframe index (unless index is false).
 */
export function muxFlv({ frames, alpha = false, audio = [], index = true, duration = 0, frameRate = 0, videoCodec }) {
  const codec = videoCodec ?? (alpha ? 5 : 4);
  const tags = [];
  for (const frame of frames) {
    const head = [((frame.keyframe ? 1 : 2) << 4) | codec, frame.extra ?? 0];
    if (alpha) head.push((frame.data.length >> 16) & 0xff, (frame.data.length >> 8) & 0xff, frame.data.length & 0xff);
    const body = new Uint8Array(head.length + frame.data.length + (alpha ? frame.alpha.length : 0));
    body.set(head);
    body.set(frame.data, head.length);
    if (alpha) body.set(frame.alpha, head.length + frame.data.length);
    tags.push({ type: 9, timestamp: Math.round(frame.timestamp), body, keyframe: frame.keyframe });
  }
  for (const packet of audio) tags.push({ type: 8, timestamp: Math.round(packet.timestamp), body: packet.data });
  // By time; at the same time the sound first, as common writers do.
  tags.sort((a, b) => a.timestamp - b.timestamp || a.type - b.type);
  const fields = { duration, framerate: frameRate, videocodecid: codec };
  const header = Uint8Array.from([0x46, 0x4c, 0x56, 1, (audio.length ? 4 : 0) | (frames.length ? 1 : 0), 0, 0, 0, 9, 0, 0, 0, 0]);
  const keyframes = tags.filter((t) => t.keyframe);
  const placeholder = { positions: keyframes.map(() => 0), times: keyframes.map(() => 0) };
  const metaSize = flvTag(18, 0, metadataBody(fields, index ? placeholder : null)).length;
  let position = header.length + metaSize;
  const positions = [];
  const times = [];
  for (const tag of tags) {
    tag.bytes = flvTag(tag.type, tag.timestamp, tag.body);
    if (tag.keyframe) {
      positions.push(position);
      times.push(tag.timestamp / 1000);
    }
    position += tag.bytes.length;
  }
  const meta = flvTag(18, 0, metadataBody(fields, index ? { positions, times } : null));
  return concat([header, meta, ...tags.map((t) => t.bytes)]);
}

/** The first byte of an FLV audio tag. */
export function flvAudioHeader(format, rate, bits, channels) {
  const rateCode = { 5512: 0, 11025: 1, 22050: 2, 44100: 3 }[rate] ?? 3;
  return (format << 4) | (rateCode << 2) | (bits === 16 ? 2 : 0) | (channels === 2 ? 1 : 0);
}

/** Sound bytes cut into FLV audio tags of about tagMs milliseconds each. */
export function audioTags(header, bytes, bytesPerSecond, tagMs = 50, prefix = []) {
  const step = Math.max(1, Math.round((bytesPerSecond * tagMs) / 1000));
  const tags = [];
  for (let at = 0; at < bytes.length; at += step) {
    const data = new Uint8Array(1 + prefix.length + Math.min(step, bytes.length - at));
    data[0] = header;
    data.set(prefix, 1);
    data.set(bytes.subarray(at, at + step), 1 + prefix.length);
    tags.push({ timestamp: (1000 * at) / bytesPerSecond, data });
  }
  return tags;
}

/** MP3 frames as FLV audio tags, one frame each. */
export function mp3Tags(frames, channels) {
  let samples = 0;
  return frames.map((frame) => {
    const data = new Uint8Array(1 + frame.data.length);
    data[0] = flvAudioHeader(frame.sampleRate === 8000 ? 14 : 2, 44100, 16, channels);
    data.set(frame.data, 1);
    const timestamp = (1000 * samples) / frame.sampleRate;
    samples += frame.samples;
    return { timestamp, data };
  });
}

// ------------------------------------------------------------ AVI

function riffChunk(id, ...parts) {
  const body = concat(parts);
  const out = new Uint8Array(8 + body.length + (body.length & 1));
  out.set(Array.from(id, (c) => c.charCodeAt(0)));
  new DataView(out.buffer).setUint32(4, body.length, true);
  out.set(body, 8);
  return out;
}

function riffList(kind, type, ...parts) {
  return riffChunk(kind, Uint8Array.from(Array.from(type, (c) => c.charCodeAt(0))), ...parts);
}

function le(values) {
  const out = new Uint8Array(4 * values.length);
  const view = new DataView(out.buffer);
  values.forEach((value, k) => view.setUint32(4 * k, value >>> 0, true));
  return out;
}

function words(values) {
  const out = new Uint8Array(2 * values.length);
  const view = new DataView(out.buffer);
  values.forEach((value, k) => view.setUint16(2 * k, value, true));
  return out;
}

const ascii = (text) => Uint8Array.from(Array.from(text, (c) => c.charCodeAt(0)));

/**
 * An AVI file: video frames (stream 0, fourcc VP62 or VP6A, records with
 * the alpha frame after a 24-bit size) and optionally a sound stream
 * (stream 1: {tag, channels, rate, bits, blockAlign, bytesPerSecond, chunks:
 * [{data, time}], scale, streamRate, sampleSize}), interleaved by time, and
 * the idx1 index.
 */
export function muxAvi({ frames, width, height, fps = 25, alpha = false, audio = null, videoHandler }) {
  const code = videoHandler ?? (alpha ? 'VP6A' : 'VP62');
  const streams = audio ? 2 : 1;
  const avih = riffChunk('avih', le([Math.round(1e6 / fps), 0, 0, 0x10, frames.length, 0, streams, 0, width, height, 0, 0, 0, 0]));
  const videoList = riffList('LIST', 'strl',
    riffChunk('strh', ascii('vids'), ascii(code), le([0, 0, 0, 1, fps, 0, frames.length, 0, 0xffffffff, 0, 0]), words([width, height])),
    riffChunk('strf', le([40, width, height]), words([1, 24]), ascii(code), le([width * height * 3, 0, 0, 0, 0])));
  const lists = [videoList];
  if (audio) {
    lists.push(riffList('LIST', 'strl',
      riffChunk('strh', ascii('auds'), le([0, 0, 0, 0, audio.scale, audio.streamRate, 0, 0, 0, 0xffffffff, audio.sampleSize]), words([0, 0, 0, 0])),
      riffChunk('strf', words([audio.tag, audio.channels]), le([audio.rate, audio.bytesPerSecond]), words([audio.blockAlign, audio.bits, 0]))));
  }
  const hdrl = riffList('LIST', 'hdrl', avih, ...lists);
  const records = frames.map((frame) => {
    const record = alpha ? concat([Uint8Array.from([frame.data.length >> 16, (frame.data.length >> 8) & 0xff, frame.data.length & 0xff]), frame.data, frame.alpha]) : frame.data;
    return { id: '00dc', time: frame.timestamp / 1000, data: record, key: frame.keyframe };
  });
  for (const chunk of audio?.chunks ?? []) records.push({ id: '01wb', time: chunk.time, data: chunk.data, key: true });
  records.sort((a, b) => a.time - b.time || (a.id < b.id ? 1 : -1));
  const movieParts = [];
  const index = [];
  let offset = 4; // from the 'movi' type
  for (const record of records) {
    const chunk = riffChunk(record.id, record.data);
    index.push(ascii(record.id), le([record.key ? 0x10 : 0, offset, record.data.length]));
    movieParts.push(chunk);
    offset += chunk.length;
  }
  const movi = riffList('LIST', 'movi', ...movieParts);
  const idx1 = riffChunk('idx1', ...index);
  return riffList('RIFF', 'AVI ', hdrl, movi, idx1);
}

/** The video frames of an FLV file made by tavp6enc. */
export const flvFrames = (bytes) => readFlv(bytes).frames;
