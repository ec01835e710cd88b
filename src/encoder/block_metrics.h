// SPDX-License-Identifier: BSD-2-Clause
// Distortion measures made of the kernel table's (dsp/encoder_kernels.h).
#pragma once

#include "dsp/encoder_kernels.h"

namespace tavp6enc {

using tavp6::EncoderKernelTable;

// The transformed differences of a 16x16 block: those of its four 8x8 blocks.
uint32_t satd16x16(const EncoderKernelTable &k, const uint8_t *a, int32_t aStride, const uint8_t *b, int32_t bStride);
// The transformed differences of an 8x8 block from its own mean (what an
// intra block codes beyond its DC, on the scale of satd8x8).
uint32_t satdFromMean8x8(const EncoderKernelTable &k, const uint8_t *a, int32_t stride);
// The same of the four 8x8 blocks of a 16x16 block, each from its own mean, added.
uint32_t satdFromMeans16x16(const EncoderKernelTable &k, const uint8_t *a, int32_t stride);

} // namespace tavp6enc
