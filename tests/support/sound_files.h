// SPDX-License-Identifier: BSD-2-Clause
// Sound files made for the tests: MP3 frames with real headers (MPEG-1, 2
// or 2.5 Layer III) around bytes that are not meant to be decoded, which is
// all a container needs of them, ID3 tags, and WAV files of any format the
// header can state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavp6::test {

struct Mp3FrameSpec {
    int version = 1;           // 1, 2 or 25 (MPEG-2.5)
    uint32_t sampleRate = 44100;
    uint32_t kbps = 128;       // 0 writes a free-format header
    bool mono = false;
    int layer = 3;
};

// One frame: its header (padded when the rate leaves a remainder, as an
// encoder does every so often), then bytes from `seed` on.
std::vector<uint8_t> mp3Frame(const Mp3FrameSpec &spec, bool padded, uint8_t seed);
// Samples per frame and bytes of a frame without padding.
uint32_t mp3FrameSamples(const Mp3FrameSpec &spec);
uint32_t mp3FrameBytes(const Mp3FrameSpec &spec);

// `count` frames, each padded when the running sum of the frames' exact
// sizes asks for it (so that the stream keeps its bitrate).
std::vector<std::vector<uint8_t>> mp3Frames(const Mp3FrameSpec &spec, size_t count, uint8_t seed = 0);
// The frames one after the other, with an ID3v2 tag of `id3v2Size` bytes of
// body before them (0: none) and an ID3v1 tag after them.
std::vector<uint8_t> mp3File(const std::vector<std::vector<uint8_t>> &frames, uint32_t id3v2Size = 0,
                             bool id3v1 = false);

struct WavSpec {
    uint32_t sampleRate = 44100;
    uint16_t channels = 2;
    uint16_t bits = 16;
    uint16_t formatTag = 1;     // 1 PCM, 3 float, 0xfffe extensible (subFormat then)
    uint16_t subFormat = 1;
    int64_t dataSize = -1;      // the data chunk's size field; -1: the bytes' size
    bool listBeforeData = true; // a LIST chunk between fmt and data, as many programs write
};
std::vector<uint8_t> wavFile(const WavSpec &spec, const std::vector<uint8_t> &data);
// Interleaved samples of a tone (and a second one on the right channel),
// as little-endian 16-bit or unsigned 8-bit bytes.
std::vector<uint8_t> toneSamples(uint32_t sampleRate, uint16_t channels, uint16_t bits, size_t frames);

} // namespace tavp6::test
