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
int32_t remapNaturalOrder(int32_t p);
} // namespace portable

// Position i of the zig-zag scan, counted as 8 x row + column.
extern const uint8_t zigzagScan[64];

// Storage orders of the other transform forms: natural position p = 8 v + u
// to the index where the token decoders store that coefficient.
int32_t remapQuadrantTransposed(int32_t p);
int32_t remapTransposed(int32_t p);

} // namespace tavp6
