// SPDX-License-Identifier: BSD-2-Clause
// The coefficient bands.
#include "core/scan_tables.h"

namespace tavp6 {

// Band of each coefficient index: 0-1 band 0, 2-4 band 1, 5-10 band 2,
// 11-21 band 3, 22-36 band 4, 37-63 band 5.
const uint8_t coefficientBand[64] = {
    0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, //
    3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, //
    4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, //
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, //
};

} // namespace tavp6
