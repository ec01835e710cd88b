// SPDX-License-Identifier: BSD-2-Clause
// Portable inverse transform: the separable 8-point inverse DCT in 16.16
// fixed point, rows first, coefficients in natural order.
#include "dsp/transform.h"

namespace tavp6 {
namespace {

// Turns blocks of 64 coefficients into 8x8 samples, written alone or added to the prediction at
// dst. The full forms go through inverseTransform, which runs idct8 over the rows and then the
// columns, and they clamp each sample to a byte. The DC forms skip that and add one dcResidual to
// a whole block through addFlat. Pairs and the 16x16 form take consecutive blocks, 64 coefficients
// apart. Each constant is 65536 cos(k pi / 16), rounded, for k the digit in its name.
constexpr uint32_t C1 = 64277, C2 = 60547, C3 = 54491, C4 = 46341, C5 = 36410, C6 = 25080,
                   C7 = 12785;

// floor(x * c / 65536) on a 32-bit product; sums above 46340 in magnitude
// wrap modulo 2^32 before the shift, as the reference arithmetic does.
TAVP6_ALWAYS_INLINE int32_t mulHigh(int32_t x, uint32_t c) {
    // The product is unsigned because signed overflow is undefined. The shift is of the signed
    // value and rounds down: x = -1 with C4 gives -1, not 0.
    return static_cast<int32_t>(static_cast<uint32_t>(x) * c) >> 16;
}

// One 8-point pass: inputs x0..x7, outputs y0..y7.
TAVP6_ALWAYS_INLINE void idct8(const int32_t x[8], int32_t y[8]) {
    // Every product is floored by itself, so merging or regrouping the terms changes low bits of
    // the result.
    const int32_t a = mulHigh(x[1], C1) + mulHigh(x[7], C7);
    const int32_t b = mulHigh(x[1], C7) - mulHigh(x[7], C1);
    const int32_t c = mulHigh(x[3], C3) + mulHigh(x[5], C5);
    const int32_t d = mulHigh(x[5], C3) - mulHigh(x[3], C5);

    const int32_t ad = mulHigh(a - c, C4);
    const int32_t bd = mulHigh(b - d, C4);
    const int32_t cd = a + c;
    const int32_t dd = b + d;

    const int32_t e = mulHigh(x[0] + x[4], C4);
    const int32_t f = mulHigh(x[0] - x[4], C4);
    const int32_t g = mulHigh(x[2], C2) + mulHigh(x[6], C6);
    const int32_t h = mulHigh(x[2], C6) - mulHigh(x[6], C2);

    const int32_t ed = e - g;
    const int32_t gd = e + g;
    const int32_t add = f + ad;
    const int32_t fd = f - ad;
    // Taking h in with the odd terms is why outputs 1 and 2, and 5 and 6, pair up below: y[1] = f
    // + h + (ad + bd), y[6] = f + h - (ad + bd).
    const int32_t bdd = bd - h;
    const int32_t hd = bd + h;

    y[0] = gd + cd;
    y[1] = add + hd;
    y[2] = add - hd;
    y[3] = ed + dd;
    y[4] = ed - dd;
    y[5] = fd + bdd;
    y[6] = fd - bdd;
    y[7] = gd - cd;
}

// Residuals of one block: rows, truncation of every intermediate to 16 bits,
// then columns with the final (y + 8) >> 4.
void inverseTransform(const int16_t *coefficients, int32_t residual[64]) {
    int16_t intermediate[64];
    for (int v = 0; v < 8; ++v) {
        const int16_t *row = coefficients + 8 * v;
        int32_t x[8], y[8];
        int32_t any = 0;
        for (int u = 0; u < 8; ++u) {
            x[u] = row[u];
            any |= x[u];
        }
        if (any == 0) {  // an all-zero row gives zero intermediates
            for (int k = 0; k < 8; ++k) intermediate[8 * v + k] = 0;
            continue;
        }
        idct8(x, y);
        for (int k = 0; k < 8; ++k) intermediate[8 * v + k] = static_cast<int16_t>(y[k]);
    }
    for (int k = 0; k < 8; ++k) {
        int32_t x[8], y[8];
        for (int j = 0; j < 8; ++j) x[j] = intermediate[8 * j + k];
        idct8(x, y);
        // Rounds to the nearest sixteenth, halves upward: 8 gives 1, -8 gives 0. A lone DC of 100
        // becomes 70 across row 0, 49 down each column, and here 3.
        for (int j = 0; j < 8; ++j) residual[8 * j + k] = (y[j] + 8) >> 4;
    }
}

void addFlat(uint8_t *dst, int32_t residual, int32_t stride) {
    for (int j = 0; j < 8; ++j, dst += stride)
        for (int k = 0; k < 8; ++k) dst[k] = clampToByte(dst[k] + residual);
}

} // namespace

namespace portable {

void transformIntra(uint8_t *dst, int16_t *coefficients, int32_t stride) {
    int32_t residual[64];
    inverseTransform(coefficients, residual);
    for (int j = 0; j < 8; ++j, dst += stride)
        for (int k = 0; k < 8; ++k) dst[k] = clampToByte(residual[8 * j + k] + 128);
}

void transformIntraPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride) {
    transformIntra(dstA, coefficients, stride);
    transformIntra(dstB, coefficients + 64, stride);
}

void transformAdd(uint8_t *dst, int16_t *coefficients, int32_t stride) {
    int32_t residual[64];
    inverseTransform(coefficients, residual);
    for (int j = 0; j < 8; ++j, dst += stride)
        for (int k = 0; k < 8; ++k) dst[k] = clampToByte(dst[k] + residual[8 * j + k]);
}

void transformAddPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride) {
    transformAdd(dstA, coefficients, stride);
    transformAdd(dstB, coefficients + 64, stride);
}

void addDcPair(uint8_t *dstA, uint8_t *dstB, const int16_t *coefficients, int32_t stride) {
    // Reads only the DC of each block; the result matches transformAdd when the other 63
    // coefficients are zero.
    addFlat(dstA, dcResidual(coefficients[0]), stride);
    addFlat(dstB, dcResidual(coefficients[64]), stride);
}

void addDc16x16(uint8_t *dst, const int16_t *coefficients, int32_t stride) {
    // Blocks run left to right, then down: b = 3 at stride 32 starts at dst + 264 and takes its DC
    // from coefficients[192].
    for (int b = 0; b < 4; ++b)
        addFlat(dst + (b >> 1) * 8 * static_cast<ptrdiff_t>(stride) + (b & 1) * 8, dcResidual(coefficients[64 * b]),
                stride);
}

} // namespace portable
} // namespace tavp6
