// SPDX-License-Identifier: BSD-2-Clause
// The demo page of <tavp6-player>: a file picked, dropped, or given by URL
// (?src=URL too), and the player's figures. ?renderer=2d uses the 2D canvas.
// ?src=URL&verify=1 decodes every frame on this page instead and writes
// "index status md5" (with alpha a fourth column: the alpha plane's MD5)
// into <pre id="verify">, then sets document.body.dataset.done to "1".
import { pictureMd5, Md5 } from './md5.mjs';

// The module is loaded when needed, so that the page can say when it is missing.
let vp6Module = null;

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);

function showMessage(text) {
  $('message').textContent = text;
}

function setState(text) {
  $('state').textContent = text;
  document.body.dataset.state = text;
}

// ------------------------------------------------------------ verification

async function readAll(src) {
  const { openStream } = vp6Module;
  const response = await fetch(new URL(src, location.href));
  if (!response.ok) throw new Error(`the server answered ${response.status}`);
  const reader = openStream();
  const frames = [];
  const body = response.body.getReader();
  for (;;) {
    const { done, value } = await body.read();
    if (done) break;
    frames.push(...reader.push(value).filter((p) => p.type === 'video'));
  }
  frames.push(...reader.end().filter((p) => p.type === 'video'));
  return { frames, hasAlpha: reader.reader.hasAlpha };
}

function alphaMd5(picture) {
  const md5 = new Md5();
  for (let r = 0; r < picture.height; ++r) md5.update(picture.y.data.subarray(r * picture.y.stride, r * picture.y.stride + picture.width));
  return md5.hex();
}

// Every frame with a fresh decoder, as fast as possible.
async function verify(src) {
  setState('verifying');
  try {
    vp6Module = await import('./dist/tavp6.mjs').catch(() => {
      throw new Error('the decoder module is missing: run scripts/build-web to build web/dist');
    });
    const { loadTaVP6, Status } = vp6Module;
    const vp6 = await loadTaVP6({ simd: params.has('simd') ? params.get('simd') !== '0' : 'auto' });
    const { frames, hasAlpha } = await readAll(src);
    const decoder = vp6.createDecoder();
    const alphaDecoder = hasAlpha ? vp6.createDecoder() : null;
    const lines = frames.map((frame, index) => {
      let alpha = '';
      if (alphaDecoder) {
        const picture = alphaDecoder.decode(frame.alpha ?? new Uint8Array(0), frame.extra);
        alpha = ` ${picture.status === Status.OK ? alphaMd5(picture) : '-'}`;
      }
      const picture = decoder.decode(frame.data, frame.extra);
      return `${index} ${picture.status} ${picture.status === Status.OK ? pictureMd5(picture) : '-'}${alpha}`;
    });
    decoder.free();
    alphaDecoder?.free();
    $('verify').textContent = lines.join('\n') + '\n';
    setState('verified');
  } catch (error) {
    setState('error');
    showMessage(`This file cannot be verified: ${error.message}`);
  }
  document.body.dataset.done = '1';
}

// ------------------------------------------------------------ the demo

function describeSound(facts, player) {
  if (!facts?.audio) return 'none';
  const { name, sampleRate, channels } = facts.audio;
  const played = player.notices.some((n) => n.startsWith('sound in')) ? 'not played' : 'played';
  return `${name}, ${sampleRate} Hz, ${channels === 1 ? 'mono' : `${channels} channels`} (${played})`;
}

function startDemo() {
  const player = $('player');
  if (!customElements.get('tavp6-player')) {
    showMessage('The player module is missing: run scripts/build-web to build web/dist.');
    setState('error');
    document.body.dataset.ready = '1';
    return;
  }
  const stats = () => {
    const s = player.getStats();
    const facts = player.facts;
    $('size').textContent = player.videoWidth ? `${player.videoWidth} × ${player.videoHeight}` : '–';
    $('rate').textContent = facts ? `${Number(facts.frameRate.toFixed(3))} frames/s` : '–';
    $('sound').textContent = describeSound(facts, player);
    $('frames').textContent = `${s.framesDecoded}, ${s.framesShown}, ${s.framesDropped}`;
    $('decode-time').textContent = s.framesDecoded ? `${s.decodeMsMean.toFixed(2)} ms` : '–';
    $('renderer').textContent = `${s.renderer === 'webgl' ? 'WebGL' : '2D canvas'}, ${s.simd ? 'WebAssembly SIMD' : 'WebAssembly without SIMD'}`;
  };
  const state = () => setState(player.error ? 'error' : player.seeking ? 'seeking' : player.ended ? 'ended'
    : player.paused ? 'paused' : player.readyState < 3 ? 'waiting' : 'playing');
  for (const type of ['loadedmetadata', 'loadeddata', 'play', 'playing', 'pause', 'waiting', 'seeking', 'seeked', 'ended', 'error']) {
    player.addEventListener(type, () => {
      state();
      stats();
    });
  }
  player.addEventListener('timeupdate', stats);
  player.addEventListener('loadstart', () => {
    showMessage('');
    setState('loading');
  });
  player.player.addEventListener('frame', (event) => { document.body.dataset.frame = String(event.detail.index); });

  const openFile = (file) => {
    $('name').textContent = file.name;
    player.open(file);
  };
  $('file').addEventListener('change', () => {
    if ($('file').files.length > 0) openFile($('file').files[0]);
  });
  $('url-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const url = $('url').value.trim();
    if (!url) return;
    $('name').textContent = url;
    player.src = url;
  });
  for (const type of ['dragenter', 'dragover']) {
    document.addEventListener(type, (event) => {
      event.preventDefault();
      $('drop').classList.add('over');
    });
  }
  document.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').classList.remove('over');
    const file = event.dataTransfer?.files?.[0];
    if (file) openFile(file);
  });
  document.body.dataset.ready = '1';
  const src = params.get('src');
  if (src) {
    $('name').textContent = src;
    player.src = src;
  }
}

async function start() {
  const src = params.get('src');
  if (src && params.get('verify') === '1') {
    await verify(src);
    return;
  }
  // Read by the element when it is made.
  if (params.get('renderer') === '2d') $('player').setAttribute('renderer', '2d');
  try {
    await import('./dist/tavp6-player.mjs');
  } catch {
    // startDemo says so
  }
  startDemo();
}

start();
