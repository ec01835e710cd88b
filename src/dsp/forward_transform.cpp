// SPDX-License-Identifier: BSD-2-Clause
// The encoder's residuals, forward DCT and coefficient mask, portable forms.
// The DCT is two separable passes of basis products in single-precision
// floating point, each sum in a fixed order: with IEEE arithmetic and no
// contraction into fused multiply-adds (the library is built with
// -ffp-contract=off) every compiler and processor gives the same
// coefficients.
#include <cmath>

#include "dsp/encoder_kernels.h"

namespace tavp6 {

namespace {

// kBasis[u][k] = 65536 * 2 c(u) cos((2k + 1) u pi / 16).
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

// Exact: each value has at most 17 significant bits and the division is by a power of 2.
constexpr ForwardTransformBasis transposedBasis() {
    ForwardTransformBasis b{};
    for (int k = 0; k < 8; ++k)
        for (int u = 0; u < 8; ++u) b.value[k][u] = static_cast<float>(kBasis[u][k]) / 65536.0f;
    return b;
}

} // namespace

constexpr ForwardTransformBasis forwardTransformBasis = transposedBasis();

namespace portable {

void intraResidual(const uint8_t *source, int32_t stride, int16_t residual[64]) {
    for (int j = 0; j < 8; ++j, source += stride)
        for (int k = 0; k < 8; ++k) residual[8 * j + k] = static_cast<int16_t>(source[k] - 128);
}

void interResidual(const uint8_t *source, int32_t sourceStride, const uint8_t *prediction, int32_t predictionStride,
                   int16_t residual[64]) {
    for (int j = 0; j < 8; ++j, source += sourceStride, prediction += predictionStride)
        for (int k = 0; k < 8; ++k) residual[8 * j + k] = static_cast<int16_t>(source[k] - prediction[k]);
}

void forwardTransform(const int16_t residual[64], int16_t coefficients[64]) {
    // The error before the one rounding stays far below a thousandth.
    const auto &basis = forwardTransformBasis.value;
    float rows[64];
    for (int j = 0; j < 8; ++j) {
        float acc[8] = {};
        for (int k = 0; k < 8; ++k) {
            const float r = residual[8 * j + k];
            for (int u = 0; u < 8; ++u) acc[u] += r * basis[k][u];
        }
        for (int u = 0; u < 8; ++u) rows[8 * j + u] = acc[u];
    }
    for (int v = 0; v < 8; ++v) {
        float acc[8] = {};
        for (int j = 0; j < 8; ++j) {
            const float b = basis[j][v];
            for (int u = 0; u < 8; ++u) acc[u] += b * rows[8 * j + u];
        }
        // To the nearest integer (ties to even), at most 8160 in magnitude.
        for (int u = 0; u < 8; ++u) coefficients[8 * v + u] = static_cast<int16_t>(std::nearbyint(acc[u]));
    }
}

uint64_t magnitudeMask(const int16_t coefficients[64], int32_t threshold) {
    uint64_t mask = 0;
    for (int i = 0; i < 64; ++i) {
        const int32_t c = coefficients[i];
        mask |= static_cast<uint64_t>((c < 0 ? -c : c) >= threshold) << i;
    }
    return mask;
}

} // namespace portable
} // namespace tavp6
