// SPDX-License-Identifier: BSD-2-Clause
// The few facts of a compressed frame that its header tells, read by the
// library's header parser without decoding the frame: for the --info report
// and the crop of containers that carry no crop byte, and for the encoder's
// frame log.
#pragma once

#include <cstdint>

namespace tavp6tool {

struct FrameHeaderFacts {
    bool readable;      // false when the library rejects the header
    bool isKeyframe;
    int32_t version;    // keyframes: bits 7..3 of the version byte
    int32_t profile;    // keyframes: bits 2..1 of the version byte
    int32_t codedWidth; // keyframes: 16 x macroblock columns
    int32_t codedHeight;
    bool twoPartitions; // a second partition follows the first
    bool huffmanCoded;  // the second partition is Huffman-coded
    int32_t quantizer;  // the frame's quantizer index, 0 coarsest .. 63 finest
    bool goldenRefresh; // the frame becomes the golden reference (keyframes do too)
};

// An inter frame is read with the profile and version of the last keyframe,
// so `lastKeyframe` carries them (ignored for keyframes).
FrameHeaderFacts readFrameHeaderFacts(const uint8_t *data, uint32_t size,
                                      const FrameHeaderFacts &lastKeyframe);

} // namespace tavp6tool
