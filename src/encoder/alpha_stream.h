// SPDX-License-Identifier: BSD-2-Clause
// The opacity beside the picture: its pictures queued in the context's alpha
// encoder beside the colour's, its frame coded where the colour codes one
// (a keyframe where the colour frame is one), and the packet's record of
// both frames as FLV (codec 5), AVI and IVF (VP6A) store it.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// Takes the opacity of `picture` into the alpha encoder's lookahead (with
// flat chroma); TAVP6ENC_OK, or a negative status with nothing taken.
int32_t queueAlphaPicture(EncoderContext &c, const TaVP6EncoderAlphaPicture &picture);

// After c.packet holds the colour frame of the oldest picture: codes its
// opacity (a keyframe where the colour frame is one) and lays out
// c.alphaRecord. TAVP6ENC_OK, or a negative status with the opacity's
// picture let go (coded or not: both streams must start again at a
// keyframe).
int32_t encodeAlphaFrame(EncoderContext &c, bool keyframe);

// The colour coded no frame of the oldest picture (it was dropped): the
// alpha encoder lets it go uncoded too.
void skipAlphaFrame(EncoderContext &c);

} // namespace tavp6enc
