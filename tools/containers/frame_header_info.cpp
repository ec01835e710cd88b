// SPDX-License-Identifier: BSD-2-Clause
#include "containers/frame_header_info.h"

#include "core/frame_header.h"

namespace tavp6tool {

// Runs the library's header parser on a stream state rebuilt from the last keyframe's facts, then
// copies out the results. Nothing is kept between calls, so the caller must hold on to those
// facts. Empty data gives zeroed facts, not readable.
FrameHeaderFacts readFrameHeaderFacts(const uint8_t *data, uint32_t size,
                                      const FrameHeaderFacts &lastKeyframe) {
    FrameHeaderFacts facts{};
    if (size < 1)
        return facts;
    // The library's own parser, on the stream fields an inter frame is read
    // with: those of the last keyframe.
    tavp6::StreamHeader current{};
    if (lastKeyframe.readable && lastKeyframe.isKeyframe) {
        // Packed as a keyframe stores it: version 6 with profile 3 gives 48 + 6 = 54.
        current.versionByte = lastKeyframe.version << 3 | lastKeyframe.profile << 1;
        current.streamVersion = lastKeyframe.version;
        current.profile = lastKeyframe.profile;
        current.codedWidth = lastKeyframe.codedWidth;
        current.codedHeight = lastKeyframe.codedHeight;
    }
    tavp6::FrameHeader header;
    // The parser takes a signed size, and a larger value would turn negative.
    const int32_t size32 = size > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(size);
    const bool accepted = tavp6::parseFrameHeader(header, current, data, size32, nullptr, 0) == 0;
    facts.isKeyframe = header.isKeyframe != 0;
    facts.version = header.stream.streamVersion;
    facts.profile = header.stream.profile;
    // Read straight from the second byte, so even a rejected keyframe reports its version and
    // profile.
    if (facts.isKeyframe && size >= 2) {
        facts.version = data[1] >> 3;
        facts.profile = (data[1] >> 1) & 3;
    }
    if (!accepted)
        return facts;
    facts.readable = true;
    // Inter frames leave the coded size at 0.
    if (facts.isKeyframe) {
        facts.codedWidth = header.stream.codedWidth;
        facts.codedHeight = header.stream.codedHeight;
    }
    facts.twoPartitions = header.tokens != tavp6::TokenSource::FirstPartition;
    facts.huffmanCoded = header.tokens == tavp6::TokenSource::Huffman;
    facts.quantizer = header.stream.quantizer;
    facts.goldenRefresh = header.isKeyframe != 0 || header.goldenRefresh != 0;
    return facts;
}

} // namespace tavp6tool
