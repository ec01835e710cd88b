// SPDX-License-Identifier: BSD-2-Clause
// The quantiser.
#include "encoder/quantizer.h"

namespace tavp6enc {
namespace {

// floor(x / factor) as a product: exact for the x below 2^20 that occur here.
struct Divider {
    uint64_t reciprocal;
};

// The reciprocal is rounded up, or exact multiples would fall one short: for factor 3, 1431655765
// * 3 shifted down by 32 bits gives 0, while 1431655766 * 3 gives 1.
inline Divider dividerFor(int32_t factor) { return Divider{((uint64_t{1} << 32) + factor - 1) / factor}; }

inline int32_t divide(int32_t x, const Divider &divider) {
    return static_cast<int32_t>((static_cast<uint64_t>(x) * divider.reciprocal) >> 32);
}

int16_t quantize(int32_t coefficient, const Divider &divider, int32_t offset, int32_t cap) {
    // Working on the magnitude makes rounding symmetric about zero.
    const int32_t magnitude = coefficient < 0 ? -coefficient : coefficient;
    int32_t level = divide(magnitude + offset, divider);
    if (level > cap)
        level = cap;
    return static_cast<int16_t>(coefficient < 0 ? -level : level);
}

} // namespace

int32_t levelCap(int32_t factor) {
    // Factor 100 allows 327, as 328 * 100 would pass 32767; factor 10 would allow 3276, so
    // kMaxLevel decides.
    const int32_t fits16 = 32767 / factor;
    return fits16 < kMaxLevel ? fits16 : kMaxLevel;
}

int32_t quantizeBlock(const int16_t coefficients[64], int32_t dcFactor, int32_t acFactor,
                      const QuantizerRounding &rounding, int16_t levels[64]) {
    // With factor 10 and rounding 64 the offset is 5, so 17 becomes 22 / 10 = 2 and -17 becomes
    // -2.
    levels[0] = quantize(coefficients[0], dividerFor(dcFactor), rounding.dc * dcFactor / 128, levelCap(dcFactor));
    int32_t nonZero = levels[0] != 0;
    const int32_t acCap = levelCap(acFactor);
    const Divider ac = dividerFor(acFactor);
    const int32_t acOffset = rounding.ac * acFactor / 128;
    for (int i = 1; i < 64; ++i) {
        levels[i] = quantize(coefficients[i], ac, acOffset, acCap);
        nonZero += levels[i] != 0;
    }
    return nonZero;
}

int16_t quantizeCoefficient(int32_t coefficient, int32_t factor, int32_t rounding) {
    return quantize(coefficient, dividerFor(factor), rounding * factor / 128, levelCap(factor));
}

void dequantizeBlock(const int16_t levels[64], int32_t dcFactor, int32_t acFactor,
                     int16_t coefficients[64]) {
    coefficients[0] = static_cast<int16_t>(levels[0] * dcFactor);
    // The product fits 16 bits only for levels capped with this same factor.
    for (int i = 1; i < 64; ++i) coefficients[i] = static_cast<int16_t>(levels[i] * acFactor);
}

} // namespace tavp6enc
