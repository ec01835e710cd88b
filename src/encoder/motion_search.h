// SPDX-License-Identifier: BSD-2-Clause
// Motion search: the integer search by shrinking diamonds, the sub-sample
// refinement with the exact prediction, the four-vector split, and the
// pre-pass that searches every macroblock wide before the stream-order pass.
#pragma once

#include "encoder/macroblock_analysis.h"

namespace tavp6enc {

int32_t firstStepFor(int32_t range);

// Integer search of the luma block against one reference plane, around
// the given start points, by shrinking diamond steps. Vectors in quarter
// samples; only windows inside the picture are measured.
MotionVector integerSearch(const Analysis &a, const uint8_t *reference, const MotionVector *starts,
                           int32_t startCount, MotionVector prediction, int32_t range, int32_t firstStep);
// Sub-sample refinement of a one-vector mode with the exact prediction.
void refineSingle(Analysis &a, Trial &t, MotionVector prediction);
// The four-vector mode: each luma block refined from the one-vector result.
void searchFourVectors(Analysis &a, Trial &t, MotionVector start);

struct PrepassJob {
    EncoderContext *context;
    const FrameSettings *frame;
};

// The wide integer search of one macroblock row against the previous
// picture (a worker pool job over a PrepassJob).
void prepassRow(void *opaque, int32_t row, int32_t thread);

} // namespace tavp6enc
