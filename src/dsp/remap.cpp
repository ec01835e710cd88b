// SPDX-License-Identifier: BSD-2-Clause
// The zig-zag scan, and the storage orders of the transform forms: natural
// position p = 8 * v + u to the index where the token decoders store that
// coefficient.
#include "dsp/transform.h"

namespace tavp6 {

const uint8_t zigzagScan[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  //
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28, //
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, //
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63, //
};

namespace portable {
int32_t remapNaturalOrder(int32_t p) { return p; }
} // namespace portable

// Each 4x4 quadrant transposed in place.
int32_t remapQuadrantTransposed(int32_t p) { return ((p >> 3) & 3) | ((p & 3) << 3) | (p & 36); }

// The whole block transposed: (v, u) is stored at 8 * u + v.
int32_t remapTransposed(int32_t p) { return (p >> 3) + 8 * (p & 7); }

} // namespace tavp6
