// SPDX-License-Identifier: BSD-2-Clause
// The player page: opens an FLV file (file picker, drag and drop, or
// ?src=URL on this server), decodes it with tavp6 and shows it on a canvas,
// converted with WebGL (BT.601 limited range, chroma upsampled in the
// shader) or with a 2D canvas where WebGL is missing (?renderer=2d forces
// it). Alpha streams are composited over a checkerboard.
// ?src=URL&verify=1 writes "index status md5" for every frame into
// <pre id="verify"> and then sets document.body.dataset.done to "1".
import { loadTaVP6, Status } from './dist/tavp6.mjs';
import { pictureMd5 } from './md5.mjs';

const STATUS_TEXT = {
  [Status.SKIPPED]: 'inter frame skipped while waiting for a keyframe',
  [Status.ERROR_SIZE]: 'picture size invalid or too large',
  [Status.ERROR_HEADER]: 'frame header rejected',
  [Status.ERROR_MEMORY]: 'out of memory',
};

// Checkerboard behind alpha pictures: squares of 8 pixels, two greys.
const CHECKER_SHIFT = 3;
const CHECKER_LIGHT = 153;
const CHECKER_DARK = 102;

const $ = (id) => document.getElementById(id);
const ui = {
  drop: $('drop'), file: $('file'), message: $('message'), canvas: $('picture'), play: $('play'),
  stepBack: $('step-back'), step: $('step'), timeline: $('timeline'), position: $('position'),
  name: $('name'), state: $('state'), size: $('size'), rate: $('rate'), alpha: $('alpha'),
  decodeTime: $('decode-time'), dropped: $('dropped'), renderer: $('renderer'), verify: $('verify'),
};
const params = new URLSearchParams(location.search);

// ------------------------------------------------------------ rendering

const VERTEX_SHADER = `#version 300 es
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}`;

// Chroma samples sit between two luma samples each way: a luma pixel takes
// 3/4 of its own chroma sample and 1/4 of the next one towards it.
const FRAGMENT_SHADER = `#version 300 es
precision highp float;
precision highp int;
uniform sampler2D yPlane;
uniform sampler2D uPlane;
uniform sampler2D vPlane;
uniform sampler2D alphaPlane;
uniform int hasAlpha;
uniform int rows;
out vec4 colour;

float chroma(sampler2D plane, ivec2 p) {
  ivec2 last = textureSize(plane, 0) - 1;
  ivec2 c = min(p >> 1, last);
  ivec2 n = clamp(c + ivec2((p.x & 1) == 1 ? 1 : -1, (p.y & 1) == 1 ? 1 : -1), ivec2(0), last);
  float sum = 9.0 * texelFetch(plane, c, 0).r + 3.0 * texelFetch(plane, ivec2(n.x, c.y), 0).r +
              3.0 * texelFetch(plane, ivec2(c.x, n.y), 0).r + texelFetch(plane, n, 0).r;
  return sum * (255.0 / 16.0);
}

void main() {
  ivec2 p = ivec2(int(gl_FragCoord.x), rows - 1 - int(gl_FragCoord.y));
  float y = 1.164383 * (texelFetch(yPlane, p, 0).r * 255.0 - 16.0);
  float u = chroma(uPlane, p) - 128.0;
  float v = chroma(vPlane, p) - 128.0;
  vec3 rgb = clamp(vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u), 0.0, 255.0);
  if (hasAlpha == 1) {
    float a = texelFetch(alphaPlane, min(p, textureSize(alphaPlane, 0) - 1), 0).r;
    float checker = (((p.x >> ${CHECKER_SHIFT}) + (p.y >> ${CHECKER_SHIFT})) & 1) == 1 ? ${CHECKER_LIGHT}.0 : ${CHECKER_DARK}.0;
    rgb = rgb * a + checker * (1.0 - a);
  }
  colour = vec4(rgb / 255.0, 1.0);
}`;

class WebGlRenderer {
  static create(canvas) {
    const gl = canvas.getContext('webgl2', { preserveDrawingBuffer: true, alpha: false, antialias: false });
    if (!gl) return null;
    const program = gl.createProgram();
    for (const [type, source] of [[gl.VERTEX_SHADER, VERTEX_SHADER], [gl.FRAGMENT_SHADER, FRAGMENT_SHADER]]) {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return null;
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
    return new WebGlRenderer(gl, program);
  }

  constructor(gl, program) {
    this.name = 'WebGL';
    this.gl = gl;
    this.program = program;
    gl.useProgram(program);
    this.textures = ['yPlane', 'uPlane', 'vPlane', 'alphaPlane'].map((name, unit) => {
      const texture = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
      for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
      gl.uniform1i(gl.getUniformLocation(program, name), unit);
      return texture;
    });
    this.hasAlpha = gl.getUniformLocation(program, 'hasAlpha');
    this.rows = gl.getUniformLocation(program, 'rows');
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  }

  upload(unit, plane, width, rows) {
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[unit]);
    gl.pixelStorei(gl.UNPACK_ROW_LENGTH, plane.stride);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8, width, rows, 0, gl.RED, gl.UNSIGNED_BYTE, plane.data);
  }

  clear() {
    this.gl.clearColor(0, 0, 0, 1);
    this.gl.clear(this.gl.COLOR_BUFFER_BIT);
  }

  draw(picture, alpha) {
    const gl = this.gl;
    const { width, height } = picture;
    const chromaWidth = (width + 1) >> 1;
    const chromaRows = (height + 1) >> 1;
    this.upload(0, picture.y, width, height);
    this.upload(1, picture.u, chromaWidth, chromaRows);
    this.upload(2, picture.v, chromaWidth, chromaRows);
    if (alpha) this.upload(3, alpha.plane, alpha.width, alpha.height);
    gl.uniform1i(this.hasAlpha, alpha ? 1 : 0);
    gl.uniform1i(this.rows, height);
    gl.viewport(0, 0, width, height);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }
}

// The same conversion in JavaScript.
class CanvasRenderer {
  constructor(canvas) {
    this.name = '2D canvas';
    this.context = canvas.getContext('2d', { alpha: false });
  }

  clear() {
    this.context.fillStyle = '#000';
    this.context.fillRect(0, 0, this.context.canvas.width, this.context.canvas.height);
  }

  draw(picture, alpha) {
    const { width, height, y: yPlane, u: uPlane, v: vPlane } = picture;
    if (!this.image || this.image.width !== width || this.image.height !== height) {
      this.image = this.context.createImageData(width, height);
    }
    const out = this.image.data;
    const lastColumn = ((width + 1) >> 1) - 1;
    const lastRow = ((height + 1) >> 1) - 1;
    const chroma = (plane, x, y) => {
      const cx = x >> 1;
      const cy = y >> 1;
      const nx = Math.min(Math.max(cx + ((x & 1) ? 1 : -1), 0), lastColumn);
      const ny = Math.min(Math.max(cy + ((y & 1) ? 1 : -1), 0), lastRow);
      const d = plane.data;
      const s = plane.stride;
      return (9 * d[cy * s + cx] + 3 * d[cy * s + nx] + 3 * d[ny * s + cx] + d[ny * s + nx]) / 16;
    };
    const clamp = (value) => (value < 0 ? 0 : value > 255 ? 255 : value);
    let at = 0;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x, at += 4) {
        const luma = 1.164383 * (yPlane.data[y * yPlane.stride + x] - 16);
        const u = chroma(uPlane, x, y) - 128;
        const v = chroma(vPlane, x, y) - 128;
        let r = clamp(luma + 1.596027 * v);
        let g = clamp(luma - 0.391762 * u - 0.812968 * v);
        let b = clamp(luma + 2.017232 * u);
        if (alpha) {
          const a = alpha.plane.data[Math.min(y, alpha.height - 1) * alpha.plane.stride + Math.min(x, alpha.width - 1)] / 255;
          const checker = (((x >> CHECKER_SHIFT) + (y >> CHECKER_SHIFT)) & 1) ? CHECKER_LIGHT : CHECKER_DARK;
          r = r * a + checker * (1 - a);
          g = g * a + checker * (1 - a);
          b = b * a + checker * (1 - a);
        }
        out[at] = Math.round(r);
        out[at + 1] = Math.round(g);
        out[at + 2] = Math.round(b);
        out[at + 3] = 255;
      }
    }
    this.context.putImageData(this.image, 0, 0);
  }
}

// ------------------------------------------------------------ state

const player = {
  vp6: null,
  renderer: null,
  stream: null,     // {name, width, height, frameRate, hasAlpha, frames}
  decoder: null,
  alphaDecoder: null,
  decoded: -1,      // last frame given to the decoders
  shown: -1,        // frame on the canvas
  playing: false,
  playStart: 0,
  playBase: 0,
  dropped: 0,
  decodeTimes: [],
  failures: 0,
  generation: 0,    // counts opened files, so a late load of an old one is ignored
};

function showMessage(text) {
  ui.message.textContent = text;
}

function setState(text) {
  ui.state.textContent = text;
  document.body.dataset.state = text;
}

function formatRate(rate) {
  return `${Number(rate.toFixed(3))} frames/s`;
}

function enableControls(enabled) {
  for (const control of [ui.play, ui.stepBack, ui.step, ui.timeline]) control.disabled = !enabled;
}

function closeStream() {
  pause();
  player.decoder?.free();
  player.alphaDecoder?.free();
  player.decoder = null;
  player.alphaDecoder = null;
  player.stream = null;
  player.decoded = -1;
  player.shown = -1;
  player.dropped = 0;
  player.decodeTimes = [];
  player.failures = 0;
  enableControls(false);
}

function openStream(name, stream) {
  closeStream();
  if (stream.frames.length === 0) throw new Error('the file holds no video frames');
  player.stream = { name, ...stream };
  player.decoder = player.vp6.createDecoder();
  if (stream.hasAlpha) player.alphaDecoder = player.vp6.createDecoder();
  ui.name.textContent = name;
  ui.size.textContent = stream.width > 0 ? `${stream.width} × ${stream.height}` : 'unknown';
  ui.rate.textContent = formatRate(stream.frameRate);
  ui.alpha.textContent = stream.hasAlpha ? 'yes (shown over a checkerboard)' : 'no';
  ui.dropped.textContent = '0';
  ui.decodeTime.textContent = '–';
  ui.timeline.max = String(stream.frames.length - 1);
  ui.timeline.value = '0';
  enableControls(true);
  setState('paused');
  showFrame(0);
}

// Decodes frame index (and its alpha frame) with the decoders.
function decodeFrame(index) {
  const frame = player.stream.frames[index];
  const started = performance.now();
  let alpha = null;
  if (player.alphaDecoder) {
    const picture = player.alphaDecoder.decode(frame.alpha ?? new Uint8Array(0), frame.extra);
    // The colour decode may move module memory: keep the alpha plane apart.
    if (picture.status === Status.OK) alpha = { width: picture.width, height: picture.height, plane: picture.copy().y };
  }
  const picture = player.decoder.decode(frame.data, frame.extra);
  player.decodeTimes.push(performance.now() - started);
  if (player.decodeTimes.length > 30) player.decodeTimes.shift();
  player.decoded = index;
  if (picture.status < 0) {
    player.failures += 1;
    const text = `Frame ${index} could not be decoded (status ${picture.status}: ${STATUS_TEXT[picture.status] ?? 'error'}).`;
    showMessage(player.failures === 1 ? text : `${player.failures} frames could not be decoded; the last: ${text}`);
  }
  return { picture, alpha };
}

function render(index, { picture, alpha }) {
  player.shown = index;
  const count = player.stream.frames.length;
  ui.timeline.value = String(index);
  ui.timeline.setAttribute('aria-valuetext', `frame ${index + 1} of ${count}`);
  ui.position.textContent = `frame ${index + 1} of ${count}`;
  document.body.dataset.frame = String(index);
  const average = player.decodeTimes.reduce((a, b) => a + b, 0) / player.decodeTimes.length;
  ui.decodeTime.textContent = `${average.toFixed(2)} ms`;
  ui.dropped.textContent = String(player.dropped);
  if (picture.status !== Status.OK) {
    ui.canvas.setAttribute('aria-label', `Video picture: frame ${index + 1} could not be decoded`);
    return;
  }
  if (ui.canvas.width !== picture.width || ui.canvas.height !== picture.height) {
    ui.canvas.width = picture.width;
    ui.canvas.height = picture.height;
    ui.size.textContent = `${picture.width} × ${picture.height}`;
  }
  player.renderer.draw(picture, alpha);
  ui.canvas.setAttribute('aria-label', `Video picture: frame ${index + 1} of ${count}`);
}

const isKeyframe = (data) => data !== undefined && data.length > 0 && (data[0] & 0x80) === 0;

// The last frame at or before index where decoding can start: a keyframe,
// with a keyframe as its alpha frame too (0 when there is none).
function keyframeBefore(index) {
  const frames = player.stream.frames;
  for (let k = index; k >= 0; --k) {
    if (frames[k].keyframe && (!player.stream.hasAlpha || isKeyframe(frames[k].alpha))) return k;
  }
  return 0;
}

// Shows frame index: decodes on from the current frame, or from the
// keyframe before it.
function showFrame(index) {
  if (!player.stream) return;
  index = Math.max(0, Math.min(index, player.stream.frames.length - 1));
  const start = keyframeBefore(index);
  if (player.decoded < start || player.decoded >= index) {
    player.decoder.reset();
    player.alphaDecoder?.reset();
    for (let k = start; k < index; ++k) decodeFrame(k);
  } else {
    for (let k = player.decoded + 1; k < index; ++k) decodeFrame(k);
  }
  render(index, decodeFrame(index));
}

function tick(now) {
  if (!player.playing) return;
  const frames = player.stream.frames;
  const due = player.playBase + Math.floor(((now - player.playStart) * player.stream.frameRate) / 1000);
  if (due > player.shown) {
    const target = Math.min(due, frames.length - 1);
    // Frames that are late are decoded but not shown.
    for (let k = player.shown + 1; k < target; ++k) {
      decodeFrame(k);
      player.dropped += 1;
    }
    render(target, decodeFrame(target));
    if (target === frames.length - 1) {
      pause();
      return;
    }
  }
  requestAnimationFrame(tick);
}

function play() {
  if (!player.stream || player.playing) return;
  if (player.shown >= player.stream.frames.length - 1) showFrame(0);
  player.playing = true;
  player.playStart = performance.now();
  player.playBase = player.shown;
  ui.play.textContent = 'Pause';
  setState('playing');
  requestAnimationFrame(tick);
}

function pause() {
  if (!player.playing) return;
  player.playing = false;
  ui.play.textContent = 'Play';
  setState('paused');
}

function step(delta) {
  if (!player.stream) return;
  pause();
  showFrame(player.shown + delta);
}

// ------------------------------------------------------------ loading

function failOpen(error) {
  closeStream();
  player.renderer?.clear();
  ui.canvas.setAttribute('aria-label', 'Video picture: no file open');
  setState('error');
  showMessage(`This file cannot be played: ${error.message}`);
  ui.position.textContent = 'no file';
}

async function openFile(file) {
  const generation = ++player.generation;
  showMessage('');
  setState('loading');
  ui.name.textContent = file.name;
  try {
    const stream = player.vp6.readFlv(new Uint8Array(await file.arrayBuffer()));
    if (generation === player.generation) openStream(file.name, stream);
  } catch (error) {
    if (generation === player.generation) failOpen(error);
  }
}

// Reads a URL of this server through the incremental FLV reader.
async function fetchStream(src) {
  const url = new URL(src, location.href);
  if (url.origin !== location.origin) throw new Error('only files of this server can be opened');
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url.pathname}: HTTP ${response.status}`);
  const reader = player.vp6.createFlvReader();
  const frames = [];
  const body = response.body.getReader();
  for (;;) {
    const { done, value } = await body.read();
    if (done) break;
    frames.push(...reader.push(value));
    setState(`loading (${frames.length} frames)`);
  }
  frames.push(...reader.end());
  return { width: reader.width, height: reader.height, frameRate: reader.frameRate, hasAlpha: reader.hasAlpha, frames };
}

async function openUrl(src) {
  const generation = ++player.generation;
  setState('loading');
  ui.name.textContent = src;
  try {
    const stream = await fetchStream(src);
    if (generation === player.generation) openStream(src, stream);
  } catch (error) {
    if (generation === player.generation) failOpen(error);
  }
}

// Every frame with a fresh decoder, as fast as possible: "index status md5".
async function verify(src) {
  setState('verifying');
  try {
    const stream = await fetchStream(src);
    const decoder = player.vp6.createDecoder();
    const lines = stream.frames.map((frame, index) => {
      const picture = decoder.decode(frame.data, frame.extra);
      return `${index} ${picture.status} ${picture.status === Status.OK ? pictureMd5(picture) : '-'}`;
    });
    decoder.free();
    ui.verify.textContent = lines.join('\n') + '\n';
    setState('verified');
  } catch (error) {
    setState('error');
    showMessage(`This file cannot be verified: ${error.message}`);
  }
  document.body.dataset.done = '1';
}

// ------------------------------------------------------------ events

function isTextControl(target) {
  return target instanceof HTMLInputElement && target.type !== 'range';
}

document.addEventListener('keydown', (event) => {
  if (event.altKey || event.ctrlKey || event.metaKey || !player.stream) return;
  const target = event.target;
  if (event.key === ' ') {
    // A focused button or file field takes Space itself.
    if (target instanceof HTMLButtonElement || isTextControl(target)) return;
    event.preventDefault();
    if (player.playing) pause(); else play();
  } else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
    // The timeline moves itself with the arrows (and seeks).
    if (target === ui.timeline || isTextControl(target)) return;
    event.preventDefault();
    step(event.key === 'ArrowLeft' ? -1 : 1);
  }
});

ui.play.addEventListener('click', () => (player.playing ? pause() : play()));
ui.step.addEventListener('click', () => step(1));
ui.stepBack.addEventListener('click', () => step(-1));
ui.timeline.addEventListener('input', () => {
  pause();
  showFrame(Number(ui.timeline.value));
});
ui.file.addEventListener('change', () => {
  if (ui.file.files.length > 0) openFile(ui.file.files[0]);
});
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    ui.drop.classList.add('over');
  });
}
document.addEventListener('dragleave', () => ui.drop.classList.remove('over'));
document.addEventListener('drop', (event) => {
  event.preventDefault();
  ui.drop.classList.remove('over');
  const file = event.dataTransfer?.files?.[0];
  if (file && player.renderer) openFile(file);
});

// ------------------------------------------------------------ start

async function start() {
  try {
    player.vp6 = await loadTaVP6({ simd: params.has('simd') ? params.get('simd') !== '0' : 'auto' });
  } catch (error) {
    setState('error');
    showMessage(`The decoder could not be loaded: ${error.message}`);
    document.body.dataset.done = '1';
    return;
  }
  const src = params.get('src');
  if (src && params.get('verify') === '1') {
    await verify(src);
    return;
  }
  player.renderer = (params.get('renderer') !== '2d' && WebGlRenderer.create(ui.canvas)) || null;
  if (!player.renderer) {
    // A canvas keeps the kind of its first context: start on a fresh one.
    if (ui.canvas.getContext('2d') === null) {
      const fresh = ui.canvas.cloneNode();
      ui.canvas.replaceWith(fresh);
      ui.canvas = fresh;
    }
    player.renderer = new CanvasRenderer(ui.canvas);
  }
  ui.renderer.textContent = `${player.renderer.name}, ${player.vp6.simd ? 'WebAssembly SIMD' : 'WebAssembly without SIMD'}`;
  setState('no file');
  ui.file.disabled = false;
  document.body.dataset.ready = '1';
  if (src) await openUrl(src);
}

start();
