// SPDX-License-Identifier: BSD-2-Clause
// Decode speed of the WebAssembly module against native code, measured side
// by side in one run: the decode benchmark's streams (640x480, keyframe-heavy,
// inter-heavy, inter-typical and inter-dense) decoded natively with the
// portable and the best forms, in Node and in headless Chromium with the SIMD
// build and the build without, in alternating rounds; each figure is the best
// round. Pin it to one core:
//   taskset -c 3 node bench/web_bench.mjs [--seconds 1] [--rounds 3] [--kernels]
// --kernels adds the kernel checker's timings of every form in Node
// (WebAssembly SIMD against the portable forms).
// Needs build/release configured with -DTAVP6_BUILD_BENCH=ON (scripts/test
// does that), scripts/build-web, and web/node_modules (npm ci in web/).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: { seconds: { type: 'string', default: '1' }, rounds: { type: 'string', default: '3' }, kernels: { type: 'boolean' } },
});
const seconds = Number(values.seconds);
const rounds = Number(values.rounds);
const buildRoot = process.env.TAVP6_BUILD_ROOT || path.join(root, 'build');
const streamsTool = path.join(buildRoot, 'release', 'bench', 'tavp6_bench_streams_flv');

const { loadTaVP6, readFlv } = await import(path.join(root, 'web', 'dist', 'tavp6.mjs'));
const { startServer } = await import(path.join(root, 'web', 'server.mjs'));
const { launchChromium } = await import(path.join(root, 'web', 'test', 'chromium.mjs'));

// Frames per second of one decoder on the frames, after a short warm-up (run
// as it is in Node, and as source text in the page).
function measure(vp6, frames, seconds) {
  const run = (limit) => {
    const decoder = vp6.createDecoder();
    let decoded = 0;
    const start = performance.now();
    let elapsed = 0;
    while (elapsed < limit * 1000) {
      for (const frame of frames) {
        if (decoder.decode(frame.data, frame.extra).status !== 0) throw new Error('a frame did not decode');
        ++decoded;
      }
      elapsed = performance.now() - start;
    }
    decoder.free();
    return (decoded * 1000) / elapsed;
  };
  run(Math.min(0.3, seconds));
  return run(seconds);
}

const work = mkdtempSync(path.join(tmpdir(), 'tavp6-web-bench-'));
execFileSync(streamsTool, [work]);
writeFileSync(path.join(work, 'index.html'), '<!DOCTYPE html><title>tavp6 benchmark</title>');
const names = ['keyframe-heavy', 'inter-heavy', 'inter-typical', 'inter-dense'];
const frames = Object.fromEntries(names.map((n) => [n, readFlv(readFileSync(path.join(work, `${n}.flv`))).frames]));

const server = await startServer({ mounts: { '/': path.join(root, 'web'), '/bench/': work } });
const base = `http://127.0.0.1:${server.address().port}`;
const browser = await launchChromium();
const page = await browser.newPage();
await page.goto(`${base}/bench/index.html`);

const modules = { simd: await loadTaVP6({ simd: true }), nosimd: await loadTaVP6({ simd: false }) };
const best = {};
const keep = (key, value) => {
  best[key] = Math.max(best[key] ?? 0, value);
};

for (let round = 0; round < rounds; ++round) {
  const native = execFileSync(streamsTool, [work, '--measure', String(seconds)], { encoding: 'utf8' });
  for (const line of native.trim().split('\n')) {
    const [, stream, form, rate] = line.split(' ');
    keep(`${stream} native ${form}`, Number(rate));
  }
  for (const stream of names) {
    for (const build of ['simd', 'nosimd']) {
      keep(`${stream} node ${build}`, measure(modules[build], frames[stream], seconds));
      const rate = await page.evaluate(`(async () => {
        const measure = ${measure.toString()};
        const { loadTaVP6, readFlv } = await import('/dist/tavp6.mjs');
        const vp6 = await loadTaVP6({ simd: ${build === 'simd'} });
        const bytes = new Uint8Array(await (await fetch('/bench/${stream}.flv')).arrayBuffer());
        return measure(vp6, readFlv(bytes).frames, ${seconds});
      })()`);
      keep(`${stream} chromium ${build}`, rate);
    }
  }
}
await browser.close();
server.close();
rmSync(work, { recursive: true, force: true });

const columns = ['native portable', 'native best', 'node simd', 'node nosimd', 'chromium simd', 'chromium nosimd'];
console.log(`frames/s (ratio to native best), best of ${rounds} rounds of ${seconds} s`);
console.log(['stream', ...columns].map((c) => c.padEnd(17)).join(''));
for (const stream of names) {
  const reference = best[`${stream} native best`];
  console.log([stream, ...columns.map((c) => {
    const rate = best[`${stream} ${c}`];
    return `${rate.toFixed(0)} (${(rate / reference).toFixed(2)})`;
  })].map((c) => c.padEnd(17)).join(''));
}

if (values.kernels) {
  console.log('\nkernels in WebAssembly (Node):');
  console.log(execFileSync(process.execPath, [path.join(buildRoot, 'web-simd', 'web', 'tavp6_wasm_checkasm.cjs'), '--bench'],
    { encoding: 'utf8' }).trim());
}
