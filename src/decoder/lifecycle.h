// SPDX-License-Identifier: BSD-2-Clause
// Creation, reset and teardown of a decoder context.
#pragma once

#include "tavp6/tavp6.h"

namespace tavp6 {

struct DecoderContext;

// A zeroed context with its kernels, callbacks and coefficient positions,
// and `threads` threads for each frame (decoderThreadCount: 0 one per
// processor); null when memory or a thread is refused. It waits for a
// keyframe.
DecoderContext *createContext(const TaVP6BufferCallbacks *callbacks, int32_t flipped,
                              int32_t processorMask, int32_t threads);
// Back to waiting for a keyframe, every buffer handed back.
void resetContext(DecoderContext &context);
int32_t destroyContext(DecoderContext *context);

} // namespace tavp6
