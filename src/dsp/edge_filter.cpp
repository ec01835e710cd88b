// SPDX-License-Identifier: BSD-2-Clause
// The prediction edge filter: smooths the reference's 8x8 block grid where it
// crosses a block's source window, on the private copy in the scratch.
#include "dsp/edge_filter.h"

#include <cstring>

namespace tavp6 {

namespace {

// Prediction edge filter strength by quantiser index.
constexpr uint8_t edgeFilterStrength[64] = {
    14, 14, 13, 13, 12, 12, 10, 10, 10, 10, // 0 to 9
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 10 to 19
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  // 20 to 29
    8,  8,  8,  8,  8,  8,  7,  7,  7,  7,  // 30 to 39
    7,  7,  6,  6,  6,  6,  6,  6,  5,  5,  // 40 to 49
    5,  5,  4,  4,  4,  4,  4,  4,  4,  3,  // 50 to 59
    3,  3,  3,  2,                          // 60 to 63
};

} // namespace

int32_t edgeFilterStrengthFor(int32_t quantizer) { return edgeFilterStrength[quantizer & 63]; }

int32_t limitCorrection(int32_t f, int32_t strength) {
    const int32_t magnitude = f < 0 ? -f : f;
    // Only corrections strictly between S and 2S are folded back.
    if (static_cast<uint32_t>(magnitude - strength - 1) < static_cast<uint32_t>(strength - 1)) {
        const int32_t limited = 2 * strength - magnitude;
        return f < 0 ? -limited : limited;
    }
    return f;
}

namespace {

TAVP6_ALWAYS_INLINE int32_t correction(int32_t p1, int32_t p0, int32_t q0, int32_t q1, int32_t strength) {
    return limitCorrection((p1 - q1 + 3 * (q0 - p0) + 4) >> 3, strength);
}

} // namespace

void filterBlockEdge(uint8_t *edgeStart, int32_t acrossStep, int32_t alongStep, int32_t strength) {
    if (alongStep == 1) {
        // A horizontal edge: the twelve lines are neighbouring bytes of four
        // rows. Copied out first, they are seen not to overlap the rows
        // written, and the compiler handles them side by side.
        uint8_t p1[12], p0[12], q0[12], q1[12];
        for (int i = 0; i < 12; ++i) {
            p1[i] = edgeStart[i - 2 * acrossStep];
            p0[i] = edgeStart[i - acrossStep];
            q0[i] = edgeStart[i];
            q1[i] = edgeStart[i + acrossStep];
        }
        uint8_t *rowP0 = edgeStart - acrossStep;
        for (int i = 0; i < 12; ++i) {
            const int32_t f = correction(p1[i], p0[i], q0[i], q1[i], strength);
            rowP0[i] = clampToByte(p0[i] + f);
            edgeStart[i] = clampToByte(q0[i] - f);
        }
        return;
    }
    uint8_t *q0 = edgeStart;
    for (int i = 0; i < 12; ++i, q0 += alongStep) {
        const int32_t p1v = q0[-2 * acrossStep];
        const int32_t p0v = q0[-acrossStep];
        const int32_t q0v = q0[0];
        const int32_t f = correction(p1v, p0v, q0v, q0[acrossStep], strength);
        q0[-acrossStep] = clampToByte(p0v + f);
        q0[0] = clampToByte(q0v - f);
    }
}

namespace portable {

void copyFilteredWindow(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn, int32_t edgeRow,
                        int32_t strength) {
    const ptrdiff_t s = stride;
    if (window != src)
        for (int r = 0; r < 12; ++r) std::memcpy(window + r * s, src + r * s, 16);
    if (edgeColumn != 0) filterBlockEdge(window + edgeColumn, 1, stride, strength);
    if (edgeRow != 0) filterBlockEdge(window + edgeRow * s, stride, 1, strength);
}

void copyFilteredWindowPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength) {
    copyFilteredWindow(windowA, srcA, stride, edgeColumn, edgeRow, strength);
    copyFilteredWindow(windowB, srcB, stride, edgeColumn, edgeRow, strength);
}

} // namespace portable

} // namespace tavp6
