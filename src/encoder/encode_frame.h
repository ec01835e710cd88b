// SPDX-License-Identifier: BSD-2-Clause
// The frame driver: the pictures into the lookahead, the oldest of them to a
// packet, and the rate control that plans the frames.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// The rate control for the context's configuration and coded size; false
// when it cannot use them.
bool startRateControl(EncoderContext &c);

// Whether the picture's strides hold the configured size.
bool pictureFits(const EncoderContext &c, const TaVP6EncoderPicture &picture);

// The second pass's plan of the clip (c.twoPassFrames and weights) from the
// first pass's statistics in c.firstPass.
void planSecondPass(EncoderContext &c);

// Takes the picture into the lookahead (there is room) with its measure.
int32_t queuePicture(EncoderContext &c, const TaVP6EncoderPicture &picture, bool forceKeyframe);
// Takes back the picture queued last.
void unqueuePicture(EncoderContext &c);

// Codes the oldest picture of the lookahead into c.packet (a keyframe if
// forceKeyframe or the picture asked for one) and lets it go: TAVP6ENC_OK
// with the outcome, or a negative status with the encoder as it was before.
int32_t encodeNextFrame(EncoderContext &c, bool forceKeyframe, FrameOutcome &outcome);
// Lets the oldest picture of the lookahead go uncoded, as a dropped one.
void skipNextFrame(EncoderContext &c);

} // namespace tavp6enc
