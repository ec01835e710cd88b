// SPDX-License-Identifier: BSD-2-Clause
// Quantisation of the forward transform's coefficients to levels and back
// (the residuals and the forward DCT are the encoder's kernel table's,
// dsp/encoder_kernels.h).
//
// Blocks are 64 values in natural order (coefficients 8 * vertical frequency
// + horizontal frequency).
#pragma once

#include <cstdint>

namespace tavp6enc {

// The largest magnitude a coefficient token can code.
inline constexpr int32_t kMaxLevel = 2114;

// The largest level magnitude with a factor: a token can code it and it
// times the factor stays within 16 bits.
int32_t levelCap(int32_t factor);

// How far a coefficient past a multiple of the step rounds up to the next
// level, in 128ths of the step: 64 rounds to the nearest level, smaller
// values widen the dead zone around zero (and around every level).
struct QuantizerRounding {
    int32_t dc = 64;
    int32_t ac = 64;
};

// Quantises one block with the frame's DC and AC dequantisation factors (both
// above 0): level = sign(c) * floor((|c| + rounding * factor / 128) / factor),
// with magnitudes capped so that a token can code them and the level times
// its factor stays within 16 bits.  The DC level is before DC prediction.
// Returns the number of non-zero levels.
int32_t quantizeBlock(const int16_t coefficients[64], int32_t dcFactor, int32_t acFactor,
                      const QuantizerRounding &rounding, int16_t levels[64]);

// One coefficient's level with the rounding of QuantizerRounding, capped by levelCap.
int16_t quantizeCoefficient(int32_t coefficient, int32_t factor, int32_t rounding);

// The coefficients a decoder rebuilds from the levels (natural order).
void dequantizeBlock(const int16_t levels[64], int32_t dcFactor, int32_t acFactor,
                     int16_t coefficients[64]);

} // namespace tavp6enc
