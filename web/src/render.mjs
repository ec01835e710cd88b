// SPDX-License-Identifier: BSD-2-Clause
// Drawing decoded pictures on a canvas: WebGL2 with the three planes (and
// the alpha plane) as textures and the BT.601 limited-range conversion in
// the shader; or a 2D canvas given RGBA that the worker converted
// (yuvToRgba, which does the same arithmetic).
//
// Alpha: over the page's background (the canvas is transparent there,
// premultiplied), or over a checkerboard of 8-pixel squares.

export const CHECKER_SHIFT = 3;
export const CHECKER_LIGHT = 153;
export const CHECKER_DARK = 102;

const VERTEX_SHADER = `#version 300 es
void main() {
  vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}`;

// Chroma samples sit between two luma samples each way: a luma pixel takes
// 3/4 of its own chroma sample and 1/4 of the next one towards it.
const FRAGMENT_SHADER = `#version 300 es
precision highp float;
precision highp int;
uniform sampler2D yPlane;
uniform sampler2D uPlane;
uniform sampler2D vPlane;
uniform sampler2D alphaPlane;
uniform int alphaMode; // 0 none, 1 over the page, 2 over the checkerboard
uniform int rows;
out vec4 colour;

float chroma(sampler2D plane, ivec2 p) {
  ivec2 last = textureSize(plane, 0) - 1;
  ivec2 c = min(p >> 1, last);
  ivec2 n = clamp(c + ivec2((p.x & 1) == 1 ? 1 : -1, (p.y & 1) == 1 ? 1 : -1), ivec2(0), last);
  float sum = 9.0 * texelFetch(plane, c, 0).r + 3.0 * texelFetch(plane, ivec2(n.x, c.y), 0).r +
              3.0 * texelFetch(plane, ivec2(c.x, n.y), 0).r + texelFetch(plane, n, 0).r;
  return sum * (255.0 / 16.0);
}

void main() {
  ivec2 p = ivec2(int(gl_FragCoord.x), rows - 1 - int(gl_FragCoord.y));
  float y = 1.164383 * (texelFetch(yPlane, p, 0).r * 255.0 - 16.0);
  float u = chroma(uPlane, p) - 128.0;
  float v = chroma(vPlane, p) - 128.0;
  vec3 rgb = clamp(vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u), 0.0, 255.0) / 255.0;
  if (alphaMode == 0) {
    colour = vec4(rgb, 1.0);
    return;
  }
  float a = texelFetch(alphaPlane, min(p, textureSize(alphaPlane, 0) - 1), 0).r;
  if (alphaMode == 1) {
    colour = vec4(rgb * a, a);
    return;
  }
  float checker = (((p.x >> ${CHECKER_SHIFT}) + (p.y >> ${CHECKER_SHIFT})) & 1) == 1 ? ${CHECKER_LIGHT}.0 : ${CHECKER_DARK}.0;
  colour = vec4(rgb * a + (checker / 255.0) * (1.0 - a), 1.0);
}`;

const ALPHA_MODES = { none: 0, page: 1, checkerboard: 2 };

/**
 * Pictures: {width, height, y, u, v, a} with each plane {data, stride}
 * (chroma (width + 1) >> 1 by (height + 1) >> 1; a, when there, of its own
 * width and height, its last row and column repeated where the colour
 * picture is larger), or {width, height, rgba} for the 2D canvas.
 */
export class WebGlRenderer {
  static create(canvas) {
    const gl = canvas.getContext('webgl2', { preserveDrawingBuffer: true, alpha: true, premultipliedAlpha: true, antialias: false, depth: false });
    if (!gl) return null;
    const program = gl.createProgram();
    for (const [type, source] of [[gl.VERTEX_SHADER, VERTEX_SHADER], [gl.FRAGMENT_SHADER, FRAGMENT_SHADER]]) {
      const shader = gl.createShader(type);
      gl.shaderSource(shader, source);
      gl.compileShader(shader);
      if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) return null;
      gl.attachShader(program, shader);
    }
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return null;
    return new WebGlRenderer(canvas, gl, program);
  }

  constructor(canvas, gl, program) {
    this.name = 'WebGL';
    this.kind = 'webgl';
    this.canvas = canvas;
    this.gl = gl;
    gl.useProgram(program);
    this.textures = ['yPlane', 'uPlane', 'vPlane', 'alphaPlane'].map((name, unit) => {
      const texture = gl.createTexture();
      gl.activeTexture(gl.TEXTURE0 + unit);
      gl.bindTexture(gl.TEXTURE_2D, texture);
      for (const p of [gl.TEXTURE_MIN_FILTER, gl.TEXTURE_MAG_FILTER]) gl.texParameteri(gl.TEXTURE_2D, p, gl.NEAREST);
      for (const p of [gl.TEXTURE_WRAP_S, gl.TEXTURE_WRAP_T]) gl.texParameteri(gl.TEXTURE_2D, p, gl.CLAMP_TO_EDGE);
      gl.uniform1i(gl.getUniformLocation(program, name), unit);
      return texture;
    });
    this.sizes = [null, null, null, null];
    this.alphaMode = gl.getUniformLocation(program, 'alphaMode');
    this.rows = gl.getUniformLocation(program, 'rows');
    gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  }

  upload(unit, plane, width, rows) {
    const gl = this.gl;
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, this.textures[unit]);
    gl.pixelStorei(gl.UNPACK_ROW_LENGTH, plane.stride);
    const size = this.sizes[unit];
    if (size && size[0] === width && size[1] === rows) {
      gl.texSubImage2D(gl.TEXTURE_2D, 0, 0, 0, width, rows, gl.RED, gl.UNSIGNED_BYTE, plane.data);
    } else {
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.R8, width, rows, 0, gl.RED, gl.UNSIGNED_BYTE, plane.data);
      this.sizes[unit] = [width, rows];
    }
  }

  clear() {
    this.gl.clearColor(0, 0, 0, 0);
    this.gl.clear(this.gl.COLOR_BUFFER_BIT);
  }

  /** Draws a picture; alpha: 'page' or 'checkerboard' (for pictures with an alpha plane). */
  draw(picture, alpha = 'page') {
    const gl = this.gl;
    const { width, height } = picture;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const chromaWidth = (width + 1) >> 1;
    const chromaRows = (height + 1) >> 1;
    this.upload(0, picture.y, width, height);
    this.upload(1, picture.u, chromaWidth, chromaRows);
    this.upload(2, picture.v, chromaWidth, chromaRows);
    if (picture.a) this.upload(3, picture.a, picture.a.width ?? width, picture.a.height ?? height);
    gl.uniform1i(this.alphaMode, picture.a ? ALPHA_MODES[alpha] ?? 1 : 0);
    gl.uniform1i(this.rows, height);
    gl.viewport(0, 0, width, height);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
  }
}

/** The 2D canvas: the worker converts (yuvToRgba). */
export class CanvasRenderer {
  constructor(canvas) {
    this.name = '2D canvas';
    this.kind = '2d';
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: true });
    this.image = null;
  }

  clear() {
    this.context.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  draw(picture) {
    const { width, height } = picture;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    const pixels = new Uint8ClampedArray(picture.rgba.buffer, picture.rgba.byteOffset, width * height * 4);
    this.context.putImageData(new ImageData(pixels, width, height), 0, 0);
  }
}

/** The renderer for a canvas: WebGL2 unless asked for '2d' or WebGL2 is missing. */
export function createRenderer(canvas, kind = 'auto') {
  if (kind !== '2d') {
    const renderer = WebGlRenderer.create(canvas);
    if (renderer) return renderer;
  }
  return new CanvasRenderer(canvas);
}

/**
 * The conversion of the shader in JavaScript: RGBA bytes of a picture (with
 * alpha over the page: straight alpha in the fourth byte; over the
 * checkerboard: composited, opaque).
 */
export function yuvToRgba(picture, out, alpha = 'page') {
  const { width, height, y: yPlane, u: uPlane, v: vPlane, a: aPlane } = picture;
  const lastColumn = ((width + 1) >> 1) - 1;
  const lastRow = ((height + 1) >> 1) - 1;
  const ud = uPlane.data;
  const vd = vPlane.data;
  const cs = uPlane.stride;
  const vs = vPlane.stride;
  const alphaColumns = aPlane ? (aPlane.width ?? width) - 1 : 0;
  const alphaRows = aPlane ? (aPlane.height ?? height) - 1 : 0;
  let at = 0;
  for (let y = 0; y < height; ++y) {
    const cy = y >> 1;
    const ny = Math.min(Math.max(cy + ((y & 1) ? 1 : -1), 0), lastRow);
    const lumaRow = y * yPlane.stride;
    for (let x = 0; x < width; ++x, at += 4) {
      const cx = x >> 1;
      const nx = Math.min(Math.max(cx + ((x & 1) ? 1 : -1), 0), lastColumn);
      const u = (9 * ud[cy * cs + cx] + 3 * ud[cy * cs + nx] + 3 * ud[ny * cs + cx] + ud[ny * cs + nx]) / 16 - 128;
      const v = (9 * vd[cy * vs + cx] + 3 * vd[cy * vs + nx] + 3 * vd[ny * vs + cx] + vd[ny * vs + nx]) / 16 - 128;
      const luma = 1.164383 * (yPlane.data[lumaRow + x] - 16);
      let r = luma + 1.596027 * v;
      let g = luma - 0.391762 * u - 0.812968 * v;
      let b = luma + 2.017232 * u;
      r = r < 0 ? 0 : r > 255 ? 255 : r;
      g = g < 0 ? 0 : g > 255 ? 255 : g;
      b = b < 0 ? 0 : b > 255 ? 255 : b;
      let opacity = 255;
      if (aPlane) {
        opacity = aPlane.data[Math.min(y, alphaRows) * aPlane.stride + Math.min(x, alphaColumns)];
        if (alpha === 'checkerboard') {
          const a = opacity / 255;
          const checker = (((x >> CHECKER_SHIFT) + (y >> CHECKER_SHIFT)) & 1) ? CHECKER_LIGHT : CHECKER_DARK;
          r = r * a + checker * (1 - a);
          g = g * a + checker * (1 - a);
          b = b * a + checker * (1 - a);
          opacity = 255;
        }
      }
      out[at] = r + 0.5;
      out[at + 1] = g + 0.5;
      out[at + 2] = b + 0.5;
      out[at + 3] = opacity;
    }
  }
  return out;
}
