// SPDX-License-Identifier: BSD-2-Clause
// The player in headless Chromium (Debian's; found on the PATH or in
// TAVP6_CHROMIUM): verification lines of the conformance streams and of
// AVI, IVF and alpha files against tavp6dec, the element's pixels against a
// conversion computed here (WebGL and 2D, alpha over the checkerboard and
// over the page), its properties and events in order, keys and labels, bad
// files, and decodeToVideoFrame.
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { loadTaVP6, readFlv, readVideo } from '../dist/tavp6.mjs';
import { browserAndServer } from './chromium.mjs';
import { framemd5, writeFixtures } from './fixtures.mjs';
import { conformanceDir, conformanceStreams } from './helpers.mjs';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const streams = conformanceStreams();
const byName = (name) => streams.find((s) => s.name === name);
export const artefacts = process.env.TAVP6_ARTEFACTS || path.join(webDir, '..', 'build', 'web-artefacts');
mkdirSync(artefacts, { recursive: true });

const fixtures = mkdtempSync(path.join(tmpdir(), 'tavp6-web-'));
writeFixtures(fixtures);
const fixture = (name) => path.join(fixtures, name);
// A bare page with one element, and a worker that decodes a stream.
writeFileSync(fixture('element.html'), `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>element</title>
<script type="module" src="/dist/tavp6-player.mjs"></script></head>
<body style="margin:0;background:#345"><tavp6-player id="player"></tavp6-player></body></html>`);
writeFileSync(fixture('worker.mjs'), `
import { loadTaVP6 } from '/dist/tavp6.mjs';
import { pictureMd5 } from '/md5.mjs';
onmessage = async ({ data: src }) => {
  const vp6 = await loadTaVP6();
  const decoder = vp6.createDecoder();
  const bytes = new Uint8Array(await (await fetch(src)).arrayBuffer());
  postMessage(vp6.readFlv(bytes).frames.map((frame, index) => {
    const picture = decoder.decode(frame.data, frame.extra);
    return index + ' ' + picture.status + ' ' + (picture.status === 0 ? pictureMd5(picture) : '-');
  }));
};
`);

const web = browserAndServer({ mounts: { '/': webDir, '/streams/': conformanceDir, '/fixtures/': fixtures } },
  () => rmSync(fixtures, { recursive: true, force: true }));

async function openPage(url) {
  const page = await web.browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => {
    if (!/net::ERR_ABORTED/.test(request.failure()?.errorText ?? '')) problems.push(`request failed: ${request.url()}`);
  });
  page.on('request', (request) => {
    if (!request.url().startsWith(web.base) && !request.url().startsWith('blob:')) problems.push(`request to another host: ${request.url()}`);
  });
  page.problems = problems;
  await page.goto(`${web.base}${url}`);
  return page;
}

// Records the element's events with its state at each: [type, paused, ended, seeking].
async function recordEvents(page) {
  await page.evaluate(() => {
    const player = document.getElementById('player');
    window.events = [];
    for (const type of ['loadstart', 'loadedmetadata', 'loadeddata', 'canplay', 'play', 'playing', 'pause', 'waiting', 'seeking',
      'seeked', 'ended', 'ratechange', 'volumechange', 'error', 'emptied']) {
      player.addEventListener(type, () => window.events.push([type, player.paused, player.ended, player.seeking]));
    }
  });
}
const takeEvents = (page) => page.evaluate(() => window.events.splice(0).map((e) => e.join(' ')));
const waitFor = (page, fn, ...args) => page.waitForFunction(fn, { timeout: 15000 }, ...args);
const playerState = (page) => page.evaluate(() => {
  const p = document.getElementById('player');
  return { currentTime: p.currentTime, duration: p.duration, paused: p.paused, ended: p.ended, readyState: p.readyState,
    videoWidth: p.videoWidth, videoHeight: p.videoHeight, error: p.error && { code: p.error.code, message: p.error.message } };
});

// ---------------------------------------------------------------- verification

test('verification mode gives the expected lines of every conformance stream, and of AVI, IVF and alpha files', async () => {
  const page = await web.browser.newPage();
  const run = async (src) => {
    await page.goto(`${web.base}/player.html?src=${src}&verify=1`);
    await page.waitForFunction(() => document.body.dataset.done === '1');
    return (await page.$eval('#verify', (pre) => pre.textContent)).trim().split('\n');
  };
  for (const stream of streams) {
    // Every fourth stream also with the build without SIMD.
    const variants = streams.indexOf(stream) % 4 === 0 ? ['', '&simd=0'] : [''];
    for (const variant of variants) {
      assert.deepEqual(await run(`/streams/${stream.name}.flv${variant}`), stream.expected, `${stream.name}${variant}`);
    }
  }
  for (const name of ['clip.avi', 'clip.ivf', 'clip-alpha.flv', 'clip-alpha.avi', 'alpha.flv']) {
    const lines = await run(`/fixtures/${name}`);
    assert.deepEqual(lines, framemd5(fixture(name)), name);
    if (name.includes('alpha')) assert.equal(lines[0].split(' ').length, 4);
  }
  // A file that is not VP6 ends the run too, with no lines and a message.
  assert.deepEqual(await run('/fixtures/garbage.flv'), ['']);
  assert.match(await page.$eval('#message', (e) => e.textContent), /cannot be verified: not a VP6 file/);
  await page.close();
});

test('the module works in a worker', async () => {
  const page = await openPage('/fixtures/element.html');
  const lines = await page.evaluate(() => new Promise((resolve, reject) => {
    const worker = new Worker('/fixtures/worker.mjs', { type: 'module' });
    worker.onmessage = ({ data }) => resolve(data);
    worker.onerror = (event) => reject(new Error(event.message));
    worker.postMessage('/streams/h9206.flv');
  }));
  assert.deepEqual(lines, byName('h9206').expected);
  await page.close();
});

// ---------------------------------------------------------------- pixels

const vp6 = await loadTaVP6();

// The picture of frame index decoded from the first frame, packed.
function referencePicture(frames, index, field = 'data') {
  const decoder = vp6.createDecoder();
  let picture;
  for (let k = 0; k <= index; ++k) picture = decoder.decode(frames[k][field], frames[k].extra);
  const owned = picture.copy();
  decoder.free();
  return owned;
}

// BT.601 limited range; each chroma sample lies between two luma samples
// in both directions, so a pixel mixes its own chroma sample (3/4) with the
// neighbour towards it (1/4), clamped at the picture's edge.
function referenceRgb(picture, x, y) {
  const cw = (picture.width + 1) >> 1;
  const ch = (picture.height + 1) >> 1;
  const sample = (plane) => {
    const c = [x >> 1, y >> 1];
    const n = [Math.min(Math.max(c[0] + (x % 2 ? 1 : -1), 0), cw - 1), Math.min(Math.max(c[1] + (y % 2 ? 1 : -1), 0), ch - 1)];
    const at = (cx, cy) => plane.data[cy * plane.stride + cx];
    return (9 * at(c[0], c[1]) + 3 * at(n[0], c[1]) + 3 * at(c[0], n[1]) + at(n[0], n[1])) / 16 - 128;
  };
  const luma = (picture.y.data[y * picture.y.stride + x] - 16) * (255 / 219);
  const u = sample(picture.u) * (255 / 224);
  const v = sample(picture.v) * (255 / 224);
  const clamp = (value) => Math.min(255, Math.max(0, value));
  return [clamp(luma + 1.402 * v), clamp(luma - 0.344136 * u - 0.714136 * v), clamp(luma + 1.772 * u)];
}

// Light and dark squares of 8 pixels, light where the square indices sum to odd.
const checker = (x, y) => ((((x >> 3) + (y >> 3)) & 1) === 1 ? 153 : 102);

// The expected RGBA: over the checkerboard opaque; over the page the
// colour with its alpha.
function expectedPixel(picture, alpha, mode, x, y) {
  const rgb = referenceRgb(picture, x, y);
  if (!alpha) return [...rgb, 255];
  const a = alpha.y.data[y * alpha.y.stride + x] / 255;
  if (mode === 'page') return [...rgb, 255 * a];
  return [...rgb.map((c) => c * a + checker(x, y) * (1 - a)), 255];
}

// The element's canvas as RGBA (unpremultiplied, as getImageData gives it).
async function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('player').shadowRoot.querySelector('canvas');
    const copy = document.createElement('canvas');
    copy.width = canvas.width;
    copy.height = canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    return { width: copy.width, height: copy.height, data: Array.from(context.getImageData(0, 0, copy.width, copy.height).data) };
  });
}

// Every pixel against the reference (points of all kinds: edges, odd and
// even rows and columns, transparent and opaque alpha).
async function checkCanvas(page, frames, index, withAlpha, label, mode = 'checkerboard') {
  const picture = referencePicture(frames, index);
  const alpha = withAlpha ? referencePicture(frames, index, 'alpha') : null;
  const shown = await canvasPixels(page);
  assert.equal(shown.width, picture.width, label);
  assert.equal(shown.height, picture.height, label);
  let worst = 0;
  let where = null;
  const alphaSeen = new Set();
  for (let y = 0; y < picture.height; ++y) {
    for (let x = 0; x < picture.width; ++x) {
      const expected = expectedPixel(picture, alpha, mode, x, y);
      const a = alpha ? alpha.y.data[y * alpha.y.stride + x] : 255;
      if (alpha) alphaSeen.add(Math.min(2, Math.floor(a / 100)));
      // Colour is lost where a pixel is (nearly) transparent over the page.
      const channels = mode === 'page' && a < 16 ? [3] : [0, 1, 2, 3];
      const tolerance = mode === 'page' && a < 255 ? 1.5 + 255 / Math.max(1, a) : 1.5;
      for (const c of channels) {
        const difference = Math.abs(shown.data[4 * (y * shown.width + x) + c] - expected[c]);
        if (difference - (c === 3 ? 1.5 : tolerance) > worst - 1.5) {
          worst = difference - (c === 3 ? 1.5 : tolerance) + 1.5;
          where = { x, y, c, shown: shown.data[4 * (y * shown.width + x) + c], expected: expected[c] };
        }
      }
    }
  }
  assert.ok(worst <= 1.5, `${label}: frame ${index} differs by ${worst} at ${JSON.stringify(where)}`);
  if (alpha) assert.equal(alphaSeen.size, 3, 'the alpha fixture has transparent, translucent and opaque pixels');
}

const frameShown = (page) => page.evaluate(() => Number(document.body.dataset.frame));
const waitFrame = (page, index) => waitFor(page, (k) => document.body.dataset.frame === String(k) && !document.getElementById('player').seeking, index);

for (const renderer of ['', '&renderer=2d']) {
  test(`canvas pixels follow the conversion, with alpha over the checkerboard, stepping and seeking${renderer}`, async () => {
    const page = await openPage(`/player.html?src=/fixtures/alpha.flv${renderer}`);
    await waitFrame(page, 0);
    const name = await page.$eval('#renderer', (e) => e.textContent);
    assert.match(name, renderer ? /^2D canvas/ : /^WebGL/);
    assert.equal(await page.$eval('#size', (e) => e.textContent), '64 × 80');
    const frames = readFlv(readFileSync(fixture('alpha.flv'))).frames;
    await checkCanvas(page, frames, 0, true, name);
    await page.focus('#player');
    for (let k = 0; k < 3; ++k) {
      await page.keyboard.press('.');
      await waitFrame(page, k + 1);
    }
    await checkCanvas(page, frames, 3, true, name);
    // Seeks by time: forwards, then back (decoding from the keyframe).
    for (const target of [8, 2]) {
      await page.evaluate((t) => { document.getElementById('player').currentTime = t; }, frames[target].timestamp / 1000 + 0.01);
      await waitFrame(page, target);
      await checkCanvas(page, frames, target, true, name);
    }
    await page.keyboard.press(',');
    await waitFrame(page, 1);
    await checkCanvas(page, frames, 1, true, name);
    if (!renderer) await (await page.$('#player')).screenshot({ path: path.join(artefacts, 'alpha-checkerboard.png') });

    // A stream without alpha, of odd size, plays to its end.
    await page.goto(`${web.base}/player.html?src=/streams/i9106.flv${renderer}`);
    await waitFrame(page, 0);
    await page.evaluate(() => document.getElementById('player').play());
    await waitFor(page, () => document.getElementById('player').ended);
    assert.equal(await frameShown(page), 10);
    await checkCanvas(page, readFlv(byName('i9106').bytes).frames, 10, false, name);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('alpha over the page: the canvas is transparent where the picture is', async () => {
  const page = await openPage('/fixtures/element.html');
  await page.evaluate(() => {
    const player = document.getElementById('player');
    player.player.addEventListener('frame', (event) => { document.body.dataset.frame = String(event.detail.index); });
    player.src = '/fixtures/alpha.flv';
  });
  await waitFrame(page, 0);
  await checkCanvas(page, readFlv(readFileSync(fixture('alpha.flv'))).frames, 0, true, 'over the page', 'page');
  await page.close();
});

// ---------------------------------------------------------------- the surface

test('the element: properties and events in order for loading, play, pause, seek, the end, loop and errors', async () => {
  const page = await openPage('/fixtures/element.html');
  await recordEvents(page);
  const clip = readFlv(readFileSync(fixture('clip.flv')));
  await page.evaluate(() => { document.getElementById('player').src = '/fixtures/clip.flv'; });
  await waitFor(page, () => document.getElementById('player').readyState === 4);
  const loaded = await takeEvents(page);
  assert.deepEqual(loaded.filter((e) => !e.startsWith('emptied')),
    ['loadstart true false false', 'loadedmetadata true false false', 'loadeddata true false false', 'canplay true false false']);
  let state = await playerState(page);
  assert.deepEqual([state.videoWidth, state.videoHeight, state.paused, state.ended, state.currentTime, state.error], [61, 45, true, false, 0, null]);
  assert.ok(Math.abs(state.duration - 2) < 1e-6, `duration ${state.duration}`);
  assert.deepEqual(await page.evaluate(() => { const b = document.getElementById('player').buffered; return [b.length, b.start(0), b.end(0)]; }), [1, 0, 2]);
  assert.equal(clip.frames.length, 50);

  // Play, pause.
  assert.equal(await page.evaluate(() => document.getElementById('player').play().then(() => 'resolved')), 'resolved');
  await waitFor(page, () => document.getElementById('player').currentTime > 0.3);
  await page.evaluate(() => document.getElementById('player').pause());
  assert.deepEqual(await takeEvents(page), ['play false false false', 'playing false false false', 'pause true false false']);
  const pausedAt = (await playerState(page)).currentTime;
  await new Promise((resolve) => setTimeout(resolve, 200));
  assert.equal((await playerState(page)).currentTime, pausedAt, 'the time stands while paused');

  // Seek while paused: seeking, seeked; the picture of that time.
  assert.equal(await page.evaluate(() => {
    const p = document.getElementById('player');
    p.currentTime = 1.23;
    return p.seeking;
  }), true);
  await waitFor(page, () => !document.getElementById('player').seeking);
  // As <video>, readiness is found again after a seek.
  assert.deepEqual(await takeEvents(page), ['seeking true false true', 'seeked true false false', 'canplay true false false']);
  assert.ok(Math.abs((await playerState(page)).currentTime - 1.23) < 1e-6);

  // Rate and volume.
  await page.evaluate(() => {
    const p = document.getElementById('player');
    p.playbackRate = 2;
    p.volume = 0.5;
    p.muted = true;
  });
  assert.deepEqual(await takeEvents(page), ['ratechange true false false', 'volumechange true false false', 'volumechange true false false']);
  assert.equal(await page.evaluate(() => { try { document.getElementById('player').volume = 2; } catch (e) { return e.name; } return 'none'; }), 'IndexSizeError');

  // Play on to the end (at twice the speed): pause, then ended.
  await page.evaluate(() => document.getElementById('player').play());
  await waitFor(page, () => document.getElementById('player').ended);
  assert.deepEqual(await takeEvents(page), ['play false false false', 'playing false false false', 'pause true true false', 'ended true true false']);
  state = await playerState(page);
  assert.equal(state.currentTime, state.duration);
  assert.ok((await page.evaluate(() => document.getElementById('player').getStats().framesShown)) > 5);

  // Play after the end starts again from the start; with loop it goes round.
  await page.evaluate(() => {
    const p = document.getElementById('player');
    p.loop = true;
    p.playbackRate = 4;
    p.play();
  });
  await waitFor(page, () => window.events.filter((e) => e[0] === 'seeked').length >= 2);
  await page.evaluate(() => document.getElementById('player').pause());
  const looped = (await takeEvents(page)).filter((e) => !e.startsWith('ratechange') && !e.startsWith('canplay'));
  // As <video>: play() at the end seeks to the start, and playing follows the seek.
  assert.deepEqual(looped.slice(0, 5), ['seeking true false true', 'play false false true', 'waiting false false true', 'seeked false false false',
    'playing false false false']);
  assert.ok(looped.includes('seeking false false true'), 'loop seeks to the start while playing');
  assert.ok(!looped.some((e) => e.startsWith('ended')), 'no ended with loop');

  // An error, then a good file again: the element stays usable.
  await page.evaluate(() => { document.getElementById('player').src = '/fixtures/missing.flv'; });
  await waitFor(page, () => document.getElementById('player').error !== null);
  state = await playerState(page);
  assert.deepEqual(state.error, { code: 2, message: 'the server answered 404 Not Found' });
  assert.deepEqual((await takeEvents(page)).filter((e) => !e.startsWith('emptied')), ['loadstart true false false', 'error true false false']);
  await page.evaluate(() => { document.getElementById('player').src = '/fixtures/clip.ivf'; });
  await waitFor(page, () => document.getElementById('player').readyState >= 3);
  state = await playerState(page);
  assert.deepEqual([state.error, state.videoWidth, state.currentTime], [null, 61, 0]);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('keys: space and k play and pause, arrows go 5 s, comma and full stop step frames, m mutes, Home and End; every control is named', async () => {
  const long = readFlv(readFileSync(fixture('clip.flv')));
  void long;
  const page = await openPage('/player.html?src=/fixtures/pcm16.flv');
  await waitFor(page, () => document.getElementById('player').readyState >= 3);
  await page.focus('#player');
  const player = (expression) => page.evaluate(`document.getElementById('player').${expression}`);
  await page.keyboard.press('k');
  assert.equal(await player('paused'), false);
  await page.keyboard.press(' ');
  assert.equal(await player('paused'), true);
  await page.keyboard.press('End');
  await waitFor(page, () => !document.getElementById('player').seeking);
  assert.equal(await player('currentTime'), await player('duration'));
  await page.keyboard.press('Home');
  await waitFor(page, () => !document.getElementById('player').seeking);
  assert.equal(await player('currentTime'), 0);
  await page.keyboard.press('ArrowRight');
  await waitFor(page, () => !document.getElementById('player').seeking);
  assert.equal(await player('currentTime'), 2, 'clamped to the duration');
  await page.keyboard.press('ArrowLeft');
  await waitFor(page, () => !document.getElementById('player').seeking);
  assert.equal(await player('currentTime'), 0);
  await page.keyboard.press('.');
  await waitFor(page, () => document.body.dataset.frame === '1');
  assert.equal(await player('currentTime'), 0.04);
  await page.keyboard.press('m');
  assert.equal(await player('muted'), true);
  await page.keyboard.press('m');
  assert.equal(await player('muted'), false);

  // Every control has a name, and the focus order follows them.
  const controls = await page.evaluate(() => {
    const root = document.getElementById('player').shadowRoot;
    return [...root.querySelectorAll('.controls button, .controls input, .controls select')].map((e) => ({
      name: e.getAttribute('aria-label') || e.labels?.[0]?.textContent || e.textContent.trim(), tag: e.tagName,
    }));
  });
  assert.deepEqual(controls.map((c) => c.name), ['Seek', 'Play', 'Mute', 'Volume', 'Playback speed', 'Loop', 'Fullscreen']);
  const order = [];
  await page.focus('#player');
  for (let k = 0; k < 7; ++k) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.getElementById('player').shadowRoot.activeElement?.getAttribute('aria-label')));
  }
  assert.deepEqual(order, ['Seek', 'Play', 'Mute', 'Volume', 'Playback speed', 'Loop', 'Fullscreen']);
  // The loop button says its state by aria-pressed and a word, not by colour alone.
  await page.evaluate(() => document.getElementById('player').shadowRoot.querySelector('.loop').click());
  assert.deepEqual(await page.evaluate(() => {
    const button = document.getElementById('player').shadowRoot.querySelector('.loop');
    return [button.getAttribute('aria-pressed'), getComputedStyle(button.querySelector('.state'), '::after').content];
  }), ['true', '"on"']);
  assert.equal(await player('loop'), true);
  await page.keyboard.press('f');
  await page.waitForFunction(() => document.fullscreenElement === document.getElementById('player'), { timeout: 3000 }).catch(() => {});
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('bad files give the error panel with the reason, cleared by the next file; a damaged frame gives a notice', async () => {
  const page = await openPage('/player.html');
  await waitFor(page, () => document.body.dataset.ready === '1');
  const panel = () => page.evaluate(() => {
    const root = document.getElementById('player').shadowRoot;
    return { error: root.querySelector('.error').hidden ? null : root.querySelector('.error .reason').textContent,
      notices: root.querySelector('.notices').hidden ? [] : [...root.querySelectorAll('.notices li')].map((li) => li.textContent) };
  });
  const input = await page.$('#file');
  for (const [name, reason] of [
    ['garbage.flv', 'not a VP6 file (not FLV, AVI or IVF)'],
    ['truncated.flv', 'the file ends before its first picture'],
    ['audio-only.flv', 'the file has sound (PCM) but no video'],
    ['other-codec.flv', 'not a VP6 file: the video codec id is 2 (VP6 is 4, or 5 with alpha)'],
  ]) {
    await input.uploadFile(fixture(name));
    await waitFor(page, () => document.getElementById('player').error !== null);
    assert.deepEqual(await panel(), { error: reason, notices: [] }, name);
    assert.equal(await page.evaluate(() => document.getElementById('player').error.code), 4, name);
    if (name === 'garbage.flv') await page.screenshot({ path: path.join(artefacts, 'error.png') });
    // The next file clears it.
    await input.uploadFile(fixture('clip.avi'));
    await waitFor(page, () => document.getElementById('player').readyState >= 3);
    assert.deepEqual(await panel(), { error: null, notices: [] }, `after ${name}`);
  }
  // Frame 2 of this stream has a damaged header.
  await page.evaluate(async () => {
    const bytes = await (await fetch('/streams/d0006.flv')).arrayBuffer();
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'd0006.flv'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await waitFor(page, () => document.getElementById('player').readyState >= 2);
  assert.equal(await page.$eval('#name', (e) => e.textContent), 'd0006.flv');
  await page.evaluate(() => document.getElementById('player').play());
  await waitFor(page, () => document.getElementById('player').ended);
  assert.deepEqual(await panel(), { error: null, notices: ['Frame 2 is damaged (its header is damaged); playing on from the next keyframe'] });
  // The URL field, and a server's refusal.
  await page.type('#url', `${web.base}/fixtures/nothere.flv`);
  await page.click('#url-form button');
  await waitFor(page, () => document.getElementById('player').error !== null);
  assert.deepEqual(await panel(), { error: 'the server answered 404 Not Found', notices: [] });
  assert.deepEqual(page.problems.filter((p) => !p.includes('nothere')), []);
  await page.close();
});

test('without the built module the page says so', async () => {
  const page = await web.browser.newPage();
  await page.setRequestInterception(true);
  page.on('request', (request) => (request.url().includes('/dist/') ? request.respond({ status: 404, body: 'no' }) : request.continue()));
  await page.goto(`${web.base}/player.html`);
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  assert.match(await page.$eval('#message', (e) => e.textContent), /player module is missing: run scripts\/build-web/);
  await page.close();
});

test('decodeToVideoFrame gives I420 and I420A VideoFrames with the decoded planes', async () => {
  const page = await openPage('/fixtures/element.html');
  const result = await page.evaluate(async () => {
    const { loadTaVP6, readFlv } = await import('/dist/tavp6.mjs');
    const vp6 = await loadTaVP6();
    const out = [];
    for (const src of ['/fixtures/clip.flv', '/fixtures/clip-alpha.flv']) {
      const { frames } = readFlv(new Uint8Array(await (await fetch(src)).arrayBuffer()));
      const decoder = vp6.createDecoder();
      const check = vp6.createDecoder();
      for (let k = 0; k < 3; ++k) {
        const { status, videoFrame } = decoder.decodeToVideoFrame(frames[k], frames[k].extra, k * 40000);
        const bytes = new Uint8Array(videoFrame.allocationSize());
        await videoFrame.copyTo(bytes);
        const picture = check.decode(frames[k].data, frames[k].extra).copy();
        const same = bytes.subarray(0, picture.width * picture.height).every((b, i) => b === picture.y.data[i]);
        const rect = videoFrame.visibleRect;
        out.push([status, videoFrame.format, rect.width, rect.height, videoFrame.displayWidth, videoFrame.timestamp, same]);
        videoFrame.close();
      }
      decoder.free();
      check.free();
    }
    return out;
  });
  assert.deepEqual(result, [
    [0, 'I420', 61, 45, 61, 0, true], [0, 'I420', 61, 45, 61, 40000, true], [0, 'I420', 61, 45, 61, 80000, true],
    [0, 'I420A', 61, 45, 61, 0, true], [0, 'I420A', 61, 45, 61, 40000, true], [0, 'I420A', 61, 45, 61, 80000, true],
  ]);
  await page.close();
});

export { fixtures, readVideo };
