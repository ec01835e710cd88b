// SPDX-License-Identifier: BSD-2-Clause
// Compiled (not run) by stage 70-web: the declarations describe the module
// as the README uses it.
import { loadTaVP6, readFlv, Status, CpuFeature, FlvReader, type Picture, type Plane } from '../dist/tavp6.mjs';

export async function decodeAll(bytes: Uint8Array): Promise<number> {
  const vp6 = await loadTaVP6({ simd: 'auto', wasmUrl: new URL('x.wasm', 'http://localhost/') });
  const stream = readFlv(bytes);
  const decoder = vp6.createDecoder({ flipped: false, cpuMask: CpuFeature.SSE2 | CpuFeature.MMX });
  let sum = vp6.version + stream.width + stream.height + stream.frameRate + (stream.hasAlpha ? 1 : 0);
  for (const frame of stream.frames) {
    const picture: Picture = decoder.decode(frame.data, frame.extra);
    if (picture.status !== Status.OK || picture.y === null) continue;
    const plane: Plane = picture.copy().y ?? picture.y;
    sum += plane.data[0] + plane.stride + frame.timestamp + (frame.keyframe ? 1 : 0) + (frame.alpha?.length ?? 0);
  }
  decoder.reset();
  decoder.free();
  const reader: FlvReader = vp6.createFlvReader();
  sum += reader.push(bytes).length + reader.end().length + vp6.memoryBytes + (vp6.simd ? 1 : 0);
  return sum;
}
