// SPDX-License-Identifier: BSD-2-Clause
// Distortion measures between source and prediction or reconstruction.
#pragma once

#include "common/common.h"

namespace tavp6enc {

uint32_t sad16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t sad8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t sse8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
// Sum of absolute transformed differences: the 8x8 Hadamard transform of
// the difference, its absolute values summed and divided by 4 (about the
// scale of the sum of absolute differences, closer to what coding costs).
uint32_t satd8x8(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
uint32_t satd16x16(const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
// The transformed differences of an 8x8 block from its own mean (what an
// intra block codes beyond its DC, on the scale of satd8x8).
uint32_t satdFromMean8x8(const uint8_t *a, int32_t stride);

} // namespace tavp6enc
