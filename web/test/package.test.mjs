// SPDX-License-Identifier: BSD-2-Clause
// The npm package as a site would use it: the tarball made by
// scripts/build-web is installed into an empty project (offline, beside
// esbuild from the project's lockfile), both entry points are imported in
// Node, and a page that uses the element is bundled with esbuild and played
// in headless Chromium, its .wasm files found.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startServer } from '../server.mjs';
import { launchChromium } from './chromium.mjs';
import { root } from './helpers.mjs';

const dist = fileURLToPath(new URL('../dist/', import.meta.url));
const bundleProject = fileURLToPath(new URL('./bundle/', import.meta.url));
const version = ['MAJOR', 'MINOR', 'PATCH']
  .map((part) => new RegExp(`#define TAVP6_VERSION_${part} (\\d+)`).exec(readFileSync(path.join(root, 'include/tavp6/tavp6.h'), 'utf8'))[1])
  .join('.');
const tarball = `tavp6-${version}.tgz`;

const npm = (cwd, ...args) => execFileSync('npm', [...args, '--no-audit', '--no-fund', '--loglevel=error'], { cwd, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });

test('the package: its files, its manifest, both entry points in Node, and a bundled page that plays', { timeout: 240000 }, async () => {
  const listing = execFileSync('tar', ['tzf', path.join(dist, tarball)], { encoding: 'utf8' }).trim().split('\n').sort();
  assert.deepEqual(listing, ['LICENSE', 'README.md', 'audio-decode.mjs', 'containers.mjs', 'package.json', 'render.mjs', 'tavp6-element.mjs',
    'tavp6-nosimd.wasm', 'tavp6-player-worker.mjs', 'tavp6-player.d.mts', 'tavp6-player.mjs', 'tavp6.d.mts', 'tavp6.d.ts', 'tavp6.mjs',
    'tavp6.wasm'].map((name) => `package/${name}`));
  const manifest = JSON.parse(readFileSync(path.join(dist, 'package.json'), 'utf8'));
  assert.equal(manifest.version, version);
  assert.equal(manifest.type, 'module');
  assert.deepEqual(Object.keys(manifest.exports).slice(0, 2), ['.', './player']);

  const project = mkdtempSync(path.join(tmpdir(), 'tavp6-package-'));
  try {
    copyFileSync(path.join(bundleProject, 'package.json'), path.join(project, 'package.json'));
    copyFileSync(path.join(bundleProject, 'package-lock.json'), path.join(project, 'package-lock.json'));
    npm(project, 'ci', '--prefer-offline', '--ignore-scripts');
    copyFileSync(path.join(dist, tarball), path.join(project, tarball));
    npm(project, 'install', '--offline', '--ignore-scripts', `./${tarball}`);

    // Node: the decoder decodes; the player's entry imports without a DOM.
    const stream = path.join(root, 'tests', 'conformance', 'k9000.flv');
    const out = execFileSync(process.execPath, ['--input-type=module', '-e', `
      import { loadTaVP6, readVideo, Status } from 'tavp6';
      import { TaVP6Player, TaVP6PlayerElement } from 'tavp6/player';
      import { readFileSync } from 'node:fs';
      const vp6 = await loadTaVP6();
      const decoder = vp6.createDecoder();
      const { frames } = readVideo(readFileSync(${JSON.stringify(stream)}));
      const ok = frames.filter((f) => decoder.decode(f.data, f.extra).status === Status.OK).length;
      console.log(ok, frames.length, typeof TaVP6Player, typeof TaVP6PlayerElement);
    `], { cwd: project, encoding: 'utf8' }).trim();
    const [ok, count, ...kinds] = out.split(' ');
    assert.equal(ok, count);
    assert.deepEqual(kinds, ['function', 'function']);

    // A site: the page and the player's worker bundled, the .wasm files copied beside them.
    const site = path.join(project, 'out');
    mkdirSync(site);
    writeFileSync(path.join(project, 'page.mjs'), `import { TaVP6Player } from 'tavp6/player';
const player = document.getElementById('player');
player.addEventListener('ended', () => { document.body.dataset.stats = JSON.stringify(player.getStats()); });
player.addEventListener('error', () => { document.body.dataset.error = player.error.message; });
player.addEventListener('canplay', () => player.play(), { once: true });
window.playerClass = TaVP6Player.name;
`);
    writeFileSync(path.join(site, 'index.html'), `<!DOCTYPE html><html lang="en"><head><meta charset="utf-8"><title>site</title>
<script type="module" src="page.js"></script></head><body><tavp6-player id="player" src="movie.flv" muted controls></tavp6-player></body></html>`);
    const esbuild = path.join(project, 'node_modules', '.bin', 'esbuild');
    execFileSync(esbuild, ['page.mjs', '--bundle', '--format=esm', '--outdir=out', '--log-level=warning'], { cwd: project });
    execFileSync(esbuild, ['node_modules/tavp6/tavp6-player-worker.mjs', '--bundle', '--format=esm', '--outfile=out/tavp6-player-worker.mjs',
      '--log-level=warning'], { cwd: project });
    for (const name of ['tavp6.wasm', 'tavp6-nosimd.wasm']) copyFileSync(path.join(project, 'node_modules', 'tavp6', name), path.join(site, name));
    copyFileSync(path.join(root, 'tests', 'conformance', 'i9106.flv'), path.join(site, 'movie.flv'));
    assert.deepEqual(readdirSync(site).sort(), ['index.html', 'movie.flv', 'page.js', 'tavp6-nosimd.wasm', 'tavp6-player-worker.mjs', 'tavp6.wasm']);
  } catch (error) {
    rmSync(project, { recursive: true, force: true });
    throw error;
  }

  const site = path.join(project, 'out');
  const log = [];
  const server = await startServer({ mounts: { '/': site }, log: (line) => log.push(line) });
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(`http://127.0.0.1:${server.address().port}/index.html`);
    await page.waitForFunction(() => document.body.dataset.stats || document.body.dataset.error, { timeout: 20000 });
    assert.equal(await page.evaluate(() => document.body.dataset.error ?? null), null);
    const stats = JSON.parse(await page.evaluate(() => document.body.dataset.stats));
    assert.ok(stats.framesShown > 5, `${stats.framesShown} pictures`);
    assert.equal(await page.evaluate(() => window.playerClass), 'TaVP6Player');
    assert.ok(log.some((line) => /GET \/tavp6\.wasm 200/.test(line)), log.join('; '));
    assert.ok(log.some((line) => /GET \/tavp6-player-worker\.mjs 200/.test(line)), log.join('; '));
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    server.close();
    rmSync(project, { recursive: true, force: true });
  }
});
