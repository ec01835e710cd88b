// SPDX-License-Identifier: BSD-2-Clause
// The container readers in Node: AVI and IVF against the FLV of the same
// encode, reading in chunks, seek points and resuming at them, the sound's
// packets, and damaged or foreign files.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AviReader, FlvReader, IvfReader, detectContainer, openStream, readAvi, readFlv, readIvf, readVideo }
  from '../dist/tavp6.mjs';
import { random } from './helpers.mjs';
import { audioTags, concat, encode, flvAudioHeader, makeSound, makeY4m, movingLuma, mp3Frames, mp3Tags, muxAvi, muxFlv, pcm16 }
  from './media.mjs';

const summary = (frames) => frames.map((f) => ({ timestamp: Math.round(f.timestamp), keyframe: f.keyframe, extra: f.extra,
  data: Buffer.from(f.data).toString('base64'), alpha: f.alpha && Buffer.from(f.alpha).toString('base64') }));
const facts = (s) => [s.width, s.height, s.frameRate, s.hasAlpha, s.duration];

// Encodes of one clip into the three containers: 59x45 (cropped) and 64x48, with and without alpha.
const clips = [];
for (const [width, height] of [[59, 45], [64, 48]]) {
  for (const withAlpha of [false, true]) {
    const y4m = makeY4m({ width, height, frames: 24, luma: movingLuma });
    const alpha = withAlpha ? makeY4m({ width, height, frames: 24, luma: (k, x, y) => ((x + y) * 4 + k * 9) & 0xff }) : undefined;
    const files = Object.fromEntries(['flv', 'avi', 'ivf'].map((ext) => [ext, encode(y4m, { ext, alpha, args: ['--keyint', '8'] })]));
    clips.push({ name: `${width}x${height}${withAlpha ? ' with alpha' : ''}`, files });
  }
}
const readers = { flv: readFlv, avi: readAvi, ivf: readIvf };
const classes = { flv: FlvReader, avi: AviReader, ivf: IvfReader };

// Every packet of a file pushed in chunks of the given sizes.
function readInChunks(reader, bytes, next) {
  const packets = [];
  for (let at = 0; at < bytes.length;) {
    const size = next();
    packets.push(...reader.pushPackets(bytes.subarray(at, at + size)));
    at += size;
  }
  packets.push(...reader.endPackets());
  return packets;
}

test('AVI and IVF give the frames and facts of the FLV of the same encode, the crop derived from the declared size', () => {
  for (const clip of clips) {
    const flv = readFlv(clip.files.flv);
    assert.equal(flv.frames.length, 24);
    for (const ext of ['avi', 'ivf']) {
      const stream = readers[ext](clip.files[ext]);
      assert.equal(stream.container, ext);
      assert.deepEqual(facts(stream), facts(flv), `${clip.name} ${ext}`);
      assert.deepEqual(summary(stream.frames), summary(flv.frames), `${clip.name} ${ext}`);
      assert.deepEqual(summary(readVideo(clip.files[ext]).frames), summary(flv.frames));
    }
    assert.equal(flv.width, Number(clip.name.split('x')[0]));
  }
});

test('every reader gives the same packets for any chunking, through openStream too', () => {
  const next = random(5);
  for (const clip of clips) {
    for (const ext of ['flv', 'avi', 'ivf']) {
      const bytes = clip.files[ext];
      const whole = readers[ext](bytes);
      for (const chunking of [1, 13, 4096, 0]) {
        const size = () => chunking || 1 + next(2000);
        const reader = new classes[ext]();
        const packets = readInChunks(reader, bytes, size);
        assert.deepEqual(summary(packets), summary(whole.frames), `${clip.name} ${ext} ${chunking}`);
        assert.deepEqual(facts(reader), facts(whole));
        const stream = openStream();
        const viaStream = [];
        for (let at = 0; at < bytes.length; at += 5) viaStream.push(...stream.push(bytes.subarray(at, at + 5)));
        viaStream.push(...stream.end());
        assert.equal(stream.container, ext);
        assert.deepEqual(summary(viaStream), summary(whole.frames));
      }
    }
  }
});

test('seek points come from the FLV index, the AVI idx1 and the keyframes seen; a reader resumes at one', () => {
  for (const clip of clips) {
    for (const ext of ['flv', 'avi', 'ivf']) {
      const bytes = clip.files[ext];
      const whole = readers[ext](bytes);
      const keyframes = whole.frames.filter((f) => f.keyframe);
      assert.deepEqual(whole.seekPoints.map((p) => p.timestamp), keyframes.map((f) => f.timestamp), `${clip.name} ${ext}`);
      assert.deepEqual(whole.seekPoints.map((p) => p.position), keyframes.map((f) => f.position), `${clip.name} ${ext}`);
      // FLV and AVI know them from the file's start (the index), IVF as it goes.
      const reader = new classes[ext]();
      const headEnd = whole.frames[1].position;
      reader.pushPackets(bytes.subarray(0, headEnd));
      if (ext === 'avi') {
        const index = bytes.subarray(reader.indexPosition);
        assert.ok(reader.readIndex(index));
      }
      assert.equal(reader.seekPoints.length, ext === 'ivf' ? 1 : keyframes.length, `${clip.name} ${ext}`);
      const known = ext === 'ivf' ? whole : reader;
      const point = known.seekPoints[known.seekPoints.length - 1];
      assert.equal(reader.seekPointBefore(point.timestamp + 5)?.timestamp, ext === 'ivf' ? 0 : point.timestamp);
      assert.equal(reader.seekPointBefore(-1)?.timestamp, 0);
      reader.resumeAt(point);
      const packets = readInChunks(reader, bytes.subarray(point.position), () => 777);
      const from = whole.frames.findIndex((f) => f.position === point.position);
      assert.deepEqual(summary(packets.filter((p) => p.type === 'video')), summary(whole.frames.slice(from)), `${clip.name} ${ext}`);
      // The FLV index does not say frame numbers; the others do.
      assert.equal(packets[0].index, point.index >= 0 ? from : reader.frameCount - packets.length);
    }
  }
});

test('the sound of FLV and AVI files: the track and its packets with their times', () => {
  const video = readFlv(clips[0].files.flv);
  const sound = makeSound({ rate: 22050, channels: 2, seconds: 1 });
  const pcm = pcm16(sound);
  const flv = readFlv(muxFlv({ frames: video.frames, audio: audioTags(flvAudioHeader(3, 22050, 16, 2), pcm, 22050 * 4, 100) }));
  assert.deepEqual({ ...flv.audio }, { format: 3, codec: 'pcm', name: 'PCM', sampleRate: 22050, bits: 16, channels: 2 });
  assert.equal(flv.audioPackets.length, 10);
  assert.deepEqual(flv.audioPackets.map((p) => p.timestamp), [0, 100, 200, 300, 400, 500, 600, 700, 800, 900]);
  assert.deepEqual(concat(flv.audioPackets.map((p) => p.data)), pcm);
  assert.deepEqual(summary(flv.frames), summary(video.frames));

  // MP3: rate and channels from the frames (the tag's rate bits cannot say 8 kHz or 48 kHz).
  const mp3 = mp3Frames(makeSound({ rate: 48000, channels: 1, seconds: 0.5 }), 48000);
  const withMp3 = readFlv(muxFlv({ frames: video.frames, audio: mp3Tags(mp3, 1) }));
  assert.deepEqual([withMp3.audio.codec, withMp3.audio.sampleRate, withMp3.audio.channels], ['mp3', 48000, 1]);
  assert.equal(withMp3.audioPackets.length, mp3.length);
  assert.equal(withMp3.audioPackets[2].timestamp, 48);

  // Formats that are only named: the track says which.
  for (const [format, name, rate] of [[6, 'Nellymoser', 44100], [11, 'Speex', 16000], [1, 'ADPCM', 44100], [7, 'G.711 A-law', 8000]]) {
    const file = readFlv(muxFlv({ frames: video.frames.slice(0, 3), audio: [{ timestamp: 0, data: Uint8Array.from([flvAudioHeader(format, 44100, 16, 1), 1, 2]) }] }));
    assert.deepEqual([file.audio.name, file.audio.sampleRate], [name, rate]);
  }

  // AVI: PCM chunks timed by their bytes.
  const chunks = [0, 1, 2, 3].map((k) => ({ time: k * 0.25, data: pcm.subarray(k * 22050, (k + 1) * 22050) }));
  const avi = readAvi(muxAvi({ frames: video.frames, width: video.width, height: video.height,
    audio: { tag: 1, channels: 2, rate: 22050, bits: 16, blockAlign: 4, bytesPerSecond: 88200, scale: 1, streamRate: 22050, sampleSize: 4, chunks } }));
  assert.deepEqual([avi.audio.codec, avi.audio.sampleRate, avi.audio.channels, avi.audio.bits], ['pcm', 22050, 2, 16]);
  assert.deepEqual(avi.audioPackets.map((p) => p.timestamp), [0, 250, 500, 750]);
  assert.deepEqual(summary(avi.frames), summary(video.frames));
  assert.equal(avi.seekPoints.length, video.frames.filter((f) => f.keyframe).length);
});

test('files that are not VP6, or damaged, give frames or an error naming the container, the same whole and in chunks', () => {
  const video = readFlv(clips[0].files.flv);
  const ivfOther = clips[0].files.ivf.slice();
  ivfOther.set([0x56, 0x50, 0x38, 0x30], 8);
  for (const [bytes, pattern] of [
    [muxAvi({ frames: video.frames, width: 59, height: 45, videoHandler: 'XVID' }), /^AVI: no VP6 video stream \(the video codec is 'XVID'\)$/],
    [ivfOther, /^IVF: no VP6 video stream \(the IVF codec is 'VP80'\)$/],
    [muxFlv({ frames: [], audio: [{ timestamp: 0, data: Uint8Array.from([0x2f, 1]) }] }), /^FLV: no VP6 video stream$/],
    [muxFlv({ frames: video.frames, videoCodec: 7 }), /^FLV: no VP6 video stream \(the video codec id is 7\)$/],
    [new TextEncoder().encode('<html>not found</html>'), /not a VP6 file/],
  ]) {
    assert.throws(() => readVideo(bytes), { message: pattern });
    const stream = openStream();
    assert.throws(() => {
      for (let at = 0; at < bytes.length; at += 64) stream.push(bytes.subarray(at, at + 64));
      stream.end();
    }, { message: pattern });
  }
  assert.equal(detectContainer(new Uint8Array(2)), null);

  const next = random(3);
  const outcome = (read) => {
    try {
      return { frames: summary(read()) };
    } catch (error) {
      assert.match(error.message, /^(AVI|IVF): /);
      return { error: error.message };
    }
  };
  for (const clip of clips) {
    for (const ext of ['avi', 'ivf']) {
      for (let round = 0; round < 6; ++round) {
        let bytes = clip.files[ext].slice();
        if (round === 0) bytes = bytes.subarray(0, next(bytes.length));
        for (let k = 0; k < 1 + next(6); ++k) bytes[next(Math.min(bytes.length, round % 2 ? 400 : bytes.length))] = next(256);
        const whole = outcome(() => readers[ext](bytes).frames);
        const chunked = outcome(() => readInChunks(new classes[ext](), bytes, () => 61).filter((p) => p.type === 'video'));
        assert.deepEqual(chunked, whole, `${clip.name} ${ext} round ${round}`);
      }
    }
  }
});
