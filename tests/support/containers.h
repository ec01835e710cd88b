// SPDX-License-Identifier: BSD-2-Clause
// Small container writers (FLV, IVF, AVI) around compressed frames, for the
// tests of the command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6::test {

using Frames = std::vector<std::vector<uint8_t>>;

struct FlvOptions {
    uint8_t adjustment = 0;        // the byte after the codec byte (the crop)
    bool alpha = false;            // codec 5: a 24-bit offset and an alpha frame per tag
    Frames alphaFrames;            // codec 5: one per frame (missing ones are empty)
    uint32_t frameDurationMs = 40; // timestamps 0, d, 2d, ...
};

struct RawVideoOptions {
    std::string fourcc = "VP62";
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t rate = 25; // frames per `scale` seconds
    uint32_t scale = 1;
    uint32_t recordDepth = 0; // AVI: the frames inside this many nested 'rec ' lists
};

std::vector<uint8_t> wrapFlv(const Frames &frames, const FlvOptions &options = {});
// A 32-byte DKIF header, then a 12-byte header per frame.
std::vector<uint8_t> wrapIvf(const Frames &frames, const RawVideoOptions &options = {});
// RIFF AVI with one video stream: hdrl/strl (strh "vids", strf), movi with
// "00dc" chunks, idx1.
std::vector<uint8_t> wrapAvi(const Frames &frames, const RawVideoOptions &options = {});

} // namespace tavp6::test
