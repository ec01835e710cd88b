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
const { sound } = writeFixtures(fixtures);
const longFrames = writeLongClip(fixtures, 'long.flv', { seconds: 60, width: 320, height: 240, q: 45 });
writeFileSync(path.join(fixtures, 'vga.flv'), encode(makeY4m({ width: 640, height: 480, frames: 75, fps: 25, luma: movingLuma,
  chroma: (k, x, y) => [(x + k * 2) & 0xff, (y * 2 + 64) & 0xff] }), { args: ['--keyint', '25', '--bitrate', '1500'] }));
writeFileSync(path.join(fixtures, 'element.html'), `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>element</title>
<script type="module" src="/dist/tavp6-player.mjs"></script></head>
<body style="margin:0"><tavp6-player id="player" controls></tavp6-player></body></html>`);

const log = [];
// /slow/ sends at about 100 KB/s, /slower/ at 40 KB/s.
const throttle = (pathname) => (pathname.startsWith('/slow/') ? 100000 : pathname.startsWith('/slower/') ? 40000 : 0);
const web = browserAndServer({ mounts: { '/': webDir, '/fixtures/': fixtures, '/slow/': fixtures, '/slower/': fixtures },
  log: (line) => log.push(line), throttle }, () => rmSync(fixtures, { recursive: true, force: true }));

async function elementPage(query = '') {
  const page = await web.browser.newPage();
  page.problems = [];
  page.on('pageerror', (error) => page.problems.push(error.message));
  await page.goto(`${web.base}/fixtures/element.html${query}`);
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

test('picture and sound in sync: each white picture is shown within 40 ms of its click being heard', async () => {
  const page = await elementPage();
  for (const name of ['sync-pcm.flv', 'sync-mp3.flv']) {
    await page.evaluate((src) => {
      const player = document.getElementById('player');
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
    }, name);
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
    assert.ok(differences.every((d) => Math.abs(d) <= 40), `${name}: picture minus sound ${differences.join(', ')} ms`);
    assert.ok(result.offsets.every((o) => Math.abs(o) <= 40), `${name}: avOffsetMs ${Math.min(...result.offsets)}..${Math.max(...result.offsets)}`);
  }
  await page.close();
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
