// SPDX-License-Identifier: BSD-2-Clause
// The frame driver: one picture to one packet, and the rate control that
// plans its frames.
#pragma once

#include "encoder/encoder_context.h"

namespace tavp6enc {

// The rate control for the context's configuration and coded size; false
// when it cannot use them.
bool startRateControl(EncoderContext &c);

// Whether the picture's strides hold the configured size.
bool pictureFits(const EncoderContext &c, const TaVP6EncoderPicture &picture);

// Codes the picture as the next frame into c.packet: TAVP6ENC_OK with
// `keyframe` set, or a negative status with the encoder as it was before.
int32_t encodeFrame(EncoderContext &c, const TaVP6EncoderPicture &picture, bool forceKeyframe, bool &keyframe);

} // namespace tavp6enc
