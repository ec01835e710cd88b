// SPDX-License-Identifier: BSD-2-Clause
// Reconstruction of one macroblock into the current frame: intra
// transforms, or a prediction from the previous or golden frame (with edge
// emulation at the picture edges) plus the transformed residual.
#pragma once

#include "core/prediction_settings.h"
#include "core/records.h"
#include "dsp/kernels.h"

namespace tavp6 {

// The scratch of reconstruction: kScratchRows rows of the signed luma
// stride (block_prediction.cpp lays out the parts of a prediction in it);
// every stride is at least kScratchColumns.
inline constexpr int32_t kScratchRows = 16;
inline constexpr int32_t kScratchColumns = 48;

// What reconstruction reads of one frame; fixed for the whole frame.
struct ReconstructionFrame {
    const KernelTable *kernels;
    uint8_t *const *current;           // plane origins Y, U, V of the picture being built
    const uint8_t *const *references[3]; // by reference number (entry 0 unused)
    int32_t stride;                    // signed luma row step; chroma uses stride / 2
    int32_t codedWidth;
    int32_t codedHeight;
    uint8_t *scratch;                  // row 0 of the scratch for the signed stride
    int32_t edgeStrength;              // prediction edge filter strength of the quantiser
    PredictionSettings prediction;
    // kPictureBorder where the references' borders hold their edge samples
    // (extendPictureBorders), 0 where they may hold anything.
    int32_t extendedBorder;
};

void reconstructMacroblock(const ReconstructionFrame &frame, CurrentMacroblock &macroblock,
                           int32_t mode, int32_t reference, int32_t row, int32_t column);
// The prediction alone of the first `blocks` blocks (4: the luma) of an
// inter mode, as reconstructMacroblock makes it before adding the residual.
void predictMacroblock(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock, int32_t mode,
                       int32_t reference, int32_t row, int32_t column, int32_t blocks);
// Asks for the reference samples that the blocks' vectors will read: called
// before the tokens are read, it has them in the cache by reconstruction.
void prefetchReferenceWindows(const ReconstructionFrame &frame, const CurrentMacroblock &macroblock,
                              int32_t reference);
// Copies the edge samples of a picture of the coded size (planes Y, U, V
// from their first row in memory, whichever the orientation, and the
// positive luma stride) outwards over its borders: kPictureBorder
// luma samples (half as many chroma) on every side, the corners from the
// corner samples. Windows that reach no further out are then read in place
// (ReconstructionFrame::extendedBorder), giving the samples that clamping
// each coordinate into the picture gives.
void extendPictureBorders(uint8_t *const planes[3], int32_t stride, int32_t codedWidth, int32_t codedHeight);
// Whether prefetchReferenceWindows pays for pictures of this frame's size.
bool referenceWindowsWorthPrefetching(const ReconstructionFrame &frame);

} // namespace tavp6
