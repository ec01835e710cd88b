// SPDX-License-Identifier: BSD-2-Clause
// The player page in headless Chromium (Debian's; found on the PATH or in
// TAVP6_CHROMIUM): verification lines of the conformance streams, canvas
// pixels against a conversion computed here, alpha over the checkerboard,
// seeking, the keyboard, and damaged files.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { loadTaVP6, readFlv } from '../dist/tavp6.mjs';
import { startServer } from '../server.mjs';
import { launchChromium } from './chromium.mjs';
import { conformanceDir, conformanceStreams, writeFlv } from './helpers.mjs';

const webDir = fileURLToPath(new URL('..', import.meta.url));
const streams = conformanceStreams();
const byName = (name) => streams.find((s) => s.name === name);

// Fixtures: colour frames of one stream (64x80, then 59x67 from its second
// keyframe on) with the luma of another (64x96) as alpha, and a file that is
// no FLV at all.
const fixtures = mkdtempSync(path.join(tmpdir(), 'tavp6-web-'));
const colour = readFlv(byName('i9108').bytes).frames.slice(0, 11);
const alphaSource = readFlv(byName('i9113').bytes).frames.slice(0, 11);
const alphaFile = writeFlv(colour.map((frame, k) => ({ ...frame, alpha: alphaSource[k].data })), { alpha: true });
writeFileSync(path.join(fixtures, 'alpha.flv'), alphaFile);
writeFileSync(path.join(fixtures, 'garbage.flv'), Buffer.from('this is not a video file at all'));
// A worker that decodes a stream and answers with its lines.
writeFileSync(path.join(fixtures, 'worker.mjs'), `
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

let server;
let browser;
let base;

before(async () => {
  server = await startServer({ mounts: { '/': webDir, '/streams/': conformanceDir, '/fixtures/': fixtures } });
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  server?.close();
  rmSync(fixtures, { recursive: true, force: true });
});

async function openPage(query) {
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('request', (request) => {
    if (!request.url().startsWith(base)) problems.push(`request to another host: ${request.url()}`);
  });
  page.problems = problems;
  await page.goto(`${base}/player.html${query}`);
  return page;
}

test('verification mode gives the expected lines of every conformance stream', async () => {
  const page = await browser.newPage();
  for (const stream of streams) {
    // Every fourth stream also with the build without SIMD.
    const variants = streams.indexOf(stream) % 4 === 0 ? ['', '&simd=0'] : [''];
    for (const variant of variants) {
      await page.goto(`${base}/player.html?src=/streams/${stream.name}.flv&verify=1${variant}`);
      await page.waitForFunction(() => document.body.dataset.done === '1');
      const text = await page.$eval('#verify', (pre) => pre.textContent);
      assert.deepEqual(text.trim().split('\n'), stream.expected, `${stream.name}${variant}`);
    }
  }
  // A file that is not FLV ends the run too, with no lines and a message.
  await page.goto(`${base}/player.html?src=/fixtures/garbage.flv&verify=1`);
  await page.waitForFunction(() => document.body.dataset.done === '1');
  assert.equal(await page.$eval('#verify', (pre) => pre.textContent), '');
  assert.match(await page.$eval('#message', (e) => e.textContent), /cannot be verified: FLV: not an FLV file/);
  await page.close();
});

test('the module works in a worker', async () => {
  const page = await openPage('');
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

function expectedPixel(picture, alpha, x, y) {
  const rgb = referenceRgb(picture, x, y);
  if (!alpha) return rgb;
  const a = alpha.y.data[y * alpha.y.stride + x] / 255;
  return rgb.map((c) => c * a + checker(x, y) * (1 - a));
}

async function canvasPixels(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('picture');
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
async function checkCanvas(page, frames, index, withAlpha, label) {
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
      const expected = expectedPixel(picture, alpha, x, y);
      if (alpha) alphaSeen.add(Math.min(2, Math.floor(alpha.y.data[y * alpha.y.stride + x] / 100)));
      for (let c = 0; c < 3; ++c) {
        const difference = Math.abs(shown.data[4 * (y * shown.width + x) + c] - expected[c]);
        if (difference > worst) {
          worst = difference;
          where = { x, y, c, shown: shown.data[4 * (y * shown.width + x) + c], expected: expected[c] };
        }
      }
    }
  }
  assert.ok(worst <= 1.5, `${label}: frame ${index} differs by ${worst} at ${JSON.stringify(where)}`);
  if (alpha) assert.equal(alphaSeen.size, 3, 'the alpha fixture has transparent, translucent and opaque pixels');
}

const frameShown = (page) => page.evaluate(() => Number(document.body.dataset.frame));

for (const renderer of ['', '&renderer=2d']) {
  test(`canvas pixels follow the conversion, with alpha over the checkerboard, when stepping and seeking${renderer}`, async () => {
    const page = await openPage(`?src=/fixtures/alpha.flv${renderer}`);
    await page.waitForFunction(() => document.body.dataset.frame === '0');
    const name = await page.$eval('#renderer', (e) => e.textContent);
    assert.match(name, renderer ? /^2D canvas/ : /^WebGL/);
    assert.match(await page.$eval('#alpha', (e) => e.textContent), /^yes/);
    assert.equal(await page.$eval('#size', (e) => e.textContent), '64 × 80');
    const frames = readFlv(alphaFile).frames;
    await checkCanvas(page, frames, 0, true, name);
    for (let k = 0; k < 3; ++k) await page.keyboard.press('ArrowRight');
    assert.equal(await frameShown(page), 3);
    await checkCanvas(page, frames, 3, true, name);
    // The timeline seeks: forwards, then back (decoding from the keyframe).
    for (const target of [8, 2]) {
      await page.$eval('#timeline', (range, value) => {
        range.value = String(value);
        range.dispatchEvent(new Event('input', { bubbles: true }));
      }, target);
      assert.equal(await frameShown(page), target);
      await checkCanvas(page, frames, target, true, name);
    }
    await page.keyboard.press('ArrowLeft');
    assert.equal(await frameShown(page), 1);
    await checkCanvas(page, frames, 1, true, name);

    // A stream without alpha, of odd size, plays to its end.
    await page.goto(`${base}/player.html?src=/streams/i9106.flv${renderer}`);
    await page.waitForFunction(() => document.body.dataset.frame === '0');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => document.body.dataset.state === 'paused' && document.body.dataset.frame === '10');
    await checkCanvas(page, readFlv(byName('i9106').bytes).frames, 10, false, name);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('keyboard and labels: space plays and pauses, the focus order follows the controls, every control is named', async () => {
  const page = await openPage('?src=/streams/i9107.flv');
  await page.waitForFunction(() => document.body.dataset.frame === '0');
  const order = [];
  for (let k = 0; k < 5; ++k) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.deepEqual(order, ['file', 'play', 'step-back', 'step', 'timeline']);
  const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, input')]
    .filter((e) => !(e.labels?.length > 0 || e.textContent.trim() || e.getAttribute('aria-label'))).map((e) => e.id));
  assert.deepEqual(unnamed, []);
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('#play', (b) => b.textContent), 'Pause');
  assert.equal(await page.$eval('#state', (e) => e.textContent), 'playing');
  await page.waitForFunction(() => Number(document.body.dataset.frame) >= 2);
  await page.keyboard.press('Space');
  assert.equal(await page.$eval('#state', (e) => e.textContent), 'paused');
  const shown = await frameShown(page);
  await page.keyboard.press('ArrowRight');
  assert.equal(await frameShown(page), shown + 1);
  assert.match(await page.$eval('#rate', (e) => e.textContent), /^25 frames\/s$/);
  assert.match(await page.$eval('#decode-time', (e) => e.textContent), /^\d+\.\d\d ms$/);
  assert.match(await page.$eval('#dropped', (e) => e.textContent), /^\d+$/);
  await page.close();
});

test('a damaged file shows an error and the page stays usable for the next file', async () => {
  const page = await openPage('');
  await page.waitForFunction(() => document.body.dataset.ready === '1');
  const input = await page.$('#file');
  await input.uploadFile(path.join(fixtures, 'garbage.flv'));
  await page.waitForFunction(() => document.body.dataset.state === 'error');
  assert.match(await page.$eval('#message', (e) => e.textContent), /cannot be played: FLV: not an FLV file/);
  assert.equal(await page.$eval('#play', (b) => b.disabled), true);

  // Frames that do not decode are reported by number and status (this file
  // is dropped on the page).
  await page.evaluate(async () => {
    const bytes = await (await fetch('/streams/d0006.flv')).arrayBuffer();
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'd0006.flv'));
    document.getElementById('drop').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.body.dataset.state === 'paused');
  assert.equal(await page.$eval('#name', (e) => e.textContent), 'd0006.flv');
  assert.equal(await page.$eval('#message', (e) => e.textContent), '');
  for (let k = 0; k < 2; ++k) await page.keyboard.press('ArrowRight');
  assert.match(await page.$eval('#message', (e) => e.textContent), /Frame 2 could not be decoded \(status -4: frame header rejected\)/);

  await input.uploadFile(path.join(conformanceDir, 'h9211.flv'));
  await page.waitForFunction(() => document.body.dataset.state === 'paused' && document.body.dataset.frame === '0');
  assert.equal(await page.$eval('#message', (e) => e.textContent), '');
  for (let k = 0; k < 5; ++k) await page.keyboard.press('ArrowRight');
  assert.equal(await frameShown(page), 5);
  await checkCanvas(page, readFlv(byName('h9211').bytes).frames, 5, false, 'after a damaged file');
  assert.deepEqual(page.problems, []);
  await page.close();
});
