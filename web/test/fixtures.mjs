// SPDX-License-Identifier: BSD-2-Clause
// The files the browser tests play, written into a folder: clips in the
// three containers, with alpha, with sound of every kind the player knows,
// a clip for checking sync, a long clip, and bad files.
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';

import { readFlv } from '../src/containers.mjs';
import { conformanceStreams, writeFlv } from './helpers.mjs';
import {
  audioTags, encode, flvAudioHeader, g711, makeSound, makeY4m, movingLuma, MP3_DELAY, mp3Frames, mp3Tags, muxAvi, muxFlv,
  pcm16, pcm8, silentAac,
} from './media.mjs';

export const decoderTool = encoderToolPath().replace(/tavp6enc$/, 'tavp6dec');

function encoderToolPath() {
  return path.join(process.env.TAVP6_BUILD_ROOT || path.join(path.dirname(new URL(import.meta.url).pathname), '..', '..', 'build'),
    'release', 'tools', 'tavp6enc');
}

/** tavp6dec --framemd5 of a file: its lines. */
export function framemd5(file) {
  return execFileSync(decoderTool, ['--framemd5', file], { encoding: 'utf8' }).trim().split('\n');
}

// A picture that turns white for the frame at each of flashes (seconds).
function flashLuma(fps, flashes) {
  const white = new Set(flashes.map((t) => Math.round(t * fps)));
  return (k, x, y) => (white.has(k) ? 235 : movingLuma(k, x, y) >> 1);
}

export const SYNC_FLASHES = [0.6, 1.4, 2.2, 3.0, 3.8, 4.6];
export const SOUND_SECONDS = 2;

/** Writes the fixtures into dir; returns facts the tests check against. */
export function writeFixtures(dir) {
  const write = (name, bytes) => {
    writeFileSync(path.join(dir, name), bytes);
    return name;
  };
  const streams = conformanceStreams();
  const byName = (name) => streams.find((s) => s.name === name);
  // Colour frames of one stream (64x80, then 59x67 from its second keyframe
  // on) with the luma of another (64x96) as alpha.
  const colour = readFlv(byName('i9108').bytes).frames.slice(0, 11);
  const alphaSource = readFlv(byName('i9113').bytes).frames.slice(0, 11);
  write('alpha.flv', writeFlv(colour.map((frame, k) => ({ ...frame, alpha: alphaSource[k].data })), { alpha: true }));
  write('garbage.flv', Buffer.from('this is not a video file at all'));

  // One clip in the three containers (odd size: cropped), and with alpha.
  const y4m = makeY4m({ width: 61, height: 45, frames: 50, fps: 25, luma: movingLuma, chroma: (k, x, y) => [(x * 9 + k) & 0xff, (y * 7) & 0xff] });
  const alphaY4m = makeY4m({ width: 61, height: 45, frames: 50, fps: 25, luma: (k, x, y) => Math.min(255, Math.max(0, (x - 10 - (k % 20)) * 12)) });
  for (const ext of ['flv', 'avi', 'ivf']) write(`clip.${ext}`, encode(y4m, { ext, args: ['--keyint', '10'] }));
  write('clip-alpha.flv', encode(y4m, { alpha: alphaY4m, args: ['--keyint', '10'] }));
  write('clip-alpha.avi', encode(y4m, { ext: 'avi', alpha: alphaY4m, args: ['--keyint', '10'] }));

  // Sound of every kind, with the same pictures (2 s at 25 frames/s).
  const video = readFlv(encode(makeY4m({ width: 64, height: 48, frames: 50, fps: 25, luma: movingLuma }), { args: ['--keyint', '25'] }));
  const frames = video.frames;
  const flv = (name, audio) => write(name, muxFlv({ frames, audio, duration: SOUND_SECONDS, frameRate: 25 }));
  const stereo44 = makeSound({ rate: 44100, channels: 2, seconds: SOUND_SECONDS });
  const mono22 = makeSound({ rate: 22050, channels: 1, seconds: SOUND_SECONDS });
  const mono8 = makeSound({ rate: 8000, channels: 1, seconds: SOUND_SECONDS });
  const sound = {
    'mp3.flv': { codec: 'mp3', rate: 44100, channels: 2, samples: 0 },
    'pcm16.flv': { codec: 'pcm', rate: 44100, channels: 2, samples: 44100 * SOUND_SECONDS },
    'pcm8.flv': { codec: 'pcm', rate: 22050, channels: 1, samples: 22050 * SOUND_SECONDS },
    'alaw.flv': { codec: 'alaw', rate: 8000, channels: 1, samples: 8000 * SOUND_SECONDS },
    'mulaw.flv': { codec: 'mulaw', rate: 8000, channels: 1, samples: 8000 * SOUND_SECONDS },
    'aac.flv': { codec: 'aac', rate: 44100, channels: 2, samples: 0 },
    'mp3.avi': { codec: 'mp3', rate: 44100, channels: 2, samples: 0 },
    'pcm.avi': { codec: 'pcm', rate: 22050, channels: 1, samples: 22050 * SOUND_SECONDS },
  };
  const mp3 = mp3Frames(stereo44, 44100, 128);
  sound['mp3.flv'].samples = sound['mp3.avi'].samples = mp3.length * 1152;
  flv('mp3.flv', mp3Tags(mp3, 2));
  flv('pcm16.flv', audioTags(flvAudioHeader(3, 44100, 16, 2), pcm16(stereo44), 44100 * 4, 60));
  flv('pcm8.flv', audioTags(flvAudioHeader(0, 22050, 8, 1), pcm8(mono22), 22050, 70));
  flv('alaw.flv', audioTags(flvAudioHeader(7, 5512, 16, 1), g711(mono8, 'alaw'), 8000, 40));
  flv('mulaw.flv', audioTags(flvAudioHeader(8, 5512, 16, 1), g711(mono8, 'mulaw'), 8000, 40));
  const aac = silentAac({ rate: 44100, channels: 2, frames: Math.ceil((44100 * SOUND_SECONDS) / 1024) });
  sound['aac.flv'].samples = aac.frames.length * 1024;
  const aacHeader = flvAudioHeader(10, 44100, 16, 2);
  flv('aac.flv', [{ timestamp: 0, data: Uint8Array.from([aacHeader, 0, ...aac.config]) },
    ...aac.frames.map((frame, k) => ({ timestamp: (1000 * 1024 * k) / 44100, data: Uint8Array.from([aacHeader, 1, ...frame]) }))]);
  flv('nellymoser.flv', audioTags(flvAudioHeader(6, 44100, 16, 1), new Uint8Array(64 * 40), 64 * 20, 50));
  flv('speex.flv', audioTags(flvAudioHeader(11, 44100, 16, 1), new Uint8Array(42 * 40), 42 * 20, 50));
  const aviBase = { frames, width: video.width, height: video.height, fps: 25 };
  let at = 0;
  write('mp3.avi', muxAvi({ ...aviBase, audio: { tag: 0x55, channels: 2, rate: 44100, bits: 0, blockAlign: 1152, bytesPerSecond: 16000, scale: 1152, streamRate: 44100, sampleSize: 0,
    chunks: mp3.map((f) => ({ time: (1152 * at++) / 44100, data: f.data })) } }));
  const pcmBytes = pcm16(mono22);
  write('pcm.avi', muxAvi({ ...aviBase, audio: { tag: 1, channels: 1, rate: 22050, bits: 16, blockAlign: 2, bytesPerSecond: 44100, scale: 1, streamRate: 22050, sampleSize: 2,
    chunks: Array.from({ length: 20 }, (_, k) => ({ time: k * 0.1, data: pcmBytes.subarray(k * 4410, (k + 1) * 4410) })) } }));

  // Sync: white pictures and clicks at the same times (the clicks put
  // earlier by lame's delay, so that they are heard at those times).
  const syncVideo = readFlv(encode(makeY4m({ width: 48, height: 32, frames: 125, fps: 25, luma: flashLuma(25, SYNC_FLASHES) }), { args: ['--keyint', '25', '--q', '40'] }));
  const clicks = makeSound({ rate: 44100, channels: 1, seconds: 5, clicks: SYNC_FLASHES, level: 0.02 });
  write('sync-pcm.flv', muxFlv({ frames: syncVideo.frames, audio: audioTags(flvAudioHeader(3, 44100, 16, 1), pcm16(clicks), 88200, 50), duration: 5, frameRate: 25 }));
  const shifted = makeSound({ rate: 44100, channels: 1, seconds: 5, clicks: SYNC_FLASHES, level: 0.02, shift: MP3_DELAY });
  write('sync-mp3.flv', muxFlv({ frames: syncVideo.frames, audio: mp3Tags(mp3Frames(shifted, 44100, 128), 1), duration: 5, frameRate: 25 }));

  // Bad files.
  const clipFlv = encode(y4m, { args: ['--keyint', '10'] });
  write('truncated.flv', clipFlv.subarray(0, 200));
  write('audio-only.flv', muxFlv({ frames: [], audio: audioTags(flvAudioHeader(3, 44100, 16, 2), pcm16(stereo44).subarray(0, 8820), 44100 * 4, 50) }));
  write('other-codec.flv', muxFlv({ frames, videoCodec: 2 }));
  return { sound };
}

/** A long clip (seconds at fps, keyframes each second) of size bytes per frame about, for memory and seeking. */
export function writeLongClip(dir, name, { seconds, fps = 25, width = 64, height = 48, q = 50 }) {
  const gop = readFlv(encode(makeY4m({ width, height, frames: fps, fps, luma: movingLuma }), { args: ['--keyint', String(fps), '--q', String(q)] })).frames;
  const frames = [];
  for (let s = 0; s < seconds; ++s) {
    for (let k = 0; k < gop.length; ++k) frames.push({ ...gop[k], timestamp: Math.round((1000 * (s * fps + k)) / fps) });
  }
  writeFileSync(path.join(dir, name), muxFlv({ frames, duration: seconds, frameRate: fps }));
  return frames.length;
}
