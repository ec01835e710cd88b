// SPDX-License-Identifier: BSD-2-Clause
// The container readers in Node: AVI and IVF against the FLV of the same
// encode, reading in chunks, seek points and resuming at them, the sound's
// packets, and damaged or foreign files.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { AviReader, FlvReader, IvfReader, detectContainer, openStream, readAvi, readFlv, readIvf, readVideo }
  from '../dist/tavp6.mjs';
import { random } from './helpers.mjs';
import { concat, encode, flvAudioHeader, makeSound, makeY4m, movingLuma, muxAvi, muxFlv, pcm16, splitMp3, wav } from './media.mjs';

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

test('the sound of FLV and AVI files (as tavp6enc --audio writes them): the track and its packets with their times', () => {
  const y4m = makeY4m({ width: 59, height: 45, frames: 24, luma: movingLuma });
  const video = readFlv(encode(y4m, { args: ['--keyint', '8'] }));
  const stereo = makeSound({ rate: 22050, channels: 2, seconds: 1 });
  const pcm = pcm16(stereo);
  // Each packet's time is that of its first sample.
  const sampleTimes = (packets, bytesPerSample, rate) => {
    let samples = 0;
    return packets.map((p) => {
      const time = (1000 * samples) / rate;
      samples += p.data.length / bytesPerSample;
      return time;
    });
  };
  for (const ext of ['flv', 'avi']) {
    const file = readVideo(encode(y4m, { ext, audio: wav(stereo, 22050), args: ['--keyint', '8'] }));
    assert.deepEqual([file.audio.codec, file.audio.name, file.audio.sampleRate, file.audio.bits, file.audio.channels], ['pcm', 'PCM', 22050, 16, 2], ext);
    assert.ok(file.audioPackets.length > 10, `${ext}: ${file.audioPackets.length} packets`);
    assert.deepEqual(concat(file.audioPackets.map((p) => p.data)), pcm, ext);
    const times = sampleTimes(file.audioPackets, 4, 22050);
    // FLV times are whole milliseconds.
    file.audioPackets.forEach((p, k) => assert.ok(Math.abs(p.timestamp - times[k]) < (ext === 'flv' ? 1 : 1e-6), `${ext} packet ${k}: ${p.timestamp} ms`));
    assert.deepEqual(summary(file.frames), summary(video.frames), ext);
    if (ext === 'avi') assert.equal(file.seekPoints.length, video.frames.filter((f) => f.keyframe).length);
  }

  // MP3: rate and channels from the frames (an FLV tag's rate bits cannot
  // say 8 kHz or 48 kHz; FLV's format 14 is MP3 at 8 kHz).
  for (const [rate, channels, flvFormat] of [[48000, 1, 2], [8000, 1, 14], [22050, 2, 2]]) {
    const sound = wav(makeSound({ rate, channels, seconds: 0.5 }), rate);
    for (const ext of ['flv', 'avi']) {
      const file = readVideo(encode(y4m, { ext, audio: sound, mp3: true, kbps: 32, args: ['--keyint', '8'] }));
      const name = `${ext} ${rate} Hz`;
      assert.deepEqual([file.audio.codec, file.audio.sampleRate, file.audio.channels], ['mp3', rate, channels], name);
      if (ext === 'flv') assert.equal(file.audio.format, flvFormat, name);
      const frames = splitMp3(concat(file.audioPackets.map((p) => p.data)));
      assert.equal(file.audioPackets.length, frames.length, `${name}: a frame a packet`);
      assert.ok(frames.length * frames[0].samples >= rate / 2, name);
      file.audioPackets.forEach((p, k) => {
        const time = (1000 * k * frames[0].samples) / rate;
        assert.ok(Math.abs(p.timestamp - time) < (ext === 'flv' ? 1 : 1e-6), `${name} packet ${k}: ${p.timestamp} ms, not ${time}`);
      });
    }
  }

  // Formats that are only named: the track says which.
  for (const [format, name, rate] of [[6, 'Nellymoser', 44100], [11, 'Speex', 16000], [1, 'ADPCM', 44100], [7, 'G.711 A-law', 8000]]) {
    const file = readFlv(muxFlv({ frames: video.frames.slice(0, 3), audio: [{ timestamp: 0, data: Uint8Array.from([flvAudioHeader(format, 44100, 16, 1), 1, 2]) }] }));
    assert.deepEqual([file.audio.name, file.audio.sampleRate], [name, rate]);
  }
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
