// SPDX-License-Identifier: BSD-2-Clause
// Whole-stream decoding, 640x480, with the portable forms (argument 0) and
// every form of this processor (argument -1): a keyframe-heavy stream and an
// inter-heavy stream of moderate bitrate, both made by the test stream writer.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "support/frame_writer.h"
#include "tavp6/tavp6.h"

namespace {

using namespace tavp6::test;

constexpr uint32_t kMbCols = 40, kMbRows = 30;  // 640x480
using Stream = std::vector<std::vector<uint8_t>>;

// A block with a DC and a few low-frequency tokens.
BlockSyntax randomBlock(std::mt19937 &rng, int tokens, int magnitude) {
    BlockSyntax b;
    b.tokens[0] = static_cast<int16_t>(static_cast<int>(rng() % 61) - 30);
    for (int t = 0; t < tokens; ++t) {
        const int index = 1 + static_cast<int>(rng() % 15);
        b.tokens[static_cast<size_t>(index)] =
            static_cast<int16_t>(static_cast<int>(rng() % (2 * magnitude + 1)) - magnitude);
    }
    return b;
}

FrameSyntax keyframe(std::mt19937 &rng, int tokens) {
    FrameSyntax f;
    f.keyframe = true;
    f.q = 40;
    f.profile = 1;  // advanced: four-tap filter and edge filter available
    f.filter.interpolationMode = 1;
    f.partitions = Partitions::Separate;
    f.mbRows = kMbRows;
    f.mbCols = kMbCols;
    f.macroblocks.resize(kMbRows * kMbCols);
    for (MacroblockSyntax &mb : f.macroblocks)
        for (BlockSyntax &b : mb.blocks) b = randomBlock(rng, tokens, 12);
    return f;
}

// An inter frame of moderate bitrate (about 1 Mbit/s at 30 frames/s): a
// slowly varying motion field at quarter-sample precision, so most vectors
// are nearest or near candidates and every block is interpolated and edge
// filtered, and a small residual in one block of six.
FrameSyntax interFrame(std::mt19937 &rng, int frameIndex) {
    FrameSyntax f;
    f.keyframe = false;
    f.q = 40;
    f.useLoopFilter = true;
    f.partitions = Partitions::Separate;
    f.macroblocks.resize(kMbRows * kMbCols);
    const int32_t panX = 5 + frameIndex % 7, panY = -3 + frameIndex % 5;
    for (uint32_t i = 0; i < f.macroblocks.size(); ++i) {
        MacroblockSyntax &mb = f.macroblocks[i];
        const uint32_t kind = rng() % 16;
        if (kind < 3) {
            mb.mode = kInterCodedVector;
            mb.delta = {panX + static_cast<int32_t>(rng() % 5) - 2, panY + static_cast<int32_t>(rng() % 5) - 2, true};
        } else if (kind < 13) {
            mb.mode = kind < 11 ? kInterNearest : kInterNear;
        } else {
            mb.mode = kInterZeroVector;
        }
        for (BlockSyntax &b : mb.blocks)
            if (rng() % 6 == 0) b = randomBlock(rng, 1, 3);
    }
    return f;
}

Stream makeStream(bool keyframeHeavy) {
    std::mt19937 rng(keyframeHeavy ? 1 : 2);
    WriterState state;
    Stream frames;
    for (int i = 0; i < 30; ++i) {
        const FrameSyntax f = (keyframeHeavy || i == 0) ? keyframe(rng, 6) : interFrame(rng, i);
        frames.push_back(writeFrame(f, state));
    }
    return frames;
}

const Stream &stream(bool keyframeHeavy) {
    static const Stream keyframes = makeStream(true);
    static const Stream inter = makeStream(false);
    return keyframeHeavy ? keyframes : inter;
}

void decodeStream(benchmark::State &state, bool keyframeHeavy) {
    const Stream &frames = stream(keyframeHeavy);
    const auto mask = static_cast<int32_t>(state.range(0));
    DecoderHandle decoder = TaVP6Decoder_create_ex(0, mask);
    int64_t decoded = 0;
    for (auto _ : state) {
        for (const std::vector<uint8_t> &frame : frames) {
            PictureInfo info;
            if (TaVP6Decoder_decode(decoder, &info, frame.data(), static_cast<int32_t>(frame.size()),
                                    nullptr, 0) != 0) {
                state.SkipWithError("a frame did not decode");
                break;
            }
            ++decoded;
        }
    }
    TaVP6Decoder_free(decoder);
    size_t bytes = 0;
    for (const std::vector<uint8_t> &frame : frames) bytes += frame.size();
    const double kbitPerSecondAt30 = static_cast<double>(bytes) * 8 * 30 / static_cast<double>(frames.size()) / 1000;
    state.SetLabel(std::string(mask == 0 ? "portable" : "best") + ", " +
                   std::to_string(static_cast<int>(kbitPerSecondAt30)) + " kbit/s at 30 frames/s");
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(decoded), benchmark::Counter::kIsRate);
    state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(decoded) * kMbCols * kMbRows * 256 / 1e6,
                                                    benchmark::Counter::kIsRate);
}

void keyframeHeavy(benchmark::State &state) { decodeStream(state, true); }
void interHeavy(benchmark::State &state) { decodeStream(state, false); }

BENCHMARK(keyframeHeavy)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);
BENCHMARK(interHeavy)->Arg(0)->Arg(-1)->Unit(benchmark::kMillisecond);

} // namespace
