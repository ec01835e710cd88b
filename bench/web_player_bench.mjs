// SPDX-License-Identifier: BSD-2-Clause
// The player in headless Chromium (software rendering): natural clips made
// with make_clip.py and tavp6enc, with MP3 sound from lame, played for their
// length, and the player's own figures (getStats) with the page's long
// tasks: pictures dropped at 640x480, 1280x720 and 1920x1080 (30 frames/s,
// 20 s), seeks in the 720p clip (time to the picture), startup at
// 150 KB/s (Chromium's network conditions), and the offset between picture
// and sound over 60 s. A benchmark: it prints figures and asserts nothing.
//   node bench/web_player_bench.mjs [--seconds 20] [--clips DIR]
// Needs build/release (tavp6enc), scripts/build-web, web/node_modules,
// lame, and make_clip.py's packages (python3-numpy, python3-pil and its
// wallpaper packages). Clips are kept in DIR (default build/web-bench).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({ options: { seconds: { type: 'string', default: '20' }, clips: { type: 'string' } } });
const seconds = Number(values.seconds);
const buildRoot = process.env.TAVP6_BUILD_ROOT || path.join(root, 'build');
const clips = values.clips ?? path.join(buildRoot, 'web-bench');
mkdirSync(clips, { recursive: true });
const makeClip = path.join(root, '..', '..', 'shared', 'clips', 'make_clip.py');
const makeClipPath = existsSync(makeClip) ? makeClip : '/work/shared/clips/make_clip.py';
const encoder = path.join(buildRoot, 'release', 'tools', 'tavp6enc');

const { readFlv } = await import(path.join(root, 'web', 'dist', 'tavp6.mjs'));
const { startServer } = await import(path.join(root, 'web', 'server.mjs'));
const { launchChromium } = await import(path.join(root, 'web', 'test', 'chromium.mjs'));
const media = await import(path.join(root, 'web', 'test', 'media.mjs'));

// A natural clip with MP3 sound, made once.
function clip(name, { size, fps = 30, length, kbps, photo }) {
  const file = path.join(clips, `${name}.flv`);
  if (existsSync(file)) return file;
  const y4m = path.join(clips, `${name}.y4m`);
  execFileSync(existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3', [makeClipPath, y4m, '--size', size, '--frames', String(Math.round(length * fps)), '--fps', String(fps),
    '--photo', photo, '--motion', 'medium'], { stdio: ['ignore', 'ignore', 'inherit'] });
  const video = path.join(clips, `${name}-video.flv`);
  execFileSync(encoder, ['-q', '--bitrate', String(kbps), '--keyint', String(2 * fps), '--threads', '8', '-o', video, y4m]);
  const sound = media.makeSound({ rate: 44100, channels: 2, seconds: length, clicks: Array.from({ length: Math.floor(length) }, (_, k) => k + 0.5) });
  const frames = readFlv(readFileSync(video)).frames;
  writeFileSync(file, media.muxFlv({ frames, audio: media.mp3Tags(media.mp3Frames(sound, 44100, 128), 2), duration: length, frameRate: fps }));
  execFileSync('rm', ['-f', y4m, video]);
  return file;
}

console.error('making the clips (once)...');
const files = {
  '640x480': clip('vga', { size: '640x480', length: seconds, kbps: 1200, photo: 'Kite' }),
  '1280x720': clip('hd720', { size: '1280x720', length: seconds, kbps: 2500, photo: 'Aqua' }),
  '1920x1080': clip('hd1080', { size: '1920x1080', length: seconds, kbps: 5000, photo: 'Garden' }),
  sync: clip('sync60', { size: '320x240', length: 60, kbps: 400, photo: 'Path', fps: 25 }),
};

writeFileSync(path.join(clips, 'index.html'), `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>bench</title>
<script type="module" src="/dist/tavp6-player.mjs"></script></head>
<body style="margin:0"><tavp6-player id="player" style="width:640px"></tavp6-player></body></html>`);
const server = await startServer({ mounts: { '/': path.join(root, 'web'), '/clips/': clips } });
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await launchChromium();

async function newPage() {
  const page = await browser.newPage();
  await page.goto(`${base}/clips/index.html`);
  await page.waitForFunction(() => customElements.get('tavp6-player') !== undefined);
  return page;
}

// Plays a clip to its end: the player's figures, long tasks, and the range of avOffsetMs.
async function play(name) {
  const page = await newPage();
  const result = await page.evaluate((src) => new Promise((resolve) => {
    const player = document.getElementById('player');
    const longTasks = [];
    const offsets = [];
    player.player.addEventListener('frame', () => offsets.push(player.getStats().avOffsetMs));
    player.addEventListener('canplaythrough', () => {
      new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
      player.play();
    }, { once: true });
    player.addEventListener('ended', () => resolve({ stats: player.getStats(), longTasks, offsets: offsets.slice(5) }), { once: true });
    player.src = src;
  }), `/clips/${path.basename(name)}`);
  await page.close();
  return result;
}

const rows = [];
for (const size of ['640x480', '1280x720', '1920x1080']) {
  const { stats, longTasks, offsets } = await play(files[size]);
  const total = stats.framesShown + stats.framesDropped;
  rows.push([size, total, stats.framesDropped, `${((100 * stats.framesDropped) / total).toFixed(2)}%`, stats.decodeMsMean.toFixed(2),
    longTasks.length, `${Math.min(...offsets).toFixed(1)}..${Math.max(...offsets).toFixed(1)}`]);
}
console.log(`\nplayback, ${seconds} s at 30 frames/s with MP3 sound (headless Chromium, software rendering)`);
console.log(['size', 'frames', 'dropped', 'dropped %', 'decode ms', 'long tasks', 'avOffsetMs'].map((c) => c.padEnd(12)).join(''));
for (const row of rows) console.log(row.map((c) => String(c).padEnd(12)).join(''));

// Seeks in the 720p clip: from setting currentTime to its picture (seeked).
{
  const page = await newPage();
  const seeks = await page.evaluate((src, length) => new Promise((resolve) => {
    const player = document.getElementById('player');
    const longTasks = [];
    player.src = src;
    player.addEventListener('canplaythrough', async () => {
      new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
      const times = [];
      let seed = 7;
      const next = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
      for (let k = 0; k < 12; ++k) {
        if (k === 6) await player.play();
        const target = next() * (length - 0.5);
        const started = performance.now();
        await new Promise((r) => {
          player.addEventListener('seeked', r, { once: true });
          player.currentTime = target;
        });
        times.push(performance.now() - started);
        await new Promise((r) => setTimeout(r, 200));
      }
      player.pause();
      resolve({ times, longTasks });
    }, { once: true });
  }), `/clips/${path.basename(files['1280x720'])}`, seconds);
  await page.close();
  const sorted = [...seeks.times].sort((a, b) => a - b);
  console.log(`\nseeks in the 1280x720 clip (12, half while playing): median ${sorted[6].toFixed(0)} ms, most ${sorted.at(-1).toFixed(0)} ms, long tasks ${seeks.longTasks.length}`);
}

// Startup at 150 KB/s: from setting src to the first picture and to canplay.
{
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: 150 * 1024, uploadThroughput: -1 });
  await page.goto(`${base}/clips/index.html`);
  await page.waitForFunction(() => customElements.get('tavp6-player') !== undefined);
  const startup = await page.evaluate((src) => new Promise((resolve) => {
    const player = document.getElementById('player');
    const started = performance.now();
    const at = {};
    // The first progress event comes with the first bytes read.
    for (const type of ['progress', 'loadedmetadata', 'loadeddata', 'canplay']) player.addEventListener(type, () => { at[type] = performance.now() - started; }, { once: true });
    player.addEventListener('canplay', () => setTimeout(() => {
      const b = player.buffered;
      resolve({ ...at, bufferedAfter3s: b.length ? b.end(0) : 0 });
    }, 3000), { once: true });
    player.src = src;
  }), `/clips/${path.basename(files['640x480'])}`);
  await page.close();
  const bytes = readFileSync(files['640x480']).length;
  console.log(`\nstartup at 150 KB/s (the 640x480 clip, ${(bytes / 1e6).toFixed(2)} MB, ${(bytes / 150 / 1024).toFixed(1)} s to download):`
    + ` first bytes read ${startup.progress.toFixed(0)} ms after src was set; from then, first picture`
    + ` ${(startup.loadeddata - startup.progress).toFixed(0)} ms, canplay ${(startup.canplay - startup.progress).toFixed(0)} ms;`
    + ` ${startup.bufferedAfter3s.toFixed(2)} s buffered 3 s after canplay`);
}

// The offset between picture and sound over 60 s.
{
  const { offsets, stats } = await play(files.sync);
  const sorted = [...offsets].sort((a, b) => a - b);
  console.log(`\nsync over 60 s (320x240, 25 frames/s, MP3): avOffsetMs ${sorted[0].toFixed(1)}..${sorted.at(-1).toFixed(1)} ms`
    + ` (median ${sorted[sorted.length >> 1].toFixed(1)}), ${stats.audioPlayedSeconds.toFixed(2)} s of sound heard`);
}

// Where to draw: the player's WebGL renderer on the page (planes sent from
// the worker) against the same renderer in a worker on an OffscreenCanvas,
// 1920x1080 pictures at 30 frames/s for 10 s: the time of each upload and
// draw, and the page's long tasks.
writeFileSync(path.join(clips, 'draw-loop.mjs'), `
// Draws the pictures in turn at 30 frames/s for 10 s; resolves to each draw's time (finished).
export function drawLoop(renderer, pictures) {
  return new Promise((resolve) => {
    const times = [];
    const started = performance.now();
    let shown = 0;
    const tick = () => {
      const now = performance.now();
      if (now - started > 10000) return resolve(times);
      if ((now - started) * 0.03 >= shown) {
        const t = performance.now();
        renderer.draw(pictures[shown % pictures.length]);
        renderer.gl.finish();
        times.push(performance.now() - t);
        shown += 1;
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  });
}
`);
writeFileSync(path.join(clips, 'draw-worker.mjs'), `
import { WebGlRenderer } from '/dist/render.mjs';
import { drawLoop } from '/clips/draw-loop.mjs';
onmessage = async ({ data }) => postMessage(await drawLoop(WebGlRenderer.create(data.canvas), data.pictures));
`);
{
  const results = {};
  for (const where of ['page', 'worker']) {
    const page = await newPage();
    results[where] = await page.evaluate((mode) => new Promise(async (resolve) => {
      const { WebGlRenderer } = await import('/dist/render.mjs');
      const width = 1920;
      const height = 1080;
      const cw = width >> 1;
      const ch = height >> 1;
      // Four pictures of noise-like planes.
      const pictures = Array.from({ length: 4 }, (_, k) => {
        const plane = (w, h, seed) => {
          const data = new Uint8Array(w * h);
          let s = seed;
          for (let i = 0; i < data.length; ++i) data[i] = (s = (s * 1664525 + 1013904223) >>> 0) >>> 24;
          return { data, stride: w };
        };
        return { width, height, y: plane(width, height, k + 1), u: plane(cw, ch, k + 11), v: plane(cw, ch, k + 21), a: null };
      });
      const canvas = document.createElement('canvas');
      canvas.width = width;
      canvas.height = height;
      canvas.style.width = '640px';
      document.body.append(canvas);
      const longTasks = [];
      new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
      if (mode === 'worker') {
        const offscreen = canvas.transferControlToOffscreen();
        const worker = new Worker('/clips/draw-worker.mjs', { type: 'module' });
        worker.onmessage = ({ data }) => resolve({ times: data, longTasks });
        worker.postMessage({ canvas: offscreen, pictures }, [offscreen]);
        return;
      }
      const { drawLoop } = await import('/clips/draw-loop.mjs');
      resolve({ times: await drawLoop(WebGlRenderer.create(canvas), pictures), longTasks });
    }), where);
    await page.close();
  }
  console.log('\ndrawing 1920x1080 at 30 frames/s for 10 s (upload and draw, finished):');
  for (const [where, { times, longTasks }] of Object.entries(results)) {
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`  ${where === 'page' ? 'on the page (planes transferred) ' : 'in a worker (OffscreenCanvas)  '}`
      + ` ${times.length} pictures, median ${sorted[sorted.length >> 1].toFixed(1)} ms, most ${sorted.at(-1).toFixed(1)} ms;`
      + ` page long tasks ${longTasks.length}${longTasks.length ? ` (longest ${Math.max(...longTasks).toFixed(0)} ms)` : ''}`);
  }
}

await browser.close();
server.close();
