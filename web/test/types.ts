// SPDX-License-Identifier: BSD-2-Clause
// Compiled (not run) by stage 70-web, with the DOM's types: the declarations
// describe the module and the player as the README uses them.
import { loadTaVP6, readFlv, readVideo, openStream, Status, CpuFeature, FlvReader, type Picture, type Plane, type StatusValue }
  from '../dist/tavp6.mjs';
import { TaVP6Player, TaVP6PlayerElement, type PlayerStats } from '../dist/tavp6-player.mjs';

export async function decodeAll(bytes: Uint8Array): Promise<number> {
  const vp6 = await loadTaVP6({ simd: 'auto', wasmUrl: new URL('x.wasm', 'http://localhost/') });
  const stream = readFlv(bytes);
  const decoder = vp6.createDecoder({ flipped: false, cpuMask: CpuFeature.SSE2 | CpuFeature.MMX });
  let sum = vp6.version + stream.width + stream.height + stream.frameRate + (stream.hasAlpha ? 1 : 0);
  for (const frame of stream.frames) {
    const picture: Picture = decoder.decode(frame.data, frame.extra);
    const status: StatusValue = picture.status;
    if (status !== Status.OK || picture.y === null) continue;
    const plane: Plane = picture.copy().y ?? picture.y;
    sum += plane.data[0] + plane.stride + frame.timestamp + (frame.keyframe ? 1 : 0) + (frame.alpha?.length ?? 0);
    const { videoFrame } = decoder.decodeToVideoFrame(frame, frame.extra, frame.timestamp * 1000);
    if (videoFrame instanceof VideoFrame) videoFrame.close();
  }
  decoder.decode(bytes.buffer as ArrayBuffer);
  decoder.reset();
  decoder.free();
  const reader: FlvReader = vp6.createFlvReader();
  sum += reader.push(bytes).length + reader.end().length + vp6.memoryBytes + (vp6.simd ? 1 : 0);
  const any = openStream();
  for (const packet of any.push(bytes)) sum += packet.type === 'audio' ? packet.data.length : packet.index;
  sum += readVideo(bytes).audio?.sampleRate ?? 0;
  return sum;
}

export function page(canvas: HTMLCanvasElement): PlayerStats {
  TaVP6Player.assets = '/vendor/tavp6/';
  const player = new TaVP6Player(canvas, { renderer: '2d', alpha: 'checkerboard', bufferBytes: 1 << 24 });
  player.src = 'movie.flv';
  player.addEventListener('canplay', () => { player.play().catch(() => player.pause()); });
  player.currentTime = player.duration / 2;
  player.volume = 0.5;
  player.muted = !player.muted;
  const element: TaVP6PlayerElement = document.createElement('tavp6-player');
  element.src = 'movie.avi';
  element.controls = true;
  element.playbackRate = 1.5;
  if (element.error) console.log(element.error.code, element.error.message, element.buffered.end(0), element.readyState);
  return element.getStats();
}
