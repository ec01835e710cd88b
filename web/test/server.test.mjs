// SPDX-License-Identifier: BSD-2-Clause
// scripts/serve-web: the player's files with their types, nothing outside
// the served folders, read-only.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { test } from 'node:test';

import { root } from './helpers.mjs';

test('serve-web gives the page, the module and the streams with their types, and nothing else', { timeout: 20000 }, async () => {
  const server = spawn(`${root}scripts/serve-web`, ['0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  try {
    const [line] = await once(server.stdout, 'data');
    const base = String(line).match(/http:\/\/127\.0\.0\.1:\d+/)[0];
    for (const [path, type] of [
      ['/player.html', 'text/html; charset=utf-8'],
      ['/player.mjs', 'text/javascript; charset=utf-8'],
      ['/dist/tavp6.mjs', 'text/javascript; charset=utf-8'],
      ['/dist/tavp6.wasm', 'application/wasm'],
      ['/dist/tavp6-nosimd.wasm', 'application/wasm'],
      ['/streams/k9000.flv', 'video/x-flv'],
    ]) {
      const response = await fetch(base + path);
      assert.equal(response.status, 200, path);
      assert.equal(response.headers.get('content-type'), type, path);
      assert.match(response.headers.get('content-security-policy'), /default-src 'self'/);
      await response.arrayBuffer();
    }
    for (const [path, status] of [['/nothere.html', 404], ['/%2e%2e/README.md', 404], ['/streams/%2e%2e/%2e%2e/README.md', 404],
      ['/..%2f..%2fREADME.md', 404], ['/%00', 400]]) {
      const response = await fetch(base + path);
      assert.equal(response.status, status, path);
      await response.arrayBuffer();
    }
    const post = await fetch(`${base}/player.html`, { method: 'POST', body: 'x' });
    assert.equal(post.status, 405);
  } finally {
    server.kill();
  }
});
