// SPDX-License-Identifier: BSD-2-Clause
// Forward DCT by basis products in integer arithmetic (the same coefficients
// on every platform), and the quantiser.
#include "forward_transform.h"

namespace tavp6enc {
namespace {

// kBasis[u][k] = 65536 * 2 c(u) cos((2k + 1) u pi / 16): one pass of the
// transform carries half of the overall scale of 4.
constexpr int32_t kBasis[8][8] = {
    {46341, 46341, 46341, 46341, 46341, 46341, 46341, 46341},
    {64277, 54491, 36410, 12785, -12785, -36410, -54491, -64277},
    {60547, 25080, -25080, -60547, -60547, -25080, 25080, 60547},
    {54491, -12785, -64277, -36410, 36410, 64277, 12785, -54491},
    {46341, -46341, -46341, 46341, 46341, -46341, -46341, 46341},
    {36410, -64277, 12785, 54491, -54491, -12785, 64277, -36410},
    {25080, -60547, 60547, -25080, -25080, 60547, -60547, 25080},
    {12785, -36410, 54491, -64277, 64277, -54491, 36410, -12785},
};
constexpr int kBasisBits = 16;

int32_t magnitudeCap(int32_t factor) {
    const int32_t fits16 = 32767 / factor;
    return fits16 < kMaxLevel ? fits16 : kMaxLevel;
}

int16_t quantize(int32_t coefficient, int32_t factor, int32_t rounding, int32_t cap) {
    const int32_t magnitude = coefficient < 0 ? -coefficient : coefficient;
    int32_t level = (magnitude + rounding * factor / 128) / factor;
    if (level > cap)
        level = cap;
    return static_cast<int16_t>(coefficient < 0 ? -level : level);
}

} // namespace

void intraResidual(const uint8_t *source, int32_t stride, int16_t residual[64]) {
    for (int j = 0; j < 8; ++j, source += stride)
        for (int k = 0; k < 8; ++k) residual[8 * j + k] = static_cast<int16_t>(source[k] - 128);
}

void interResidual(const uint8_t *source, int32_t sourceStride, const uint8_t *prediction,
                   int32_t predictionStride, int16_t residual[64]) {
    for (int j = 0; j < 8; ++j, source += sourceStride, prediction += predictionStride)
        for (int k = 0; k < 8; ++k)
            residual[8 * j + k] = static_cast<int16_t>(source[k] - prediction[k]);
}

// Sample k and sample 7 - k meet every basis function with the same weight,
// equal for the even frequencies and opposite for the odd ones, so each sum
// takes four products of their sum or difference (the same integers as the
// eight products).
void forwardTransform(const int16_t residual[64], int16_t coefficients[64]) {
    // Rows: |sum| <= 8 * 255 * 65536, within 32 bits; kept unrounded.
    int32_t rows[64];
    for (int j = 0; j < 8; ++j) {
        const int16_t *row = residual + 8 * j;
        int32_t even[4], odd[4];
        for (int k = 0; k < 4; ++k) {
            even[k] = row[k] + row[7 - k];
            odd[k] = row[k] - row[7 - k];
        }
        for (int u = 0; u < 8; ++u) {
            const int32_t *pairs = u % 2 == 0 ? even : odd;
            int32_t sum = 0;
            for (int k = 0; k < 4; ++k) sum += pairs[k] * kBasis[u][k];
            rows[8 * j + u] = sum;
        }
    }
    // Columns in 64 bits, then the one rounding (half away from zero).
    constexpr int kShift = 2 * kBasisBits;
    constexpr int64_t kHalf = int64_t(1) << (kShift - 1);
    for (int u = 0; u < 8; ++u) {
        int64_t even[4], odd[4];
        for (int j = 0; j < 4; ++j) {
            even[j] = int64_t(rows[8 * j + u]) + rows[8 * (7 - j) + u];
            odd[j] = int64_t(rows[8 * j + u]) - rows[8 * (7 - j) + u];
        }
        for (int v = 0; v < 8; ++v) {
            const int64_t *pairs = v % 2 == 0 ? even : odd;
            int64_t sum = 0;
            for (int j = 0; j < 4; ++j) sum += kBasis[v][j] * pairs[j];
            const int64_t rounded = sum >= 0 ? (sum + kHalf) >> kShift : -((kHalf - sum) >> kShift);
            coefficients[8 * v + u] = static_cast<int16_t>(rounded);
        }
    }
}

int32_t quantizeBlock(const int16_t coefficients[64], int32_t dcFactor, int32_t acFactor,
                      const QuantizerRounding &rounding, int16_t levels[64]) {
    levels[0] = quantize(coefficients[0], dcFactor, rounding.dc, magnitudeCap(dcFactor));
    int32_t nonZero = levels[0] != 0;
    const int32_t acCap = magnitudeCap(acFactor);
    for (int i = 1; i < 64; ++i) {
        levels[i] = quantize(coefficients[i], acFactor, rounding.ac, acCap);
        nonZero += levels[i] != 0;
    }
    return nonZero;
}

void dequantizeBlock(const int16_t levels[64], int32_t dcFactor, int32_t acFactor,
                     int16_t coefficients[64]) {
    coefficients[0] = static_cast<int16_t>(levels[0] * dcFactor);
    for (int i = 1; i < 64; ++i) coefficients[i] = static_cast<int16_t>(levels[i] * acFactor);
}

} // namespace tavp6enc
