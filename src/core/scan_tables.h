// SPDX-License-Identifier: BSD-2-Clause
// The zig-zag scan and the coefficient bands.
#pragma once

#include "common/common.h"

namespace tavp6 {

// Position i of the scan, counted as 8 x row + column.
extern const uint8_t zigzagScan[64];
// Band of each coefficient index (0 to 5).
extern const uint8_t coefficientBand[64];

} // namespace tavp6
