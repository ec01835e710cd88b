// SPDX-License-Identifier: BSD-2-Clause
// A static file server for the player: Node's http only, files below the
// given roots only, the right type for .wasm and .mjs, byte ranges (206 with
// Content-Range, 416 for a range past the end), nothing from any other host
// (the player page loads only its own files).
import { createReadStream } from 'node:fs';
import { stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json',
  '.ts': 'text/plain; charset=utf-8',
  '.flv': 'video/x-flv',
  '.avi': 'video/x-msvideo',
  '.ivf': 'video/x-ivf',
  '.png': 'image/png',
  '.txt': 'text/plain; charset=utf-8',
  '.expect': 'text/plain; charset=utf-8',
};

/**
 * The byte range a Range header asks of a file of size bytes: {start, end}
 * (end included), 'unsatisfiable', or null to send the whole file (no
 * header, another unit, several ranges or a header that does not parse).
 */
export function parseRange(header, size) {
  if (typeof header !== 'string') return null;
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  let start;
  let end;
  if (match[1] === '') {
    // The last n bytes.
    const suffix = Number(match[2]);
    if (suffix === 0) return 'unsatisfiable';
    start = Math.max(0, size - suffix);
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
    if (match[2] !== '' && Number(match[2]) < start) return null;
  }
  if (start >= size) return 'unsatisfiable';
  return { start, end };
}

// Sends a stream at about bytesPerSecond (for tests of slow networks).
function throttled(source, response, bytesPerSecond) {
  const piece = Math.max(512, Math.round(bytesPerSecond / 20));
  const started = Date.now();
  let sent = 0;
  let closed = false;
  let sending = false;
  let ended = false;
  response.on('close', () => {
    closed = true;
    source.destroy();
  });
  source.on('data', (chunk) => {
    source.pause();
    sending = true;
    const send = (at) => {
      if (closed) return;
      if (at >= chunk.length) {
        sending = false;
        if (ended) response.end();
        else source.resume();
        return;
      }
      const part = chunk.subarray(at, at + piece);
      sent += part.length;
      response.write(part);
      const due = started + (1000 * sent) / bytesPerSecond;
      setTimeout(() => send(at + part.length), Math.max(0, due - Date.now()));
    };
    send(0);
  });
  // The end may come while the last chunk is still going out.
  source.on('end', () => {
    ended = true;
    if (!sending) response.end();
  });
  source.on('error', () => response.destroy());
}

/**
 * mounts: {"/": dir, "/streams/": otherDir, ...}; the longest prefix wins.
 * log(line): called with "METHOD path status [range]" for each request.
 * throttle(pathname): bytes per second to send that file at, or 0.
 */
export function startServer({ mounts, port = 0, host = '127.0.0.1', log = null, throttle = null }) {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = http.createServer(async (request, response) => {
    const send = (code, text, headers = {}) => {
      log?.(`${request.method} ${request.url} ${code}`);
      response.writeHead(code, { 'Content-Type': 'text/plain; charset=utf-8', ...headers });
      response.end(text);
    };
    if (request.method !== 'GET' && request.method !== 'HEAD') return send(405, 'method not allowed');
    let pathname;
    try {
      pathname = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    } catch {
      return send(400, 'bad request');
    }
    if (pathname.includes('\0')) return send(400, 'bad request');
    const prefix = prefixes.find((p) => pathname.startsWith(p));
    if (prefix === undefined) return send(404, 'not found');
    const base = path.resolve(mounts[prefix]);
    let file = path.resolve(base, `.${path.posix.normalize(`/${pathname.slice(prefix.length)}`)}`);
    if (file !== base && !file.startsWith(base + path.sep)) return send(403, 'forbidden');
    let info;
    try {
      info = await stat(file);
      if (info.isDirectory()) {
        file = path.join(file, 'index.html');
        info = await stat(file);
      }
    } catch {
      return send(404, 'not found');
    }
    const headers = {
      'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Accept-Ranges': 'bytes',
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
      // Nothing from any other host.
      'Content-Security-Policy': "default-src 'self'; img-src 'self' blob: data:; media-src 'self' blob:; style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:",
    };
    const range = parseRange(request.headers.range, info.size);
    if (range === 'unsatisfiable') {
      return send(416, 'range not satisfiable', { 'Content-Range': `bytes */${info.size}` });
    }
    let status = 200;
    let start = 0;
    let end = info.size - 1;
    if (range) {
      status = 206;
      ({ start, end } = range);
      headers['Content-Range'] = `bytes ${start}-${end}/${info.size}`;
    }
    headers['Content-Length'] = Math.max(0, end - start + 1);
    log?.(`${request.method} ${request.url} ${status}${range ? ` ${start}-${end}` : ''}`);
    response.writeHead(status, headers);
    if (request.method === 'HEAD' || info.size === 0) return response.end();
    const source = createReadStream(file, { start, end });
    const rate = throttle?.(pathname) ?? 0;
    if (rate > 0) return throttled(source, response, rate);
    source.on('error', () => response.destroy()).pipe(response);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server));
  });
}
