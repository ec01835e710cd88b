// SPDX-License-Identifier: BSD-2-Clause
// Writes a small VP6 file with sound, for the conversion recipe of the
// README: 176x144 at 25 frames a second for the seconds given, with a
// 440 Hz tone as 16-bit stereo PCM at 22050 Hz.  FLV (format 3, a tag per
// frame's worth of samples) or AVI (a WAVE_FORMAT_PCM stream), by the name.
// Deterministic: the same bytes on every run.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/containers.h"
#include "support/frame_writer.h"

namespace {

using namespace tavp6::test;

constexpr uint32_t kRows = 9;
constexpr uint32_t kCols = 11;
constexpr uint32_t kFramesPerSecond = 25;
constexpr uint32_t kSampleRate = 22050;
constexpr uint32_t kChannels = 2;

// A keyframe of diagonal bands that move on with every keyframe.
FrameSyntax keyframe(uint32_t shift) {
    FrameSyntax key;
    key.q = 40;
    key.mbRows = kRows;
    key.mbCols = kCols;
    for (uint32_t i = 0; i < kRows * kCols; ++i) {
        MacroblockSyntax mb;
        const uint32_t band = (i / kCols + i % kCols + shift) % 4;
        // DCs are coded against their neighbours: a step at each band edge.
        mb.blocks[0].tokens[0] = static_cast<int16_t>(band == 0 ? 12 : band == 2 ? -12 : 0);
        key.macroblocks.push_back(mb);
    }
    return key;
}

// The tone's samples from `first` on, `count` of them per channel.
std::vector<uint8_t> toneSamples(uint64_t first, uint64_t count) {
    std::vector<uint8_t> bytes;
    for (uint64_t n = first; n < first + count; ++n) {
        // Integer phase steps keep the samples the same on every machine.
        const double phase = 2.0 * 3.14159265358979323846 * double(n * 440 % kSampleRate) / kSampleRate;
        const int16_t sample = static_cast<int16_t>(std::lround(8000.0 * std::sin(phase)));
        for (uint32_t c = 0; c < kChannels; ++c) {
            bytes.push_back(static_cast<uint8_t>(sample));
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8));
        }
    }
    return bytes;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3 || std::atoi(argv[2]) < 1 || std::atoi(argv[2]) > 60) {
        std::fprintf(stderr, "usage: %s output.flv|output.avi SECONDS (1 to 60)\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const bool avi = path.size() > 4 && path.substr(path.size() - 4) == ".avi";
    const uint32_t frameCount = kFramesPerSecond * static_cast<uint32_t>(std::atoi(argv[2]));
    WriterState state;
    Frames frames;
    for (uint32_t i = 0; i < frameCount; ++i) {
        if (i % kFramesPerSecond == 0) {
            frames.push_back(writeFrame(keyframe(i / kFramesPerSecond), state));
        } else {
            FrameSyntax inter;
            inter.keyframe = false;
            inter.q = 40;
            frames.push_back(writeFrame(inter, state));
        }
    }
    // One packet of sound per frame; times from the sample counts.
    Frames sound;
    std::vector<uint32_t> times;
    const uint64_t totalSamples = uint64_t(frameCount) * kSampleRate / kFramesPerSecond;
    for (uint32_t i = 0; i < frameCount; ++i) {
        const uint64_t first = uint64_t(i) * kSampleRate / kFramesPerSecond;
        const uint64_t end = i + 1 == frameCount ? totalSamples : uint64_t(i + 1) * kSampleRate / kFramesPerSecond;
        sound.push_back(toneSamples(first, end - first));
        times.push_back(static_cast<uint32_t>(first * 1000 / kSampleRate));
    }
    std::vector<uint8_t> file;
    if (avi) {
        RawVideoOptions options;
        options.width = kCols * 16;
        options.height = kRows * 16;
        options.rate = kFramesPerSecond;
        options.sound.format = waveFormat(1, kChannels, kSampleRate, kSampleRate * kChannels * 2, kChannels * 2, 16);
        options.sound.rate = kSampleRate;
        options.sound.sampleSize = kChannels * 2;
        options.sound.chunks = sound;
        file = wrapAvi(frames, options);
    } else {
        FlvOptions options;
        options.frameDurationMs = 1000 / kFramesPerSecond;
        for (size_t i = 0; i < sound.size(); ++i) {
            FlvAudioTag tag;
            tag.timestampMs = times[i];
            tag.data.push_back(0x3B); // PCM little-endian, 22 kHz, 16-bit, stereo
            tag.data.insert(tag.data.end(), sound[i].begin(), sound[i].end());
            options.audioTags.push_back(tag);
        }
        file = wrapFlv(frames, options);
    }
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("wrote %u frames and %llu samples of sound, %zu bytes, to %s\n", frameCount,
                static_cast<unsigned long long>(totalSamples), file.size(), argv[1]);
    return 0;
}
