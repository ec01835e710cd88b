// SPDX-License-Identifier: BSD-2-Clause
// How inter predictions are filtered and interpolated: set by the frame
// headers, kept from frame to frame.
#pragma once

#include "common/common.h"

namespace tavp6 {

struct PredictionSettings {
    int32_t useLoopFilter;        // the prediction edge filter
    int32_t interpolationMode;    // 0 bilinear, 1 four-tap, 2 chosen per block
    int32_t bicubicTapSet;        // 0 to 16
    int32_t bicubicVectorLimit;   // mode 2: longer vectors take bilinear (0: no limit)
    int32_t bicubicVarianceLimit; // mode 2: flatter blocks take bilinear (0: no limit)
};

// The limits of mode 2 from their header fields: the 5-bit variance code
// (scaled up in streams before version 8) and the 3-bit vector code.
constexpr int32_t bicubicVarianceLimitOfCode(int32_t code, int32_t streamVersion) {
    return code << (streamVersion < 8 ? 5 : 0);
}
constexpr int32_t bicubicVectorLimitOfCode(int32_t code) { return 2 << code; }

} // namespace tavp6
