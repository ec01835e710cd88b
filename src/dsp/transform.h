// SPDX-License-Identifier: BSD-2-Clause
// The inverse transform (portable form), the zig-zag scan and the storage
// orders of the transform forms.
#pragma once

#include "common/common.h"

namespace tavp6 {

namespace portable {
// Writes the inverse transform of the block plus 128 (intra) or adds it to
// the prediction at dst; coefficients in natural order.
void transformIntra(uint8_t *dst, int16_t *coefficients, int32_t stride);
void transformAdd(uint8_t *dst, int16_t *coefficients, int32_t stride);
void transformIntraPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride);
void transformAddPair(uint8_t *dstA, uint8_t *dstB, int16_t *coefficients, int32_t stride);
void addDcPair(uint8_t *dstA, uint8_t *dstB, const int16_t *coefficients, int32_t stride);
void addDc16x16(uint8_t *dst, const int16_t *coefficients, int32_t stride);
int32_t remapNaturalOrder(int32_t p);
} // namespace portable

// The residual of every sample of a DC-only block, which is flat: the row
// pass gives M(dc, C4) across row 0 and each column then (M(M(dc, C4), C4)
// + 8) >> 4, M(x, c) = floor(x c / 65536) (exact in 32 bits for 16-bit x).
// It grows with dc.
constexpr int32_t dcResidual(int16_t dc) {
    constexpr int32_t C4 = 46341;
    return ((((dc * C4) >> 16) * C4 >> 16) + 8) >> 4;
}

// Whether a DC-only block with this DC adds nothing: dcResidual is 0 for
// -15..16 alone.
constexpr bool dcAddsNothing(int16_t dc) { return static_cast<uint16_t>(dc + 15) <= 31; }
static_assert(dcResidual(-16) < 0 && dcResidual(-15) == 0 && dcResidual(16) == 0 && dcResidual(17) > 0);

// Position i of the zig-zag scan, counted as 8 x row + column.
extern const uint8_t zigzagScan[64];

// Storage orders of the other transform forms: natural position p = 8 v + u
// to the index where the token decoders store that coefficient.
int32_t remapQuadrantTransposed(int32_t p);
int32_t remapTransposed(int32_t p);

} // namespace tavp6
