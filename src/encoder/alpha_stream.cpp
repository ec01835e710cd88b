// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/alpha_stream.h"

#include "encoder/encode_frame.h"

namespace tavp6enc {

namespace {

// Before the colour frame in the record: its size, big endian.
constexpr int32_t kColourSizeBytes = 3;

} // namespace

int32_t queueAlphaPicture(EncoderContext &c, const TaVP6EncoderAlphaPicture &picture) {
    // The chroma is one flat row read again for every row.
    TaVP6EncoderPicture opacity{};
    opacity.y = picture.alpha;
    opacity.yStride = picture.alphaStride;
    opacity.u = opacity.v = c.alphaChroma;
    opacity.uStride = opacity.vStride = 0;
    return queuePicture(*c.alpha, opacity, false);
}

int32_t encodeAlphaFrame(EncoderContext &c, bool keyframe) {
    const int32_t colourSize = c.packet.size;
    EncoderContext &alpha = *c.alpha;
    // The record's 24 bits hold the colour frame's size.
    if (colourSize > 0xFFFFFF) {
        skipNextFrame(alpha);
        return TAVP6ENC_ERROR_FRAME;
    }
    FrameOutcome outcome;
    const int32_t status = encodeNextFrame(alpha, keyframe, outcome);
    if (status != TAVP6ENC_OK) {
        skipNextFrame(alpha);
        return status;
    }
    ByteBuffer &record = c.alphaRecord;
    ByteBuffer_clear(record);
    if (!ByteBuffer_reserve(record, kColourSizeBytes + colourSize + alpha.packet.size)) {
        ByteBuffer_clear(record);
        return TAVP6ENC_ERROR_MEMORY;
    }
    ByteBuffer_push(record, static_cast<uint8_t>(colourSize >> 16));
    ByteBuffer_push(record, static_cast<uint8_t>(colourSize >> 8));
    ByteBuffer_push(record, static_cast<uint8_t>(colourSize));
    ByteBuffer_append(record, c.packet.data, colourSize);
    ByteBuffer_append(record, alpha.packet.data, alpha.packet.size);
    return TAVP6ENC_OK;
}

void skipAlphaFrame(EncoderContext &c) { skipNextFrame(*c.alpha); }

} // namespace tavp6enc
