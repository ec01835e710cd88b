// SPDX-License-Identifier: BSD-2-Clause
// How inter predictions are filtered and interpolated: set by the frame
// headers, kept from frame to frame.
#pragma once

#include "common/common.h"

namespace tavp6 {

// The interpolation of luma blocks: one filter for all (the header's bit
// gives 0 or 1), or the filter chosen per block by its vector and window.
// Chroma is always bilinear.
inline constexpr int32_t kBilinearInterpolation = 0;
inline constexpr int32_t kFourTapInterpolation = 1;
inline constexpr int32_t kInterpolationPerBlock = 2;

struct PredictionSettings {
    int32_t useEdgeFilter;        // the prediction edge filter is on
    int32_t interpolationMode;    // kBilinearInterpolation, kFourTapInterpolation or kInterpolationPerBlock
    int32_t fourTapSet;           // 0 to 16
    int32_t fourTapVectorLimit;   // per block: longer vectors take bilinear (0: no limit)
    int32_t fourTapVarianceLimit; // per block: flatter blocks take bilinear (0: no limit)
};

// The limits of the choice per block from their header fields: the 5-bit variance code
// (scaled up in streams before version 8) and the 3-bit vector code.
constexpr int32_t fourTapVarianceLimitOfCode(int32_t code, int32_t streamVersion) {
    return code << (streamVersion < 8 ? 5 : 0);
}
constexpr int32_t fourTapVectorLimitOfCode(int32_t code) { return 2 << code; }

} // namespace tavp6
