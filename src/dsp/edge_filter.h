// SPDX-License-Identifier: BSD-2-Clause
// The prediction edge filter, applied to a block's private source window.
#pragma once

#include "common/common.h"

namespace tavp6 {

// Filters the twelve lines crossing one edge; edgeStart is the first sample
// past the edge, acrossStep steps across it and alongStep along it.
void filterBlockEdge(uint8_t *edgeStart, int32_t acrossStep, int32_t alongStep, int32_t strength);
namespace portable {
// The kernel table's form: the window copied, then filterBlockEdge across
// its vertical edge and its horizontal one.
void copyFilteredWindow(uint8_t *window, const uint8_t *src, int32_t stride, int32_t edgeColumn, int32_t edgeRow,
                        int32_t strength);
void copyFilteredWindowPair(uint8_t *windowA, uint8_t *windowB, const uint8_t *srcA, const uint8_t *srcB,
                            int32_t stride, int32_t edgeColumn, int32_t edgeRow, int32_t strength);
} // namespace portable

// The correction f folded back where its magnitude lies strictly between S and 2S.
int32_t limitCorrection(int32_t f, int32_t strength);
// Filter strength S by quantiser index.
int32_t edgeFilterStrengthFor(int32_t quantizer);

} // namespace tavp6
