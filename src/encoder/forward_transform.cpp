// SPDX-License-Identifier: BSD-2-Clause
// Forward DCT by basis products in integer arithmetic (the same coefficients
// on every platform), and the quantiser.
#include "encoder/forward_transform.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// kBasisBySample[k][u] = kBasis[u][k] / 65536.
struct SampleBasis {
    float value[8][8];
};
constexpr SampleBasis transposedBasis() {
    SampleBasis b{};
    for (int k = 0; k < 8; ++k)
        for (int u = 0; u < 8; ++u) b.value[k][u] = static_cast<float>(kBasis[u][k]) / 65536.0f;
    return b;
}
constexpr SampleBasis kSampleBasis = transposedBasis();
constexpr const float (&kBasisBySample)[8][8] = kSampleBasis.value;

// floor(x / factor) as a product: exact for the x below 2^20 that occur here.
struct Divider {
    uint64_t reciprocal;
    explicit Divider(int32_t factor) : reciprocal(((uint64_t{1} << 32) + factor - 1) / factor) {}
    int32_t divide(int32_t x) const { return static_cast<int32_t>((static_cast<uint64_t>(x) * reciprocal) >> 32); }
};

int16_t quantize(int32_t coefficient, const Divider &divider, int32_t offset, int32_t cap) {
    const int32_t magnitude = coefficient < 0 ? -coefficient : coefficient;
    int32_t level = divider.divide(magnitude + offset);
    if (level > cap)
        level = cap;
    return static_cast<int16_t>(coefficient < 0 ? -level : level);
}

} // namespace

int32_t levelCap(int32_t factor) {
    const int32_t fits16 = 32767 / factor;
    return fits16 < kMaxLevel ? fits16 : kMaxLevel;
}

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

void forwardTransform(const int16_t residual[64], int16_t coefficients[64]) {
    // Separable passes in single precision, in a fixed order of operations
    // (the same results wherever IEEE arithmetic without contraction runs);
    // the error before the one rounding stays far below a thousandth.
    const auto &basis = kBasisBySample;
#if defined(__SSE2__)
    // Four frequencies at a time, each sum in the same order as below.
    __m128 rows[16];
    for (int j = 0; j < 8; ++j) {
        __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
        for (int k = 0; k < 8; ++k) {
            const __m128 r = _mm_set1_ps(static_cast<float>(residual[8 * j + k]));
            low = _mm_add_ps(low, _mm_mul_ps(r, _mm_loadu_ps(basis[k])));
            high = _mm_add_ps(high, _mm_mul_ps(r, _mm_loadu_ps(basis[k] + 4)));
        }
        rows[2 * j] = low;
        rows[2 * j + 1] = high;
    }
    for (int v = 0; v < 8; ++v) {
        __m128 low = _mm_setzero_ps(), high = _mm_setzero_ps();
        for (int j = 0; j < 8; ++j) {
            const __m128 b = _mm_set1_ps(basis[j][v]);
            low = _mm_add_ps(low, _mm_mul_ps(b, rows[2 * j]));
            high = _mm_add_ps(high, _mm_mul_ps(b, rows[2 * j + 1]));
        }
        // To the nearest integer (ties to even), at most 8160 in magnitude.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(coefficients + 8 * v),
                         _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high)));
    }
#else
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
        for (int u = 0; u < 8; ++u) coefficients[8 * v + u] = static_cast<int16_t>(std::nearbyint(acc[u]));
    }
#endif
}

int32_t quantizeBlock(const int16_t coefficients[64], int32_t dcFactor, int32_t acFactor,
                      const QuantizerRounding &rounding, int16_t levels[64]) {
    levels[0] = quantize(coefficients[0], Divider(dcFactor), rounding.dc * dcFactor / 128, levelCap(dcFactor));
    int32_t nonZero = levels[0] != 0;
    const int32_t acCap = levelCap(acFactor);
    const Divider ac(acFactor);
    const int32_t acOffset = rounding.ac * acFactor / 128;
    for (int i = 1; i < 64; ++i) {
        levels[i] = quantize(coefficients[i], ac, acOffset, acCap);
        nonZero += levels[i] != 0;
    }
    return nonZero;
}

int16_t quantizeCoefficient(int32_t coefficient, int32_t factor, int32_t rounding) {
    return quantize(coefficient, Divider(factor), rounding * factor / 128, levelCap(factor));
}

void dequantizeBlock(const int16_t levels[64], int32_t dcFactor, int32_t acFactor,
                     int16_t coefficients[64]) {
    coefficients[0] = static_cast<int16_t>(levels[0] * dcFactor);
    for (int i = 1; i < 64; ++i) coefficients[i] = static_cast<int16_t>(levels[i] * acFactor);
}

} // namespace tavp6enc
