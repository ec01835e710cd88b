// SPDX-License-Identifier: BSD-2-Clause
// A decoder context for stage tests, freed at the end of the scope.
#pragma once

#include <memory>

#include "decoder/context.h"
#include "decoder/frame_geometry.h"
#include "decoder/lifecycle.h"

namespace tavp6::testing {

struct ContextDeleter {
    void operator()(DecoderContext *context) const { destroyContext(context); }
};
using ContextPtr = std::unique_ptr<DecoderContext, ContextDeleter>;

inline ContextPtr makeContext(int32_t flipped = 0, int32_t processorMask = 0) {
    return ContextPtr(createContext(nullptr, flipped, processorMask, 1));
}

// Sizes the context for a picture of cols x rows macroblocks.
inline void sizeContext(DecoderContext &context, int32_t cols, int32_t rows) {
    context.header.codedWidth = 16 * cols;
    context.header.codedHeight = 16 * rows;
    context.pending.sizeChanged = 1;
    resizeFrame(context);
}

} // namespace tavp6::testing
