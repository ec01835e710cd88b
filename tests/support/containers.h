// SPDX-License-Identifier: BSD-2-Clause
// Small container writers (FLV, IVF, AVI) around compressed frames, for the
// tests of the command-line tool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6::test {

using Frames = std::vector<std::vector<uint8_t>>;

// An FLV audio tag: its time and data (the format byte, for AAC the packet
// type, then the sound).
struct FlvAudioTag {
    uint32_t timestampMs = 0;
    std::vector<uint8_t> data;
};

struct FlvOptions {
    uint8_t adjustment = 0;        // the byte after the codec byte (the crop)
    bool alpha = false;            // codec 5: a 24-bit offset and an alpha frame per tag
    Frames alphaFrames;            // codec 5: one per frame (missing ones are empty)
    uint32_t frameDurationMs = 40; // timestamps 0, d, 2d, ...
    size_t emptyVideoTagsFirst = 0; // video tags of no bytes before the frames (times 0, d, ...)
    // Placed among the video tags by time (before a video tag of the same
    // time); the header then says the file has sound.
    std::vector<FlvAudioTag> audioTags;
};

// A sound stream of an AVI file.
struct AviSound {
    std::vector<uint8_t> format; // the 'strf' chunk: a WAVEFORMATEX (of any size)
    uint32_t scale = 1;          // the stream header's time base and sample size
    uint32_t rate = 0;
    uint32_t sampleSize = 0;
    Frames chunks; // '##wb' chunks, spread evenly among the video chunks
    bool first = false; // stream 0, the video stream 1
};

struct RawVideoOptions {
    std::string fourcc = "VP62";
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t rate = 25; // frames per `scale` seconds
    uint32_t scale = 1;
    uint32_t recordDepth = 0; // AVI: the frames inside this many nested 'rec ' lists
    AviSound sound;           // AVI: a sound stream when its format is not empty
    bool unknownSizes = false; // AVI: as written to a pipe: RIFF and 'movi' sizes 0xFFFFFFFF, no idx1
};

// A WAVEFORMATEX: the 18-byte base (cbSize the size of `extra`), then `extra`.
std::vector<uint8_t> waveFormat(uint16_t formatTag, uint16_t channels, uint32_t sampleRate, uint32_t bytesPerSecond,
                                uint16_t blockAlign, uint16_t bitsPerSample, const std::vector<uint8_t> &extra = {});

std::vector<uint8_t> wrapFlv(const Frames &frames, const FlvOptions &options = {});
// A 32-byte DKIF header, then a 12-byte header per frame.
std::vector<uint8_t> wrapIvf(const Frames &frames, const RawVideoOptions &options = {});
// RIFF AVI with one video stream: hdrl/strl (strh "vids", strf), movi with
// "00dc" chunks, idx1.
std::vector<uint8_t> wrapAvi(const Frames &frames, const RawVideoOptions &options = {});

} // namespace tavp6::test
