// SPDX-License-Identifier: BSD-2-Clause
// Picture geometry and the arrays whose size follows the picture, rebuilt
// by the re-size step of a new keyframe size.
#pragma once

#include "common/common.h"

namespace tavp6 {

struct FrameGeometry {
    int32_t stride;       // signed: negative when stored bottom-up
    int32_t paddedHeight; // luma rows of a buffer
    int32_t borderX;
    int32_t borderY;
    int32_t mbCols;
    int32_t mbRows;
    int32_t flipSign;         // -1 when stored bottom-up, else 1
    uint8_t *scratchBase;     // kScratchRows x |stride| bytes (a frame array)
    uint8_t *scratchOrigin;   // row 0 of the scratch for the signed stride
};

struct DecoderContext;

// 0 when (width + 128) x (height + 128) is below 0x1FFFFFFF, else -1.
int32_t checkPictureSize(int32_t width, int32_t height);
// The re-size step: releases the references, then sets the geometry and
// frame arrays for the coded size. 0, TAVP6_ERROR_SIZE or TAVP6_ERROR_MEMORY.
int32_t resizeFrame(DecoderContext &context);
int32_t allocateFrameArrays(DecoderContext &context);
void freeFrameArrays(DecoderContext &context);

} // namespace tavp6
