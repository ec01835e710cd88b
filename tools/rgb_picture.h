// SPDX-License-Identifier: BSD-2-Clause
// The displayed picture as 8-bit RGB: BT.601 limited-range YUV, chroma
// upsampled with its samples centred between the luma samples (bilinear,
// weights 3/4 and 1/4 in each direction, edges repeated).
#pragma once

#include <cstdint>
#include <vector>

#include "displayed_picture.h"

namespace tavp6tool {

// planes: Y, U, V rows from the top.  With `alpha` (a plane of the same
// size or larger) the pixels are RGBA, else RGB; rows follow one another.
void appendRgbPicture(const PlaneRows planes[3], const PlaneRows *alpha, std::vector<uint8_t> &out);

} // namespace tavp6tool
