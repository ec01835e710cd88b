// SPDX-License-Identifier: BSD-2-Clause
// Storage orders of the transform forms: natural position p = 8 * v + u to
// the index where the token decoders store that coefficient.
#include "dsp/transform.h"

namespace tavp6 {

namespace portable {
int32_t remapNaturalOrder(int32_t p) { return p; }
} // namespace portable

// Each 4x4 quadrant transposed in place.
int32_t remapQuadrantTransposed(int32_t p) { return ((p >> 3) & 3) | ((p & 3) << 3) | (p & 36); }

// The whole block transposed: (v, u) is stored at 8 * u + v.
int32_t remapTransposed(int32_t p) { return (p >> 3) + 8 * (p & 7); }

} // namespace tavp6
