// SPDX-License-Identifier: BSD-2-Clause
// scripts/serve-web: the player's files with their types, nothing outside
// the served folders, read-only; byte ranges; a warning when the module has
// not been built.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { parseRange } from '../server.mjs';
import { root } from './helpers.mjs';

// Starts serve-web of the given tree; resolves to {base, log(), stop()}.
async function serveWeb(tree = root) {
  const server = spawn(path.join(tree, 'scripts', 'serve-web'), ['0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  server.stderr.on('data', (data) => { errors += data; });
  const [line] = await once(server.stdout, 'data');
  const base = String(line).match(/http:\/\/127\.0\.0\.1:\d+/)[0];
  return { base, log: () => errors, stop: () => server.kill() };
}

test('serve-web gives the page, the module and the streams with their types, and nothing else', { timeout: 20000 }, async () => {
  const server = await serveWeb();
  try {
    const { base } = server;
    for (const [file, type] of [
      ['/player.html', 'text/html; charset=utf-8'],
      ['/player.mjs', 'text/javascript; charset=utf-8'],
      ['/dist/tavp6.mjs', 'text/javascript; charset=utf-8'],
      ['/dist/tavp6-player.mjs', 'text/javascript; charset=utf-8'],
      ['/dist/tavp6-player-worker.mjs', 'text/javascript; charset=utf-8'],
      ['/dist/tavp6.wasm', 'application/wasm'],
      ['/dist/tavp6-nosimd.wasm', 'application/wasm'],
      ['/streams/k9000.flv', 'video/x-flv'],
    ]) {
      const response = await fetch(base + file);
      assert.equal(response.status, 200, file);
      assert.equal(response.headers.get('content-type'), type, file);
      assert.equal(response.headers.get('accept-ranges'), 'bytes', file);
      assert.match(response.headers.get('content-security-policy'), /default-src 'self'/);
      await response.arrayBuffer();
    }
    for (const [file, status] of [['/nothere.html', 404], ['/%2e%2e/README.md', 404], ['/streams/%2e%2e/%2e%2e/README.md', 404],
      ['/..%2f..%2fREADME.md', 404], ['/%00', 400]]) {
      const response = await fetch(base + file);
      assert.equal(response.status, status, file);
      await response.arrayBuffer();
    }
    const post = await fetch(`${base}/player.html`, { method: 'POST', body: 'x' });
    assert.equal(post.status, 405);
    assert.doesNotMatch(server.log(), /warning/);
  } finally {
    server.stop();
  }
});

test('serve-web answers byte ranges with 206 and Content-Range, 416 past the end, and logs each request', { timeout: 20000 }, async () => {
  const server = await serveWeb();
  try {
    const whole = new Uint8Array(readFileSync(path.join(root, 'tests', 'conformance', 'k9000.flv')));
    const size = whole.length;
    const url = `${server.base}/streams/k9000.flv`;
    for (const [range, status, start, end] of [
      ['bytes=0-99', 206, 0, 99],
      ['bytes=100-', 206, 100, size - 1],
      ['bytes=-50', 206, size - 50, size - 1],
      [`bytes=${size - 10}-${size + 1000}`, 206, size - 10, size - 1],
      ['bytes=0-', 206, 0, size - 1],
      ['bytes=0-1,5-9', 200, 0, size - 1],
      ['items=0-5', 200, 0, size - 1],
      ['bytes=9-3', 200, 0, size - 1],
    ]) {
      const response = await fetch(url, { headers: { Range: range } });
      assert.equal(response.status, status, range);
      const body = new Uint8Array(await response.arrayBuffer());
      assert.deepEqual(body, whole.subarray(start, end + 1), range);
      assert.equal(response.headers.get('content-length'), String(end - start + 1), range);
      assert.equal(response.headers.get('content-range'), status === 206 ? `bytes ${start}-${end}/${size}` : null, range);
    }
    for (const range of [`bytes=${size}-`, `bytes=${size + 5}-${size + 9}`, 'bytes=-0']) {
      const response = await fetch(url, { headers: { Range: range } });
      assert.equal(response.status, 416, range);
      assert.equal(response.headers.get('content-range'), `bytes */${size}`, range);
      await response.arrayBuffer();
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
    assert.match(server.log(), /GET \/streams\/k9000\.flv 206 100-\d+/);
    assert.match(server.log(), /GET \/streams\/k9000\.flv 416/);
  } finally {
    server.stop();
  }
  assert.deepEqual(parseRange(undefined, 10), null);
  assert.deepEqual(parseRange('bytes=-20', 10), { start: 0, end: 9 });
  assert.equal(parseRange('bytes=3-2', 0), null);
  assert.equal(parseRange('bytes=0-', 0), 'unsatisfiable');
});

test('serve-web warns at start when the module is not built', { timeout: 20000 }, async () => {
  const tree = mkdtempSync(path.join(tmpdir(), 'tavp6-serve-'));
  try {
    mkdirSync(path.join(tree, 'scripts'));
    mkdirSync(path.join(tree, 'web'));
    copyFileSync(path.join(root, 'scripts', 'serve-web'), path.join(tree, 'scripts', 'serve-web'));
    copyFileSync(path.join(root, 'web', 'server.mjs'), path.join(tree, 'web', 'server.mjs'));
    const server = await serveWeb(tree);
    server.stop();
    assert.match(server.log(), /warning: web\/dist lacks tavp6\.mjs, tavp6\.wasm, tavp6-nosimd\.wasm, tavp6-player\.mjs: run scripts\/build-web/);
  } finally {
    rmSync(tree, { recursive: true, force: true });
  }
});
