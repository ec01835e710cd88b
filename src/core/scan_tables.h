// SPDX-License-Identifier: BSD-2-Clause
// The zig-zag scan (the transforms', in dsp) and the coefficient bands.
#pragma once

#include "common/common.h"
#include "dsp/transform.h"

namespace tavp6 {

// Band of each coefficient index (0 to 5).
extern const uint8_t coefficientBand[64];

} // namespace tavp6
