// SPDX-License-Identifier: BSD-2-Clause
// The bytes of one frame from its settings and the decisions of its
// macroblocks: the header, the model updates chosen by the bits they save,
// the modes and vectors, and the tokens in the frame's partition layout. The
// encoder's models follow the updates exactly as a decoder reads them.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// The prediction settings and quantiser a decoder takes from the header of
// a frame with these settings (read back with the decoder's own parser).
// False when the header cannot be formed.
bool readBackHeaderSettings(EncoderContext &context, FrameSettings &frame);

// Writes the frame into context.packet. TAVP6ENC_OK, TAVP6ENC_ERROR_MEMORY,
// or TAVP6ENC_ERROR_FRAME when its first partition outgrows the offset field.
int32_t writeFrame(EncoderContext &context, const FrameSettings &frame);

} // namespace tavp6enc
