// SPDX-License-Identifier: BSD-2-Clause
// Debian's headless Chromium through puppeteer-core (which brings no browser
// of its own): found in TAVP6_CHROMIUM or on the PATH, started with a fresh
// profile and nothing that reaches out to the network. Web Audio runs
// without a sound device (the context's clock advances all the same).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { after, before } from 'node:test';

import puppeteer from 'puppeteer-core';

import { startServer } from '../server.mjs';

export function findChromium() {
  if (process.env.TAVP6_CHROMIUM) return process.env.TAVP6_CHROMIUM;
  for (const name of ['chromium-headless-shell', 'chromium', 'chromium-browser']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium: apt-get install chromium-headless-shell, or set TAVP6_CHROMIUM');
}

// The browser; closing it also removes its profile.
export async function launchChromium({ args: extra = [] } = {}) {
  const profile = mkdtempSync(path.join(tmpdir(), 'tavp6-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', `--user-data-dir=${profile}`,
    // WebGL without a GPU (trusted pages of our own only).
    '--enable-unsafe-swiftshader', ...extra];
  // Chromium's sandbox cannot run as root.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Test hooks: a server (startServer's options) and a browser before the
// file's tests, both closed after them (then cleanup). The returned object
// holds server, browser and base once they run.
export function browserAndServer(serverOptions, cleanup = () => {}) {
  const state = { server: null, browser: null, base: '' };
  before(async () => {
    state.server = await startServer(serverOptions);
    state.base = `http://127.0.0.1:${state.server.address().port}`;
    state.browser = await launchChromium();
  });
  after(async () => {
    await state.browser?.close();
    state.server?.close();
    cleanup();
  });
  return state;
}
