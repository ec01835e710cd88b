// SPDX-License-Identifier: BSD-2-Clause
#include "encoder/alpha_stream.h"

#include "encoder/encode_frame.h"

namespace tavp6enc {

namespace {

// Before the colour frame in the record: its size, big endian.
constexpr int32_t kColourSizeBytes = 3;

} // namespace

int32_t encodeAlphaFrame(EncoderContext &c, const TaVP6EncoderAlphaPicture &picture, bool keyframe) {
    const int32_t colourSize = c.packet.size;
    // The record's 24 bits hold the colour frame's size.
    if (colourSize > 0xFFFFFF) return TAVP6ENC_ERROR_FRAME;
    // The chroma is one flat row read again for every row.
    TaVP6EncoderPicture opacity{};
    opacity.y = picture.alpha;
    opacity.yStride = picture.alphaStride;
    opacity.u = opacity.v = c.alphaChroma;
    opacity.uStride = opacity.vStride = 0;
    EncoderContext &alpha = *c.alpha;
    bool alphaKeyframe = false;
    const int32_t status = encodeFrame(alpha, opacity, keyframe, alphaKeyframe);
    if (status != TAVP6ENC_OK) return status;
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

} // namespace tavp6enc
