// SPDX-License-Identifier: BSD-2-Clause
#include "support/synthetic_clip.h"

#include <cmath>

namespace tavp6::test {

namespace {

// Computes one picture of a moving clip from the settings and a frame number alone. No state is
// kept between calls, so frames can be made in any order. Each luma sample starts as a panned
// backdrop, may be replaced by a moving disc, then gets hashed noise and is clamped to a byte. The
// chroma planes follow the same pan without disc or noise. The integer hash here supplies both the
// noise and the corners of the cell texture.
uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Scenes from 2 on: value noise (cells of 8 samples, bilinear between hashed
// corners) of the scene's own, at (x, y) in eighths of a sample.
double cellTexture(double x, double y, uint32_t scene) {
    const double cx = x / 64, cy = y / 64;
    // floor keeps both fractions in 0..1 for negative positions too: x = -16 gives cell -1 and fx
    // 0.75.
    const double fx = cx - std::floor(cx), fy = cy - std::floor(cy);
    const int32_t ix = static_cast<int32_t>(std::floor(cx)), iy = static_cast<int32_t>(std::floor(cy));
    const auto corner = [scene](int32_t i, int32_t j) {
        return double(hash(static_cast<uint32_t>(i) * 73856093u ^ static_cast<uint32_t>(j) * 19349663u ^
                           scene * 83492791u) &
                      255);
    };
    const double top = corner(ix, iy) * (1 - fx) + corner(ix + 1, iy) * fx;
    const double bottom = corner(ix, iy + 1) * (1 - fx) + corner(ix + 1, iy + 1) * fx;
    return 40 + 0.7 * (top * (1 - fy) + bottom * fy);
}

// A smooth, textured backdrop sampled at (x, y) in eighths of a sample.
double backdrop(double x, double y, uint32_t scene) {
    if (scene >= 2) return cellTexture(x, y, scene);
    const double s = scene * 1.7;
    return 128 + 50 * std::sin(x * 0.021 + s) * std::cos(y * 0.017 - s) + 30 * std::sin((x + y) * 0.006 + 2 * s) +
           14 * std::sin(x * 0.09 + y * 0.05 + s) + 8 * std::cos(x * 0.23 - y * 0.19);
}

uint8_t clampByte(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

} // namespace

SyntheticPicture syntheticFrame(const ClipSettings &c, int32_t frame) {
    SyntheticPicture p;
    p.width = c.width;
    p.height = c.height;
    const int32_t cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    p.y.resize(static_cast<size_t>(c.width) * c.height);
    p.u.resize(static_cast<size_t>(cw) * ch);
    p.v.resize(static_cast<size_t>(cw) * ch);
    const uint32_t scene =
        c.sceneBase + (c.cutAt >= 0 && frame >= c.cutAt && !(c.returnAt >= 0 && frame >= c.returnAt) ? 1 : 0);
    // The two eights cancel, leaving eighths of a sample: frame 4 with panX 3 gives 12, or 1.5
    // samples.
    const double ox = frame * c.panX / 8.0 * 8, oy = frame * c.panY / 8.0 * 8;
    // An object moving on its own, against the camera.
    const double bx = c.width * 0.3 + frame * 1.25, by = c.height * 0.4 + frame * 0.5;
    for (int32_t y = 0; y < c.height; ++y)
        for (int32_t x = 0; x < c.width; ++x) {
            double v = backdrop(x * 8 + ox, y * 8 + oy, scene);
            const double dx = x - bx, dy = y - by;
            if (dx * dx + dy * dy < 90) v = 40 + 6 * std::sin(x * 0.8) + 180 * (scene ? 0.2 : 1.0);
            // noise is a divisor, so it must be at least 1, which adds nothing. Halving in
            // integers makes even ranges lean upwards: 4 gives -1..2.
            v += static_cast<double>(hash(static_cast<uint32_t>(x + 4099 * y) ^ (frame * 7919u) ^ c.seed) %
                                     static_cast<uint32_t>(c.noise)) -
                 (c.noise - 1) / 2;
            p.y[static_cast<size_t>(y) * c.width + x] = clampByte(v);
        }
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
            // One chroma step spans two luma samples, hence 16 eighths. The added 3 selects the
            // cell texture even while luma shows a sine scene.
            const double base = backdrop(x * 16 + ox, y * 16 + oy, scene + 3);
            p.u[static_cast<size_t>(y) * cw + x] = clampByte(128 + (base - 128) * 0.3);
            p.v[static_cast<size_t>(y) * cw + x] = clampByte(128 - (base - 128) * 0.25 + (scene ? 30 : 0));
        }
    return p;
}

} // namespace tavp6::test
