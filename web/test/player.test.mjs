// SPDX-License-Identifier: BSD-2-Clause
// The player in headless Chromium, over time: sound of each format (decoded
// sample counts, seconds heard on the context's clock), notices for sound
// that is not played, picture and sound in sync, streaming from a slow
// server, seeks by Range requests, bounded memory over a long file, no
// long task on the page, the autoplay rules, and screenshots.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { browserAndServer, launchChromium } from './chromium.mjs';
import { SOUND_SECONDS, SYNC_FLASHES, writeFixtures, writeLongClip } from './fixtures.mjs';
import { encode, makeY4m, movingLuma } from './media.mjs';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const artefacts = process.env.TAVP6_ARTEFACTS || path.join(webDir, '..', 'build', 'web-artefacts');
mkdirSync(artefacts, { recursive: true });
const fixtures = mkdtempSync(path.join(tmpdir(), 'tavp6-player-'));
const { sound, mp3Low } = writeFixtures(fixtures);
const longFrames = writeLongClip(fixtures, 'long.flv', { seconds: 60, width: 320, height: 240, q: 45 });
writeFileSync(path.join(fixtures, 'vga.flv'), encode(makeY4m({ width: 640, height: 480, frames: 75, fps: 25, luma: movingLuma,
  chroma: (k, x, y) => [(x + k * 2) & 0xff, (y * 2 + 64) & 0xff] }), { args: ['--keyint', '25', '--bitrate', '1500'] }));
for (const draw of ['page', 'worker']) {
  writeFileSync(path.join(fixtures, draw === 'page' ? 'element.html' : `element-${draw}.html`), `<!DOCTYPE html><html lang="en"><head>
<meta charset="utf-8"><title>element</title><script type="module" src="/dist/tavp6-player.mjs"></script></head>
<body style="margin:0"><tavp6-player id="player" controls draw="${draw}"></tavp6-player></body></html>`);
}

const log = [];
// /slow/ sends at about 100 KB/s, /slower/ at 40 KB/s.
const throttle = (pathname) => (pathname.startsWith('/slow/') ? 100000 : pathname.startsWith('/slower/') ? 40000 : 0);
const web = browserAndServer({ mounts: { '/': webDir, '/fixtures/': fixtures, '/slow/': fixtures, '/slower/': fixtures },
  log: (line) => log.push(line), throttle }, () => rmSync(fixtures, { recursive: true, force: true }));

async function elementPage(query = '', file = 'element.html') {
  const page = await web.browser.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  await page.goto(`${web.base}/fixtures/${file}${query}`);
  await page.waitForFunction(() => customElements.get('tavp6-player') !== undefined);
  return page;
}

const waitFor = (page, fn, timeout = 20000, ...args) => page.waitForFunction(fn, { timeout }, ...args);
const stats = (page) => page.evaluate(() => document.getElementById('player').getStats());

test('sound: MP3, AAC, PCM and G.711 are played (every sample decoded, heard for the clip\'s length); other formats give a notice', async () => {
  const page = await elementPage();
  for (const [name, expected] of Object.entries(sound)) {
    await page.evaluate((src) => {
      const player = document.getElementById('player');
      player.src = `/fixtures/${src}`;
      return new Promise((resolve) => player.addEventListener('canplaythrough', resolve, { once: true }));
    }, name);
    // At twice the speed (the seconds heard are the clip's).
    await page.evaluate(() => {
      const player = document.getElementById('player');
      player.playbackRate = 2;
      return player.play();
    });
    await waitFor(page, () => document.getElementById('player').ended);
    const s = await stats(page);
    assert.deepEqual([s.audioCodec, s.audioSampleRate, s.audioChannels], [expected.codec, expected.rate, expected.channels], name);
    // The browser's decoders may hold back the last frame or two.
    const slack = expected.codec === 'mp3' ? 2 * 1152 : expected.codec === 'aac' ? 2 * 1024 : 0;
    assert.ok(s.audioDecodedSamples <= expected.samples && s.audioDecodedSamples >= expected.samples - slack,
      `${name}: ${s.audioDecodedSamples} samples decoded of ${expected.samples}`);
    assert.ok(Math.abs(s.audioPlayedSeconds - SOUND_SECONDS) < 0.15, `${name}: ${s.audioPlayedSeconds} s heard`);
    assert.ok(s.framesShown >= 40, `${name}: ${s.framesShown} pictures`);
    assert.deepEqual(await page.evaluate(() => document.getElementById('player').notices), [], name);
  }
  for (const [name, format] of [['nellymoser.flv', 'Nellymoser'], ['speex.flv', 'Speex']]) {
    await page.evaluate((src) => { document.getElementById('player').src = `/fixtures/${src}`; }, name);
    await waitFor(page, () => document.getElementById('player').readyState >= 3);
    await page.evaluate(() => {
      const player = document.getElementById('player');
      player.playbackRate = 2;
      return player.play();
    });
    await waitFor(page, () => document.getElementById('player').ended);
    const notice = await page.evaluate(() => [...document.getElementById('player').shadowRoot.querySelectorAll('.notices li')].map((li) => li.textContent));
    assert.deepEqual(notice, [`Sound in ${format} is not played`], name);
    const s = await stats(page);
    assert.equal(s.audioPlayedSeconds, 0, name);
    assert.ok(s.framesShown >= 40, `${name}: the picture plays (${s.framesShown} shown)`);
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Plays a file at 4 times the speed, with a seek to seekTo (s) once 0.5 s
// has played when given, and keeps the decoded sound as it reaches the
// sound's output: window.sound[key] = {chunks (in time order), afterSeek
// (the index of the first chunk after the seek)}.
async function recordSound(page, key, src, { audioDecoder = 'auto', seekTo } = {}) {
  return page.evaluate(async (key, src, audioDecoder, seekTo) => {
    const player = document.getElementById('player');
    const output = player.player._audio;
    if (!output.recorded) {
      const add = output.add.bind(output);
      output.add = (chunk) => {
        output.recorded.push({ time: chunk.time, rate: chunk.rate, planes: chunk.planes.map((p) => p.slice()) });
        add(chunk);
      };
    }
    output.recorded = [];
    player.player.options.audioDecoder = audioDecoder;
    player.src = src;
    await new Promise((resolve) => player.addEventListener('canplaythrough', resolve, { once: true }));
    player.playbackRate = 4;
    await player.play();
    let afterSeek = -1;
    if (seekTo !== undefined) {
      await new Promise((resolve) => {
        const check = () => (player.currentTime >= 0.5 ? resolve() : setTimeout(check, 10));
        check();
      });
      await new Promise((resolve) => {
        player.addEventListener('seeked', resolve, { once: true });
        player.currentTime = seekTo;
        afterSeek = output.recorded.length;
      });
    }
    await new Promise((resolve) => player.addEventListener('ended', resolve, { once: true }));
    const after = new Set(output.recorded.slice(Math.max(0, afterSeek)));
    const chunks = [...output.recorded].sort((a, b) => a.time - b.time);
    window.sound ??= {};
    window.sound[key] = afterSeek < 0 ? { chunks, afterSeek } : { chunks: chunks.filter((c) => after.has(c)), afterSeek: 0 };
    return { notices: player.notices, stats: player.getStats() };
  }, key, src, audioDecoder, seekTo);
}

// Sound recorded by recordSound as one run of samples per channel: its
// start (s), its length, and the places where a chunk does not start where
// the one before ended (more than half a sample away).
function joinSound(page, key) {
  return page.evaluate((key) => {
    const { chunks } = window.sound[key];
    const rate = chunks[0].rate;
    const length = chunks.reduce((sum, c) => sum + c.planes[0].length, 0);
    const planes = chunks[0].planes.map(() => new Float32Array(length));
    const gaps = [];
    let at = 0;
    for (const [k, chunk] of chunks.entries()) {
      if (k > 0 && Math.abs((chunk.time - chunks[0].time) * rate - at) > 0.5) gaps.push({ chunk: k, at, time: chunk.time });
      chunk.planes.forEach((plane, c) => planes[c].set(plane, at));
      at += chunk.planes[0].length;
    }
    window.sound[key].joined = { start: chunks[0].time, rate, planes };
    return { start: chunks[0].time, length, gaps };
  }, key);
}

// The largest difference between two joined sounds, the second placed at
// its start against the first, moved by up to slack samples where that
// fits better (FLV times are whole milliseconds).
function soundDifference(page, reference, other, slack = 0) {
  return page.evaluate((reference, other, slack) => {
    const a = window.sound[reference].joined;
    const b = window.sound[other].joined;
    const at = Math.round((b.start - a.start) * a.rate);
    let best = { shift: 0, difference: Infinity };
    for (let shift = -slack; shift <= slack; ++shift) {
      let difference = 0;
      for (let c = 0; c < b.planes.length && difference < best.difference; ++c) {
        for (let i = 0; i < b.planes[c].length; ++i) {
          const j = at + shift + i;
          difference = Math.max(difference, j >= 0 && j < a.planes[c].length ? Math.abs(a.planes[c][j] - b.planes[c][i]) : Infinity);
        }
      }
      if (difference < best.difference) best = { shift, difference };
    }
    return best;
  }, reference, other, slack);
}

test('sound without WebCodecs\' AudioDecoder: MP3 and AAC by decodeAudioData on runs of whole frames, joined sample for sample as one decode gives them, also after a seek', async () => {
  const page = await elementPage();
  const files = [['mp3.flv', sound['mp3.flv']], ['mp3-low.flv', mp3Low], ['aac.flv', sound['aac.flv']]];
  for (const [name, expected] of files) {
    const reference = await recordSound(page, `${name} AudioDecoder`, `/fixtures/${name}`);
    const runs = await recordSound(page, `${name} runs`, `/fixtures/${name}`, { audioDecoder: 'decodeAudioData' });
    assert.deepEqual([reference.notices, runs.notices], [[], []], name);
    assert.deepEqual([runs.stats.audioSampleRate, runs.stats.audioChannels], [expected.rate, expected.channels], name);
    // Every frame's samples: the runs start at the track's first frame, so nothing is skipped.
    assert.equal(runs.stats.audioDecodedSamples, expected.samples, `${name}: samples by decodeAudioData`);
    const joined = await joinSound(page, `${name} runs`);
    assert.deepEqual([joined.start, joined.length, joined.gaps], [0, expected.samples, []], name);
    const referenceJoined = await joinSound(page, `${name} AudioDecoder`);
    assert.deepEqual([referenceJoined.start, referenceJoined.gaps], [0, []], name);
    // The browser's AudioDecoder may hold back the last frame or two.
    assert.ok(referenceJoined.length >= expected.samples - 2 * 1152, `${name}: ${referenceJoined.length} samples by AudioDecoder`);
    assert.deepEqual(await soundDifference(page, `${name} runs`, `${name} AudioDecoder`), { shift: 0, difference: 0 }, name);
  }
  // After a seek the runs start anew: from the first frame they can decode whole, the same samples.
  for (const [name] of files.slice(0, 2)) {
    const afterSeek = await recordSound(page, `${name} after a seek`, `/fixtures/${name}`, { audioDecoder: 'decodeAudioData', seekTo: 1.1 });
    assert.deepEqual(afterSeek.notices, [], name);
    const joined = await joinSound(page, `${name} after a seek`);
    assert.deepEqual(joined.gaps, [], name);
    assert.ok(joined.start > 0.5 && joined.start <= 1.1, `${name}: the sound after the seek starts at ${joined.start} s`);
    const { difference } = await soundDifference(page, `${name} runs`, `${name} after a seek`, 48);
    assert.equal(difference, 0, `${name} after a seek`);
  }
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('picture and sound in sync: each white picture is shown within 40 ms of its click being heard (drawn on the page and in the worker, MP3 by decodeAudioData too)', async () => {
  // Each way on a page of its own, all at once.
  await Promise.all([['element.html', 'sync-pcm.flv'], ['element.html', 'sync-mp3.flv'], ['element-worker.html', 'sync-mp3.flv'],
    ['element.html', 'sync-mp3.flv', 'decodeAudioData']].map(async ([file, name, audioDecoder]) => {
    const page = await elementPage('', file);
    await page.evaluate((src, audioDecoder) => {
      const player = document.getElementById('player');
      player.player.options.audioDecoder = audioDecoder ?? 'auto';
      window.sync = { clicks: [], whites: [], offsets: [] };
      // The clicks in each buffer as it is started, in the context's time.
      if (!window.patched) {
        window.patched = true;
        const start = AudioBufferSourceNode.prototype.start;
        AudioBufferSourceNode.prototype.start = function (when, offset = 0) {
          const data = this.buffer.getChannelData(0);
          const rate = this.buffer.sampleRate;
          for (let i = Math.ceil(offset * rate); i < data.length; ++i) {
            if (Math.abs(data[i]) > 0.5 && (i === 0 || Math.abs(data[i - 1]) <= 0.5) && (i < 8 || Math.abs(data[i - 8]) <= 0.5)) {
              window.sync.clicks.push({ context: this.context, time: Math.max(when, this.context.currentTime) + (i / rate - offset) / this.playbackRate.value });
            }
          }
          return start.call(this, when, offset);
        };
      }
      if (!window.listening) window.listening = player.player.addEventListener('frame', (event) => {
        const canvas = player.shadowRoot.querySelector('canvas');
        const probe = document.createElement('canvas');
        probe.width = probe.height = 1;
        const context = probe.getContext('2d');
        context.drawImage(canvas, canvas.width >> 1, canvas.height >> 1, 1, 1, 0, 0, 1, 1);
        const [r] = context.getImageData(0, 0, 1, 1).data;
        if (r > 240) window.sync.whites.push({ at: performance.now(), timestamp: event.detail.timestamp });
        window.sync.offsets.push(player.getStats().avOffsetMs);
      }) ?? true;
      player.src = `/fixtures/${src}`;
      return new Promise((resolve) => player.addEventListener('canplaythrough', resolve, { once: true }));
    }, name, audioDecoder);
    await page.evaluate(() => document.getElementById('player').play());
    await waitFor(page, () => document.getElementById('player').ended);
    const result = await page.evaluate(() => {
      // A click is heard when the output timestamp says its sample is.
      const clicks = window.sync.clicks.map(({ context, time }) => {
        const stamp = context.getOutputTimestamp();
        return stamp.performanceTime + (time - stamp.contextTime) * 1000;
      });
      return { clicks, whites: window.sync.whites, offsets: window.sync.offsets.slice(2) };
    });
    assert.equal(result.whites.length, SYNC_FLASHES.length, `${name}: white pictures ${JSON.stringify(result.whites)}`);
    assert.equal(result.clicks.length, SYNC_FLASHES.length, `${name}: clicks ${result.clicks.length}`);
    const differences = result.whites.map((white, k) => Math.round(white.at - result.clicks[k]));
    const label = `${file} ${name}${audioDecoder ? ` ${audioDecoder}` : ''}`;
    assert.ok(differences.every((d) => Math.abs(d) <= 40), `${label}: picture minus sound ${differences.join(', ')} ms`);
    assert.ok(result.offsets.every((o) => Math.abs(o) <= 40), `${label}: avOffsetMs ${Math.min(...result.offsets)}..${Math.max(...result.offsets)}`);
    await page.close();
  }));
});

test('streaming: the first picture before the file has arrived, canplay, progress and buffered as it downloads, waiting when playback catches up', async () => {
  const page = await elementPage();
  const events = await page.evaluate(() => new Promise((resolve) => {
    const player = document.getElementById('player');
    const seen = [];
    const started = performance.now();
    const note = (type) => {
      const b = player.buffered;
      seen.push({ type, at: Math.round(performance.now() - started), bufferedEnd: b.length ? b.end(b.length - 1) : 0, readyState: player.readyState });
    };
    for (const type of ['loadeddata', 'canplay', 'progress', 'waiting', 'playing', 'ended']) player.addEventListener(type, () => note(type));
    player.addEventListener('canplay', () => player.play(), { once: true });
    player.addEventListener('ended', () => resolve(seen), { once: true });
    // 387 KB for 2 s of sound and pictures, at about 100 KB/s.
    player.src = '/slow/pcm16.flv';
  }));
  const first = (type) => events.find((e) => e.type === type);
  assert.ok(first('loadeddata').at < 1000 && first('loadeddata').bufferedEnd < 1, `first picture ${JSON.stringify(first('loadeddata'))}`);
  assert.ok(first('canplay').bufferedEnd >= 0.3 && first('canplay').bufferedEnd < 1.5, `canplay ${JSON.stringify(first('canplay'))}`);
  const progress = events.filter((e) => e.type === 'progress');
  assert.ok(progress.length >= 5, `${progress.length} progress events`);
  assert.ok(progress.every((e, k) => k === 0 || e.bufferedEnd >= progress[k - 1].bufferedEnd), 'buffered grows');
  const waiting = events.filter((e) => e.type === 'waiting');
  assert.ok(waiting.length >= 1, 'playback caught up with the download');
  assert.ok(events.findIndex((e) => e.type === 'playing') < events.findIndex((e) => e.type === 'waiting'));
  assert.ok(events.at(-2).type === 'playing' || events.some((e, k) => e.type === 'playing' && k > events.indexOf(waiting[0])), 'and went on');
  assert.ok(events.at(-1).at > 3000, 'the download took its time');
  await page.close();
});

test('seeks beyond the download use Range requests from the keyframe index (the server answers 206); memory stays bounded', async () => {
  const page = await elementPage();
  log.length = 0;
  await page.evaluate(() => {
    const player = document.getElementById('player');
    player.player.options.bufferBytes = 1 << 20;
    player.player.addEventListener('frame', (event) => { window.shown = event.detail; });
    player.src = '/slower/long.flv';
    return new Promise((resolve) => player.addEventListener('loadeddata', resolve, { once: true }));
  });
  for (const target of [50.02, 10.5, 33.3]) {
    const took = await page.evaluate((time) => new Promise((resolve) => {
      const player = document.getElementById('player');
      const started = performance.now();
      player.addEventListener('seeked', () => resolve(performance.now() - started), { once: true });
      player.currentTime = time;
    }), target);
    const shown = await page.evaluate(() => window.shown);
    assert.equal(shown.timestamp, Math.floor(target * 25) * 40, `the frame of ${target} s`);
    assert.ok(took < 3000, `seek to ${target} s took ${took} ms`);
  }
  const ranges = log.filter((line) => /GET \/slower\/long\.flv 206 \d+-/.test(line));
  assert.ok(ranges.length >= 2, `Range requests: ${log.join('; ')}`);
  page.problems.length = 0;
  await page.close();

  // A 60 s file of 320x240 in a window of 1 MB, played at 16 times the speed.
  const memory = await elementPage();
  const samples = await memory.evaluate(() => new Promise((resolve) => {
    const player = document.getElementById('player');
    player.player.options.bufferBytes = 1 << 20;
    player.src = '/fixtures/long.flv';
    const held = [];
    player.addEventListener('canplay', () => {
      player.playbackRate = 16;
      player.play();
    }, { once: true });
    player.addEventListener('timeupdate', () => held.push(player.getStats().bufferedBytes));
    player.addEventListener('ended', () => resolve({ held, stats: player.getStats() }), { once: true });
  }));
  // The window, the keyframe groups between the decoder and the play
  // position, and what one read brings: far less than the file.
  const most = Math.max(...samples.held);
  const fileBytes = statSync(path.join(fixtures, 'long.flv')).size;
  assert.ok(most <= 1.25 * (1 << 20) && most < fileBytes / 4, `held at most ${most} bytes of ${fileBytes}`);
  assert.ok(samples.stats.framesDecoded >= longFrames * 0.5, `decoded ${samples.stats.framesDecoded} of ${longFrames}`);
  await memory.close();
});

test('no task on the page takes 50 ms or more while 640x480 plays and seeks', async () => {
  const page = await elementPage();
  const result = await page.evaluate(() => new Promise((resolve) => {
    const player = document.getElementById('player');
    const longTasks = [];
    player.src = '/fixtures/vga.flv';
    player.addEventListener('canplaythrough', async () => {
      new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => Math.round(e.duration)))).observe({ type: 'longtask' });
      await player.play();
      for (const time of [2.5, 0.3, 1.7, 2.2, 1.1]) {
        await new Promise((r) => setTimeout(r, 250));
        await new Promise((r) => {
          player.addEventListener('seeked', r, { once: true });
          player.currentTime = time;
        });
      }
      await new Promise((r) => setTimeout(r, 500));
      player.pause();
      resolve({ longTasks, stats: player.getStats() });
    }, { once: true });
  }));
  assert.deepEqual(result.longTasks, []);
  assert.ok(result.stats.framesShown > 20);
  await page.close();
});

// A page that plays by itself (no evaluate from the test: puppeteer's count as gestures) and logs the outcome.
writeFileSync(path.join(fixtures, 'autoplay.html'), `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>autoplay</title>
<script type="module" src="/fixtures/autoplay.mjs"></script></head><body style="margin:0"></body></html>`);
writeFileSync(path.join(fixtures, 'autoplay.mjs'), `import '/dist/tavp6-player.mjs';
const params = new URLSearchParams(location.search);
const player = document.createElement('tavp6-player');
player.id = 'player';
player.toggleAttribute('controls', true);
player.style.width = '480px';
for (const [event, label] of [['playing', 'playing'], ['error', 'error']]) player.addEventListener(event, () => console.log('autoplay:', label));
if (params.has('autoplay')) {
  player.toggleAttribute('autoplay', true);
  player.toggleAttribute('muted', true);
} else {
  player.addEventListener('canplay', () => player.play().then(() => console.log('autoplay: resolved'), (e) => console.log('autoplay:', e.name)), { once: true });
}
player.setAttribute('src', '/fixtures/pcm16.flv');
document.body.append(player);
`);

test('autoplay: with sound, play() needs a gesture unless muted; autoplay muted starts by itself', async () => {
  const strict = await launchChromium({ args: ['--autoplay-policy=document-user-activation-required'] });
  const outcome = (page) => new Promise((resolve, reject) => {
    page.on('console', (m) => {
      if (m.text().startsWith('autoplay: ')) resolve(m.text().slice(10));
    });
    setTimeout(() => reject(new Error('the page said nothing')), 10000);
  });
  try {
    const page = await strict.newPage();
    const refused = outcome(page);
    await page.goto(`${web.base}/fixtures/autoplay.html`);
    assert.equal(await refused, 'NotAllowedError');
    assert.equal(await page.evaluate(() => document.getElementById('player').paused), true);
    // A click on the play button is a gesture: the sound plays.
    await (await page.$('pierce/.play')).click();
    await page.waitForFunction(() => document.getElementById('player').getStats().audioPlayedSeconds > 0.2, { timeout: 5000 });
    await page.screenshot({ path: path.join(artefacts, 'playing.png') });
    await page.evaluate(() => document.getElementById('player').pause());
    await page.mouse.move(20, 20);
    await page.screenshot({ path: path.join(artefacts, 'paused-with-controls.png') });
    await page.close();

    // autoplay muted: plays without a gesture.
    const muted = await strict.newPage();
    const played = outcome(muted);
    await muted.goto(`${web.base}/fixtures/autoplay.html?autoplay`);
    assert.equal(await played, 'playing');
    assert.equal(await muted.evaluate(() => document.getElementById('player').muted), true);
    await muted.close();
  } finally {
    await strict.close();
  }
});
