// SPDX-License-Identifier: BSD-2-Clause
// Compiled (not run) by stage 70-web for a Node project without the DOM's
// types (tsconfig.node.json): the decoder entry needs none.
import { loadTaVP6, readAvi, readIvf, Status, type VideoFile } from '../dist/tavp6.mjs';

export async function count(bytes: Uint8Array, wasm: Uint8Array): Promise<number> {
  const vp6 = await loadTaVP6({ simd: false, wasmBinary: wasm });
  const file: VideoFile = bytes[0] === 0x52 ? readAvi(bytes) : readIvf(bytes);
  const decoder = vp6.createDecoder();
  let shown = 0;
  for (const frame of file.frames) if (decoder.decode(frame.data, frame.extra).status === Status.OK) shown += 1;
  decoder.free();
  return shown + file.seekPoints.length;
}
