// SPDX-License-Identifier: BSD-2-Clause
// One compressed frame to one picture.
#pragma once

#include "decoder/frame_buffers.h"

namespace tavp6 {

struct DecoderContext;

// 0 with the picture's descriptor in frameOut; 1 for an inter frame skipped
// while a keyframe is awaited (also one that finds a re-size pending);
// TAVP6_ERROR_HEADER for a rejected header; TAVP6_ERROR_MEMORY when a
// Huffman-coded frame's tables cannot grow; or the negative status of the
// frame setup.
int32_t decodeFrame(DecoderContext &context, FrameBuffer &frameOut, const uint8_t *data,
                    int32_t size, const uint8_t *extra, int32_t extraSize);

} // namespace tavp6
