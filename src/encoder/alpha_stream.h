// SPDX-License-Identifier: BSD-2-Clause
// The opacity beside the picture: its frame coded by the context's alpha
// encoder, and the packet's record of both frames as FLV (codec 5), AVI and
// IVF (VP6A) store it.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// After c.packet holds the colour frame of `picture`: codes its opacity (a
// keyframe where the colour frame is one) and lays out c.alphaRecord.
// TAVP6ENC_OK, or a negative status with the alpha encoder as it was.
int32_t encodeAlphaFrame(EncoderContext &c, const TaVP6EncoderAlphaPicture &picture, bool keyframe);

} // namespace tavp6enc
