// SPDX-License-Identifier: BSD-2-Clause
// Where the samples of a picture lie: the macroblocks of a size, the buffer
// of a coded size (its area and border), and the blocks of one macroblock.
#pragma once

#include "core/records.h"

namespace tavp6 {

// Macroblocks across (or down) a picture of `samples` luma samples.
constexpr int32_t macroblocksFor(int32_t samples) { return (samples + 15) / 16; }

// Luma samples of border on every side of the coded area (chroma: half as
// many).
inline constexpr int32_t kPictureBorder = 16;

// The luma stride and rows of a picture of the coded size: the coded area
// with its border, the stride a multiple of 32 and the rows of 16.
constexpr int32_t paddedPictureWidth(int32_t codedWidth) { return (codedWidth + 2 * kPictureBorder + 31) & ~31; }
constexpr int32_t paddedPictureHeight(int32_t codedHeight) { return (codedHeight + 2 * kPictureBorder + 15) & ~15; }

// The offsets of the six blocks of the macroblock at (row, column), in
// display order, for the signed luma stride (chroma: half of it): from the
// first sample of the planes, or from `lumaOrigin` and `chromaOrigin` where
// display row 0 lies elsewhere (a picture stored bottom-up).
TAVP6_ALWAYS_INLINE void placeMacroblockBlocks(int32_t offsets[6], int32_t row, int32_t column, int32_t stride,
                                               int32_t lumaOrigin = 0, int32_t chromaOrigin = 0) {
    const int32_t luma = lumaOrigin + 16 * row * stride + 16 * column;
    for (int b = 0; b < 4; ++b) offsets[b] = luma + blockOffsetY[b] * stride + blockOffsetX[b];
    offsets[4] = offsets[5] = chromaOrigin + 8 * row * (stride / 2) + 8 * column;
}

} // namespace tavp6
