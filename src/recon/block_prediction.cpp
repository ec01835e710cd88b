// SPDX-License-Identifier: BSD-2-Clause
// Reconstruction of one macroblock: intra transforms, or a prediction from the
// previous or golden frame plus the transformed residual.
#include "decoder/context.h"

namespace tavp6 {

namespace {

// Prediction edge filter strength by quantiser index.
constexpr uint8_t edgeFilterStrength[64] = {
    14, 14, 13, 13, 12, 12, 10, 10, 10, 10, // 0 to 9
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 10 to 19
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 20 to 29
    8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  // 30 to 39
    7,  7,  6,  6,  6,  6,  6,  6,  5,  5,  // 40 to 49
    5,  5,  4,  4,  4,  4,  4,  4,  4,  3,  // 50 to 59
    3,  3,  3,  2,                          // 60 to 63
};

TAVP6_ALWAYS_INLINE int32_t clampIndex(int32_t v, int32_t high) {
    return v < 0 ? 0 : (v > high ? high : v);
}

// Builds the 12x12 window whose top-left sample is reference sample (sx, sy)
// by clamped sampling; `origin` addresses picture sample (0, 0) of the plane.
void emulateWindow(uint8_t *scratch, const uint8_t *origin, int32_t pitch, int32_t sx, int32_t sy,
                   int32_t width, int32_t height) {
    int32_t columns[12];
    for (int j = 0; j < 12; ++j) columns[j] = clampIndex(sx + j, width - 1);
    for (int i = 0; i < 12; ++i) {
        const uint8_t *source = origin + static_cast<ptrdiff_t>(clampIndex(sy + i, height - 1)) * pitch;
        uint8_t *out = scratch + static_cast<ptrdiff_t>(i) * pitch;
        for (int j = 0; j < 12; ++j) out[j] = source[columns[j]];
    }
}

struct BlockGeometry {
    uint8_t *dst;
    const uint8_t *reference; // the block's own position in the reference
    int32_t pitch;            // signed row distance of the plane
    int32_t x, y;             // picture position of the block
    int32_t width, height;    // plane size
    int32_t unit;             // vector units per sample
    bool luma;
};

void predictFromVector(DecoderContext &context, const BlockGeometry &g, MotionVector v) {
    const KernelTable &k = context.kernels;
    const int32_t s = g.pitch;
    const int32_t dx = v.x / g.unit;
    const int32_t dy = v.y / g.unit;
    const int32_t fx = v.x & (g.unit - 1);
    const int32_t fy = v.y & (g.unit - 1);
    k.prefetch8Rows(g.dst, s);

    const int32_t sx = g.x + dx - 2;
    const int32_t sy = g.y + dy - 2;
    const bool filter = context.useLoopFilter != 0;
    uint8_t *const scratch = context.scratchOrigin;
    const uint8_t *base;
    if (sx >= 0 && sy >= 0 && sx + 13 <= g.width && sy + 13 <= g.height) {
        if (!filter) {
            base = g.reference + static_cast<ptrdiff_t>(dy) * s + dx;
        } else {
            k.copyBlock12x12(scratch, g.reference + static_cast<ptrdiff_t>(dy - 2) * s + dx - 2, s);
            base = scratch + 2 * s + 2;
        }
    } else {
        const uint8_t *origin = g.reference - static_cast<ptrdiff_t>(g.y) * s - g.x;
        emulateWindow(scratch, origin, s, sx, sy, g.width, g.height);
        base = scratch + 2 * s + 2;
    }

    if (filter) {
        const int32_t strength = edgeFilterStrength[context.quantizer];
        const int32_t m = dx & 7;
        const int32_t n = dy & 7;
        if (m != 0) filterBlockEdge(scratch + 10 - m, 1, s, strength);
        if (n != 0) filterBlockEdge(scratch + (10 - n) * s, s, 1, strength);
    }

    if (fx == 0 && fy == 0) {
        k.copyBlock8x8(g.dst, base, s);
        return;
    }

    int32_t ex = fx;
    int32_t ey = fy;
    bool fourTap = false;
    if (g.luma) {
        ex = 2 * fx;
        ey = 2 * fy;
        if (context.interpolationMode == 1) {
            fourTap = true;
        } else if (context.interpolationMode == 2) {
            fourTap = true;
            const int32_t limit = context.bicubicVectorLimit;
            if (limit != 0 && ((v.x < 0 ? -v.x : v.x) > limit || (v.y < 0 ? -v.y : v.y) > limit))
                fourTap = false;
            else if (context.bicubicVarianceLimit != 0 &&
                     k.sampleVariance(base, s) < context.bicubicVarianceLimit)
                fourTap = false;
        }
    }

    const uint8_t *src = base;
    if (fx != 0 && v.x < 0) src -= 1;
    if (fy != 0 && v.y < 0) src -= s;

    if (fourTap) {
        const int16_t(*taps)[4] = BicubicTaps[context.bicubicTapSet];
        if (ey == 0)
            k.bicubic1D(g.dst, src, s, 1, taps[ex]);
        else if (ex == 0)
            k.bicubic1D(g.dst, src, s, s, taps[ey]);
        else
            k.bicubic2D(g.dst, src, s, taps[ex], taps[ey]);
    } else if (ex == 0) {
        k.bilinearVertical(g.dst, src, s, 8, ey);
    } else if (ey == 0) {
        k.bilinearHorizontal(g.dst, src, s, 8, ex);
    } else {
        uint8_t *temporary = scratch + 16;
        k.bilinearHorizontal(temporary, src, s, 9, ex);
        k.bilinearVertical(g.dst, temporary, s, 8, ey);
    }
}

} // namespace

void reconstructMacroblock(DecoderContext &context, int32_t mode, int32_t reference, int32_t row,
                           int32_t column) {
    const KernelTable &k = context.kernels;
    const FrameBuffer &current = context.frames.slot[kCurrentFrame];
    const int32_t lumaPitch = context.stride;
    const int32_t chromaPitch = lumaPitch / 2;
    const int32_t *offsets = context.blockOffsets;

    if (mode == Intra) {
        for (int b = 0; b < 6; ++b) {
            const int32_t s = b < 4 ? lumaPitch : chromaPitch;
            k.transformIntra(current.planes[blockPlane[b]] + offsets[b], context.coefficients[b], s);
        }
        return;
    }

    const FrameBuffer &ref = context.frames.slot[reference];
    if (mode == InterZeroVector || mode == GoldenZeroVector) {
        for (int b = 0; b < 6; ++b) {
            const int32_t s = b < 4 ? lumaPitch : chromaPitch;
            uint8_t *dst = current.planes[blockPlane[b]] + offsets[b];
            k.copyBlock8x8(dst, ref.planes[blockPlane[b]] + offsets[b], s);
            if (b < 5)
                k.prefetch8Rows(ref.planes[blockPlane[b + 1]] + offsets[b + 1],
                                b + 1 < 4 ? lumaPitch : chromaPitch);
            k.transformAdd(dst, context.coefficients[b], s);
        }
        return;
    }

    for (int b = 0; b < 6; ++b) {
        const int p = blockPlane[b];
        BlockGeometry g;
        g.dst = current.planes[p] + offsets[b];
        g.reference = ref.planes[p] + offsets[b];
        if (b < 4) {
            g.pitch = lumaPitch;
            g.x = 16 * column + blockOffsetX[b];
            g.y = 16 * row + blockOffsetY[b];
            g.width = context.codedWidth;
            g.height = context.codedHeight;
            g.unit = 4;
            g.luma = true;
        } else {
            g.pitch = chromaPitch;
            g.x = 8 * column;
            g.y = 8 * row;
            g.width = context.codedWidth / 2;
            g.height = context.codedHeight / 2;
            g.unit = 8;
            g.luma = false;
        }
        predictFromVector(context, g, context.blockVectors[b]);
        k.transformAdd(g.dst, context.coefficients[b], g.pitch);
    }
}

} // namespace tavp6
