// SPDX-License-Identifier: BSD-2-Clause
// The player in headless Chromium (software rendering): natural clips made
// with make_clip.py and tavp6enc, with MP3 sound (tavp6enc --audio-codec
// mp3), played for their length, and the player's own figures (getStats)
// with the page's long tasks: pictures dropped at 640x480, 1280x720 and
// 1920x1080 (30 frames/s, 20 s; 1920x1080 also at playbackRate 2, 60 pictures
// a second, which shows the headroom left), seeks in the 720p clip (time to the
// picture), startup at 150 KB/s (Chromium's network conditions), and the
// offset between picture and sound over 60 s; with the pictures drawn in the
// worker (OffscreenCanvas) and on the page, in turn. A benchmark: it prints
// figures and asserts nothing.
//   node bench/web_player_bench.mjs [--seconds 20] [--clips DIR] [--draw page,worker] [--rounds 2]
// Needs build/release (tavp6enc with libmp3lame), scripts/build-web,
// web/node_modules, and make_clip.py's packages (python3-numpy, python3-pil
// and its wallpaper packages). Clips are kept in DIR (default build/web-bench).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({ options: {
  seconds: { type: 'string', default: '20' }, clips: { type: 'string' }, draw: { type: 'string', default: 'page,worker' },
  rounds: { type: 'string', default: '2' },
} });
const seconds = Number(values.seconds);
// Where the pictures are drawn (the player's draw option), each way in turn
// on every clip, rounds times, so that both see the same load of a shared machine.
const drawModes = values.draw.split(',');
const rounds = Number(values.rounds);
const buildRoot = process.env.TAVP6_BUILD_ROOT || path.join(root, 'build');
const clips = values.clips ?? path.join(buildRoot, 'web-bench');
mkdirSync(clips, { recursive: true });
const makeClip = path.join(root, '..', '..', 'shared', 'clips', 'make_clip.py');
const makeClipPath = existsSync(makeClip) ? makeClip : '/work/shared/clips/make_clip.py';
const encoder = path.join(buildRoot, 'release', 'tools', 'tavp6enc');

const { startServer } = await import(path.join(root, 'web', 'server.mjs'));
const { launchChromium } = await import(path.join(root, 'web', 'test', 'chromium.mjs'));
const media = await import(path.join(root, 'web', 'test', 'media.mjs'));

// A natural clip with MP3 sound (a WAV encoded by tavp6enc --audio-codec mp3), made once.
function clip(name, { size, fps = 30, length, kbps, photo }) {
  const file = path.join(clips, `${name}.flv`);
  if (existsSync(file)) return file;
  const y4m = path.join(clips, `${name}.y4m`);
  execFileSync(existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3', [makeClipPath, y4m, '--size', size, '--frames', String(Math.round(length * fps)), '--fps', String(fps),
    '--photo', photo, '--motion', 'medium'], { stdio: ['ignore', 'ignore', 'inherit'] });
  const wav = path.join(clips, `${name}.wav`);
  writeFileSync(wav, media.wav(media.makeSound({ rate: 44100, channels: 2, seconds: length, clicks: Array.from({ length: Math.floor(length) }, (_, k) => k + 0.5) }), 44100));
  execFileSync(encoder, ['-q', '--bitrate', String(kbps), '--keyint', String(2 * fps), '--threads', '8',
    '--audio', wav, '--audio-codec', 'mp3', '--audio-bitrate', '128', '-o', file, y4m]);
  rmSync(y4m);
  rmSync(wav);
  return file;
}

console.error('making the clips (once)...');
const files = {
  '640x480': clip('vga', { size: '640x480', length: seconds, kbps: 1200, photo: 'Kite' }),
  '1280x720': clip('hd720', { size: '1280x720', length: seconds, kbps: 2500, photo: 'Aqua' }),
  '1920x1080': clip('hd1080', { size: '1920x1080', length: seconds, kbps: 5000, photo: 'Garden' }),
  sync: clip('sync60', { size: '320x240', length: 60, kbps: 400, photo: 'Path', fps: 25 }),
};

for (const draw of ['page', 'worker']) {
  writeFileSync(path.join(clips, `index-${draw}.html`), `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>bench</title>
<script type="module" src="/dist/tavp6-player.mjs"></script></head>
<body style="margin:0"><tavp6-player id="player" draw="${draw}" style="width:640px"></tavp6-player></body></html>`);
}
const server = await startServer({ mounts: { '/': path.join(root, 'web'), '/clips/': clips } });
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await launchChromium();

async function newPage(draw = drawModes[0]) {
  const page = await browser.newPage();
  await page.goto(`${base}/clips/index-${draw}.html`);
  await page.waitForFunction(() => customElements.get('tavp6-player') !== undefined);
  return page;
}

// Plays a clip to its end at rate: the player's figures, long tasks, and the range of avOffsetMs.
async function play(name, draw, rate = 1) {
  const page = await newPage(draw);
  const result = await page.evaluate((src, rate) => new Promise((resolve) => {
    const player = document.getElementById('player');
    const longTasks = [];
    const offsets = [];
    player.player.addEventListener('frame', () => offsets.push(player.getStats().avOffsetMs));
    player.addEventListener('canplaythrough', () => {
      new PerformanceObserver((list) => longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
      player.playbackRate = rate;
      player.play();
    }, { once: true });
    player.addEventListener('ended', () => resolve({ stats: player.getStats(), longTasks, offsets: offsets.slice(5) }), { once: true });
    player.src = src;
  }), `/clips/${path.basename(name)}`, rate);
  await page.close();
  return result;
}

const rows = [];
for (const [size, rate] of [['640x480', 1], ['1280x720', 1], ['1920x1080', 1], ['1920x1080', 2]]) {
  for (let round = 0; round < rounds; ++round) {
    for (const draw of drawModes) {
      const { stats, longTasks, offsets } = await play(files[size], draw, rate);
      const total = stats.framesShown + stats.framesDropped;
      rows.push([rate === 1 ? size : `${size} x${rate}`, draw, total, stats.framesDropped, `${((100 * stats.framesDropped) / total).toFixed(2)}%`, stats.decodeMsMean.toFixed(2),
        `${longTasks.length}${longTasks.length ? ` (${Math.max(...longTasks).toFixed(0)} ms)` : ''}`,
        `${Math.min(...offsets).toFixed(1)}..${Math.max(...offsets).toFixed(1)}`]);
    }
  }
}
console.log(`\nplayback, ${seconds} s at 30 frames/s with MP3 sound (headless Chromium, software rendering), each way in turn`);
console.log(['size (rate)', 'drawn in', 'frames', 'dropped', 'dropped %', 'decode ms', 'long tasks', 'avOffsetMs'].map((c) => c.padEnd(13)).join(''));
for (const row of rows) console.log(row.map((c) => String(c).padEnd(13)).join(''));

// Seeks in the 720p clip: from setting currentTime to its picture (seeked).
for (const draw of drawModes) {
  const page = await newPage(draw);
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
  console.log(`\nseeks in the 1280x720 clip (12, half while playing; drawn in the ${draw}): median ${sorted[6].toFixed(0)} ms,`
    + ` most ${sorted.at(-1).toFixed(0)} ms, within 250 ms ${seeks.times.filter((t) => t <= 250).length} of 12, long tasks ${seeks.longTasks.length}`);
}

// Startup at 150 KB/s: from setting src to the first picture and to canplay.
{
  const page = await browser.newPage();
  const session = await page.createCDPSession();
  await session.send('Network.enable');
  await session.send('Network.emulateNetworkConditions', { offline: false, latency: 0, downloadThroughput: 150 * 1024, uploadThroughput: -1 });
  await page.goto(`${base}/clips/index-${drawModes[0]}.html`);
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
for (const draw of drawModes) {
  const { offsets, stats } = await play(files.sync, draw);
  const sorted = [...offsets].sort((a, b) => a - b);
  console.log(`\nsync over 60 s (320x240, 25 frames/s, MP3; drawn in the ${draw}): avOffsetMs ${sorted[0].toFixed(1)}..${sorted.at(-1).toFixed(1)} ms`
    + ` (median ${sorted[sorted.length >> 1].toFixed(1)}), ${stats.audioPlayedSeconds.toFixed(2)} s of sound heard`);
}

await browser.close();
server.close();
