// SPDX-License-Identifier: BSD-2-Clause
// <tavp6-player>: a TaVP6Player in an element of its own, sized like
// <video> (the stream's size unless CSS says otherwise; object-fit
// honoured), with overlay controls, keys, and panels for errors and notices.

const MEDIA_EVENTS = ['emptied', 'loadstart', 'loadedmetadata', 'loadeddata', 'canplay', 'canplaythrough', 'play', 'playing',
  'pause', 'waiting', 'seeking', 'seeked', 'timeupdate', 'progress', 'ended', 'ratechange', 'volumechange', 'durationchange',
  'resize', 'error'];
const SPEEDS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2];
const HIDE_CONTROLS_MS = 2500;
const SEEK_STEP = 5;

const ICONS = {
  play: '<path d="M8 5v14l11-7z"/>',
  pause: '<path d="M6 5h4v14H6zm8 0h4v14h-4z"/>',
  volume: '<path d="M4 9v6h4l5 5V4L8 9zm12.5 3a4.5 4.5 0 0 0-2.5-4v8a4.5 4.5 0 0 0 2.5-4z"/>',
  muted: '<path d="M4 9v6h4l5 5V4L8 9zm15.6 3 2.2-2.2-1.4-1.4-2.2 2.2-2.2-2.2-1.4 1.4 2.2 2.2-2.2 2.2 1.4 1.4 2.2-2.2 2.2 2.2 1.4-1.4z"/>',
  loop: '<path d="M7 7h10v3l4-4-4-4v3H5v6h2zm10 10H7v-3l-4 4 4 4v-3h12v-6h-2z"/>',
  fullscreen: '<path d="M5 5h5v2H7v3H5zm9 0h5v5h-2V7h-3zM5 14h2v3h3v2H5zm12 0h2v5h-5v-2h3z"/>',
  exitFullscreen: '<path d="M8 5h2v5H5V8h3zm6 0h2v3h3v2h-5zM5 14h5v5H8v-3H5zm9 0h5v2h-3v3h-2z"/>',
};
const icon = (name) => `<svg viewBox="0 0 24 24" aria-hidden="true" focusable="false">${ICONS[name]}</svg>`;

const STYLE = `
:host { display: inline-block; position: relative; overflow: hidden; vertical-align: baseline; object-fit: contain;
  aspect-ratio: var(--tavp6-aspect, auto); color: #fff; font: 14px/1.3 system-ui, sans-serif; contain: layout; }
:host([hidden]) { display: none; }
:host(:focus-visible) { outline: 3px solid #4d90fe; outline-offset: 2px; }
.stage { position: relative; width: 100%; height: 100%; object-fit: inherit; }
canvas, .poster { display: block; width: 100%; height: 100%; object-fit: inherit; }
.poster { position: absolute; inset: 0; }
[hidden] { display: none !important; }
.panel { position: absolute; left: 0.5em; right: 0.5em; padding: 0.5em 0.75em; border-radius: 0.4em;
  background: rgba(20, 20, 20, 0.85); box-shadow: 0 0 0 1px rgba(255, 255, 255, 0.2); }
.error { top: 50%; transform: translateY(-50%); text-align: center; border-left: 0.35em solid #e55; }
.error strong { display: block; font-size: 1.1em; }
.error strong::before { content: "⚠ "; }
.notices { top: 0.5em; font-size: 0.9em; display: flex; gap: 0.5em; align-items: flex-start; }
.notices ul { margin: 0; padding-left: 1.1em; flex: 1; }
.notices::before { content: "ℹ"; font-weight: bold; }
.spinner { position: absolute; left: 50%; top: 50%; width: 2.6em; height: 2.6em; margin: -1.3em; border-radius: 50%;
  border: 0.3em solid rgba(255, 255, 255, 0.3); border-top-color: #fff; animation: spin 0.9s linear infinite; }
@keyframes spin { to { transform: rotate(360deg); } }
.controls { position: absolute; left: 0; right: 0; bottom: 0; display: flex; flex-wrap: wrap; align-items: center; gap: 0.25em 0.3em;
  padding: 1.6em 0.5em 0.4em; background: linear-gradient(transparent, rgba(0, 0, 0, 0.75)); transition: opacity 0.25s; }
.controls.hidden { opacity: 0; pointer-events: none; }
button, select { font: inherit; color: inherit; background: rgba(255, 255, 255, 0.08); border: 1px solid rgba(255, 255, 255, 0.35);
  border-radius: 0.3em; min-width: 2.1em; height: 2.1em; padding: 0 0.25em; cursor: pointer; display: inline-flex;
  align-items: center; justify-content: center; gap: 0.2em; }
select { padding: 0 0.2em; }
select option { color: #000; }
button svg { width: 1.4em; height: 1.4em; fill: currentColor; }
button[aria-pressed="true"] { background: rgba(255, 255, 255, 0.3); border-style: double; border-width: 3px; }
button[aria-pressed="true"] .state::after { content: "on"; font-size: 0.75em; }
:focus-visible { outline: 3px solid #4d90fe; outline-offset: 1px; }
.seek { position: relative; flex: 1 1 100%; height: 1.2em; display: flex; align-items: center; }
.seek .track { position: absolute; left: 0; right: 0; height: 0.3em; background: rgba(255, 255, 255, 0.25); border-radius: 0.15em; }
.seek .buffered { position: absolute; height: 0.3em; background: rgba(255, 255, 255, 0.55); border-radius: 0.15em; }
.seek input { position: relative; width: 100%; margin: 0; background: transparent; accent-color: #4d90fe; }
.tooltip { position: absolute; bottom: 1.6em; transform: translateX(-50%); padding: 0.1em 0.35em; border-radius: 0.25em;
  background: rgba(0, 0, 0, 0.85); font-variant-numeric: tabular-nums; white-space: nowrap; pointer-events: none; }
.time { font-variant-numeric: tabular-nums; white-space: nowrap; margin-right: auto; }
.volume { width: 4em; accent-color: #fff; }
/* Narrow players keep the main controls. */
.controls.narrow .volume, .controls.narrow .speed, .controls.narrow .loop { display: none; }
.controls.tiny .time, .controls.tiny .fullscreen { display: none; }
.visually-hidden { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }
`;

const TEMPLATE = `
<style>${STYLE}</style>
<div class="stage" part="stage">
  <canvas part="canvas" role="img" aria-label="Video: no file"></canvas>
  <img class="poster" part="poster" alt="" hidden>
  <div class="spinner" role="progressbar" aria-label="Loading" hidden></div>
  <div class="panel notices" part="notices" role="status" aria-live="polite" hidden><ul></ul>
    <button class="dismiss" type="button" aria-label="Dismiss the notices">✕</button></div>
  <div class="panel error" part="error" role="alert" hidden><strong>This video cannot be played</strong><span class="reason"></span></div>
  <div class="controls" part="controls" hidden>
    <div class="seek"><div class="track"></div><div class="buffered"></div>
      <input class="timeline" type="range" min="0" max="0" step="any" value="0" aria-label="Seek">
      <span class="tooltip" hidden></span></div>
    <button class="play" type="button" aria-label="Play" aria-keyshortcuts="k Space">${icon('play')}</button>
    <span class="time" aria-label="Time">0:00 / 0:00</span>
    <button class="mute" type="button" aria-label="Mute" aria-keyshortcuts="m">${icon('volume')}</button>
    <input class="volume" type="range" min="0" max="1" step="0.05" value="1" aria-label="Volume">
    <select class="speed" aria-label="Playback speed">${SPEEDS.map((s) => `<option value="${s}"${s === 1 ? ' selected' : ''}>${s}×</option>`).join('')}</select>
    <button class="loop" type="button" aria-label="Loop" aria-pressed="false">${icon('loop')}<span class="state"></span></button>
    <button class="fullscreen" type="button" aria-label="Fullscreen" aria-keyshortcuts="f">${icon('fullscreen')}</button>
  </div>
</div>`;

/** m:ss, or h:mm:ss from an hour on. */
export function formatTime(seconds, withHours = false) {
  if (!Number.isFinite(seconds) || seconds < 0) seconds = 0;
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 || withHours ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

const Base = typeof HTMLElement === 'function' ? HTMLElement : class {};
let PlayerClass = null;

export class TaVP6PlayerElement extends Base {
  static get observedAttributes() {
    return ['src', 'controls', 'loop', 'muted', 'poster', 'autoplay'];
  }

  constructor() {
    super();
    const root = this.attachShadow({ mode: 'open' });
    root.innerHTML = TEMPLATE;
    const $ = (selector) => root.querySelector(selector);
    this._ui = {
      canvas: $('canvas'), poster: $('.poster'), spinner: $('.spinner'), notices: $('.notices'), noticeList: $('.notices ul'),
      dismiss: $('.dismiss'), error: $('.error'), reason: $('.error .reason'), controls: $('.controls'), timeline: $('.timeline'),
      buffered: $('.buffered'), tooltip: $('.tooltip'), play: $('.play'), time: $('.time'), mute: $('.mute'), volume: $('.volume'),
      speed: $('.speed'), loop: $('.loop'), fullscreen: $('.fullscreen'), seek: $('.seek'),
    };
    this._player = null;
    this._hideTimer = 0;
  }

  /**
   * The TaVP6Player inside, made when first needed: the renderer, alpha,
   * buffer-bytes and assets attributes are read then.
   */
  get player() {
    if (!this._player) {
      const options = {
        renderer: this.getAttribute('renderer') ?? 'auto',
        alpha: this.getAttribute('alpha') ?? 'page',
      };
      if (this.hasAttribute('buffer-bytes')) options.bufferBytes = Number(this.getAttribute('buffer-bytes'));
      if (this.hasAttribute('assets')) options.assets = this.getAttribute('assets');
      this._player = new PlayerClass(this._ui.canvas, options);
      this._wire();
    }
    return this._player;
  }

  connectedCallback() {
    if (!this.hasAttribute('tabindex')) this.tabIndex = 0;
    void this.player;
    this._syncControls();
    if (typeof ResizeObserver === 'function' && !this._resizeObserver) {
      this._resizeObserver = new ResizeObserver(([entry]) => {
        const width = entry.contentRect.width;
        this._ui.controls.classList.toggle('narrow', width < 360);
        this._ui.controls.classList.toggle('tiny', width < 200);
      });
      this._resizeObserver.observe(this);
    }
  }

  disconnectedCallback() {
    if (!this.isConnected) this.player.pause();
  }

  attributeChangedCallback(name, old, value) {
    const player = this.player;
    switch (name) {
      case 'src':
        if (value !== null && value !== player.src) player.src = value;
        else if (value === null) player.src = '';
        break;
      case 'controls':
        this._syncControls();
        break;
      case 'loop':
        player.loop = value !== null;
        this._ui.loop.setAttribute('aria-pressed', String(player.loop));
        break;
      case 'muted':
        player.muted = value !== null;
        break;
      case 'autoplay':
        player.autoplay = value !== null;
        break;
      case 'poster':
        this._ui.poster.src = value ?? '';
        this._ui.poster.hidden = !value || this._started;
        break;
      default:
        break;
    }
  }

  // ---------------------------------------------------------- the surface

  get src() { return this.player.src; }
  set src(value) { this.setAttribute('src', value); }
  get controls() { return this.hasAttribute('controls'); }
  set controls(value) { this.toggleAttribute('controls', !!value); }
  get loop() { return this.player.loop; }
  set loop(value) { this.toggleAttribute('loop', !!value); }
  get autoplay() { return this.hasAttribute('autoplay'); }
  set autoplay(value) { this.toggleAttribute('autoplay', !!value); }
  get poster() { return this.getAttribute('poster') ?? ''; }
  set poster(value) { this.setAttribute('poster', value); }
  get defaultMuted() { return this.hasAttribute('muted'); }
  get muted() { return this.player.muted; }
  set muted(value) { this.player.muted = value; }
  get volume() { return this.player.volume; }
  set volume(value) { this.player.volume = value; }
  get playbackRate() { return this.player.playbackRate; }
  set playbackRate(value) { this.player.playbackRate = value; }
  get currentTime() { return this.player.currentTime; }
  set currentTime(value) { this.player.currentTime = value; }
  get duration() { return this.player.duration; }
  get paused() { return this.player.paused; }
  get ended() { return this.player.ended; }
  get seeking() { return this.player.seeking; }
  get readyState() { return this.player.readyState; }
  get error() { return this.player.error; }
  get buffered() { return this.player.buffered; }
  get videoWidth() { return this.player.videoWidth; }
  get videoHeight() { return this.player.videoHeight; }
  get notices() { return [...this.player.notices]; }
  get facts() { return this.player.facts; }
  play() { return this.player.play(); }
  pause() { this.player.pause(); }
  load() { this.player.load(); }
  fastSeek(time) { this.player.fastSeek(time); }
  getStats() { return this.player.getStats(); }
  /** Plays a File, Blob or bytes (src is cleared). */
  open(file) {
    this.removeAttribute('src');
    this.player.open(file);
  }

  // ---------------------------------------------------------- wiring

  _wire() {
    const { player } = this;
    const ui = this._ui;
    for (const type of MEDIA_EVENTS) player.addEventListener(type, () => this.dispatchEvent(new Event(type)));
    player.addEventListener('notice', (event) => {
      this._showNotices();
      this.dispatchEvent(new CustomEvent('notice', { detail: event.detail }));
    });
    player.addEventListener('emptied', () => {
      this._started = false;
      this._syncControls();
      ui.error.hidden = true;
      ui.reason.textContent = '';
      this._showNotices();
      ui.poster.hidden = !this.poster;
      ui.canvas.setAttribute('aria-label', 'Video: loading');
      this._update();
    });
    player.addEventListener('loadedmetadata', () => {
      const { videoWidth: w, videoHeight: h } = player;
      if (w > 0 && h > 0) this.style.setProperty('--tavp6-aspect', `${w} / ${h}`);
      ui.canvas.setAttribute('aria-label', `Video, ${w} by ${h}`);
      this._update();
    });
    player.addEventListener('resize', () => {
      const { videoWidth: w, videoHeight: h } = player;
      if (w > 0 && h > 0) this.style.setProperty('--tavp6-aspect', `${w} / ${h}`);
    });
    player.addEventListener('error', () => {
      ui.reason.textContent = player.error?.message ?? 'unknown error';
      ui.error.hidden = false;
      ui.spinner.hidden = true;
      // Nothing to control: the panel alone.
      ui.controls.hidden = true;
      ui.canvas.setAttribute('aria-label', 'Video: cannot be played');
      this._update();
    });
    for (const type of ['play', 'pause', 'playing', 'seeked', 'ended', 'durationchange', 'ratechange', 'volumechange', 'loadeddata']) {
      player.addEventListener(type, () => this._update());
    }
    player.addEventListener('timeupdate', () => this._updateTime());
    player.addEventListener('progress', () => this._updateBuffered());
    player.addEventListener('waiting', () => { ui.spinner.hidden = false; });
    for (const type of ['playing', 'pause', 'canplay', 'seeked', 'error', 'emptied']) player.addEventListener(type, () => { ui.spinner.hidden = true; });
    for (const type of ['play', 'seeking']) {
      player.addEventListener(type, () => {
        this._started = true;
        ui.poster.hidden = true;
      });
    }
    player.addEventListener('play', () => this._scheduleHide());
    player.addEventListener('pause', () => this._showControls(false));

    ui.play.addEventListener('click', () => this._togglePlay());
    ui.mute.addEventListener('click', () => { player.muted = !player.muted; });
    ui.volume.addEventListener('input', () => {
      player.volume = Number(ui.volume.value);
      if (player.muted && player.volume > 0) player.muted = false;
    });
    ui.speed.addEventListener('change', () => { player.playbackRate = Number(ui.speed.value); });
    ui.loop.addEventListener('click', () => { this.loop = !this.loop; });
    ui.fullscreen.addEventListener('click', () => this._toggleFullscreen());
    ui.dismiss.addEventListener('click', () => { ui.notices.hidden = true; });
    ui.timeline.addEventListener('input', () => {
      player.currentTime = Number(ui.timeline.value);
      this._updateTime(Number(ui.timeline.value));
    });
    ui.seek.addEventListener('pointermove', (event) => this._tooltip(event));
    ui.seek.addEventListener('pointerleave', () => { ui.tooltip.hidden = true; });
    ui.canvas.addEventListener('click', () => { if (this.controls) this._togglePlay(); });
    this.addEventListener('dblclick', (event) => {
      if (event.composedPath().some((e) => e === ui.controls)) return;
      this._toggleFullscreen();
    });
    this.addEventListener('pointermove', () => this._showControls(true));
    this.addEventListener('focusin', () => this._showControls(true));
    this.addEventListener('keydown', (event) => this._key(event));
    if (typeof document === 'object') {
      document.addEventListener('fullscreenchange', () => {
        const full = document.fullscreenElement === this;
        ui.fullscreen.innerHTML = icon(full ? 'exitFullscreen' : 'fullscreen');
        ui.fullscreen.setAttribute('aria-label', full ? 'Exit fullscreen' : 'Fullscreen');
      });
    }
  }

  _togglePlay() {
    if (this.player.paused) this.player.play().catch(() => {});
    else this.player.pause();
  }

  _toggleFullscreen() {
    if (typeof document !== 'object') return;
    if (document.fullscreenElement === this) document.exitFullscreen?.().catch(() => {});
    else this.requestFullscreen?.().catch(() => {});
  }

  // Keys as in common players; the focused control keeps those it uses itself.
  _key(event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    const target = event.composedPath()[0];
    const player = this.player;
    const inRange = target instanceof HTMLInputElement && target.type === 'range';
    const onButton = target instanceof HTMLButtonElement || target instanceof HTMLSelectElement;
    let handled = true;
    switch (event.key) {
      case ' ':
        if (onButton) return;
        this._togglePlay();
        break;
      case 'k':
        this._togglePlay();
        break;
      case 'ArrowLeft':
      case 'ArrowRight':
        if (inRange || target instanceof HTMLSelectElement) return;
        player.currentTime = Math.max(0, player.currentTime + (event.key === 'ArrowLeft' ? -SEEK_STEP : SEEK_STEP));
        break;
      case ',':
      case '.':
        if (!player.paused) player.pause();
        player.step(event.key === ',' ? -1 : 1);
        break;
      case 'm':
        player.muted = !player.muted;
        break;
      case 'f':
        this._toggleFullscreen();
        break;
      case 'Home':
        if (inRange) return;
        player.currentTime = 0;
        break;
      case 'End':
        if (inRange) return;
        if (player.duration > 0) player.currentTime = player.duration;
        break;
      default:
        handled = false;
    }
    if (handled) {
      event.preventDefault();
      this._showControls(true);
    }
  }

  // ---------------------------------------------------------- showing

  _syncControls() {
    this._ui.controls.hidden = !this.controls;
  }

  _showControls(thenHide) {
    this._ui.controls.classList.remove('hidden');
    clearTimeout(this._hideTimer);
    if (thenHide) this._scheduleHide();
  }

  _scheduleHide() {
    clearTimeout(this._hideTimer);
    this._hideTimer = setTimeout(() => {
      const focusInside = this.shadowRoot.activeElement !== null && this._ui.controls.contains(this.shadowRoot.activeElement);
      if (!this.player.paused && !focusInside) this._ui.controls.classList.add('hidden');
    }, HIDE_CONTROLS_MS);
  }

  _showNotices() {
    const notices = this.player.notices;
    this._ui.noticeList.replaceChildren(...notices.map((text) => {
      const item = document.createElement('li');
      item.textContent = text.charAt(0).toUpperCase() + text.slice(1);
      return item;
    }));
    this._ui.notices.hidden = notices.length === 0;
  }

  _update() {
    const { player } = this;
    const ui = this._ui;
    const paused = player.paused;
    ui.play.innerHTML = icon(paused ? 'play' : 'pause');
    ui.play.setAttribute('aria-label', paused ? 'Play' : 'Pause');
    const silent = player.muted || player.volume === 0;
    ui.mute.innerHTML = icon(silent ? 'muted' : 'volume');
    ui.mute.setAttribute('aria-label', player.muted ? 'Unmute' : 'Mute');
    ui.mute.setAttribute('aria-pressed', String(player.muted));
    ui.volume.value = String(player.volume);
    ui.volume.setAttribute('aria-valuetext', `${Math.round(player.volume * 100)}%${player.muted ? ', muted' : ''}`);
    ui.speed.value = String(SPEEDS.includes(player.playbackRate) ? player.playbackRate : 1);
    ui.loop.setAttribute('aria-pressed', String(player.loop));
    const duration = Number.isFinite(player.duration) ? player.duration : 0;
    ui.timeline.max = String(duration);
    ui.timeline.disabled = player.readyState < 1;
    this._updateTime();
    this._updateBuffered();
    this.toggleAttribute('data-paused', paused);
  }

  _updateTime(shown = this.player.currentTime) {
    const { player } = this;
    const duration = Number.isFinite(player.duration) ? player.duration : 0;
    const hours = duration >= 3600;
    const text = `${formatTime(shown, hours)} / ${formatTime(duration, hours)}`;
    this._ui.time.textContent = text;
    const timeline = this._ui.timeline;
    if (this.shadowRoot.activeElement !== timeline || !player.seeking) timeline.value = String(shown);
    timeline.setAttribute('aria-valuetext', `${formatTime(shown, hours)} of ${formatTime(duration, hours)}`);
  }

  _updateBuffered() {
    const { player } = this;
    const duration = player.duration;
    const bar = this._ui.buffered;
    const ranges = player.buffered;
    if (!(duration > 0) || ranges.length === 0) {
      bar.style.width = '0';
      return;
    }
    const start = ranges.start(0) / duration;
    const end = Math.min(1, ranges.end(ranges.length - 1) / duration);
    bar.style.left = `${(100 * start).toFixed(2)}%`;
    bar.style.width = `${(100 * Math.max(0, end - start)).toFixed(2)}%`;
  }

  _tooltip(event) {
    const duration = this.player.duration;
    if (!(duration > 0)) return;
    const box = this._ui.seek.getBoundingClientRect();
    const fraction = Math.min(1, Math.max(0, (event.clientX - box.left) / box.width));
    const tooltip = this._ui.tooltip;
    tooltip.textContent = formatTime(fraction * duration, duration >= 3600);
    tooltip.style.left = `${(100 * fraction).toFixed(2)}%`;
    tooltip.hidden = false;
  }
}

/** Registers <tavp6-player> (once) with the player class it wraps. */
export function defineElement(playerClass) {
  PlayerClass = playerClass;
  if (typeof customElements === 'object' && !customElements.get('tavp6-player')) {
    customElements.define('tavp6-player', TaVP6PlayerElement);
  }
}
