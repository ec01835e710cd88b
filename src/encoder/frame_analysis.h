// SPDX-License-Identifier: BSD-2-Clause
// The decisions of one frame: for every macroblock its mode, vectors and
// coefficient levels, chosen by searching and measuring with the decoder's
// own prediction, and its reconstruction into the current picture exactly as
// a decoder will make it. The rows are analysed side by side on the worker
// threads, each behind the row above; the result does not depend on how many.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

struct AnalysisResult {
    int32_t intraMacroblocks;
    int32_t modeCounts[10];
    int64_t vectorMagnitude; // sum of |x| + |y| of the macroblock vectors, quarter samples
    int32_t vectorCount;     // macroblocks with a vector
};

void analyseFrame(EncoderContext &context, const FrameSettings &frame, AnalysisResult &result);

} // namespace tavp6enc
