// SPDX-License-Identifier: BSD-2-Clause
// The displayed picture as 8-bit RGB: BT.601 limited-range YUV, chroma
// upsampled with its samples centred between the luma samples (bilinear,
// weights 3/4 and 1/4 in each direction, edges repeated).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pictures/displayed_picture.h"

namespace tavp6tool {

// planes: Y, U, V rows from the top; rows follow one another.  With `rgba`
// each pixel gets an alpha byte from the `alpha` plane, opaque where that
// plane (null when there is none) has no pixel.
void appendRgbPicture(const PlaneRows planes[3], bool rgba, const PlaneRows *alpha, std::vector<uint8_t> &out);
// The same into `out`, whose rows of width x 3 (or 4) bytes start
// `outRowStep` bytes apart.
void writeRgbPicture(const PlaneRows planes[3], bool rgba, const PlaneRows *alpha, uint8_t *out,
                     ptrdiff_t outRowStep);

} // namespace tavp6tool
