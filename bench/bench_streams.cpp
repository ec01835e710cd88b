// SPDX-License-Identifier: BSD-2-Clause
#include "bench_streams.h"

#include <cstring>

#include <cmath>
#include <random>

#include "support/frame_writer.h"

namespace tavp6::bench {
namespace {

using namespace tavp6::test;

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

// An inter frame with the edge filter on and a second partition.
FrameSyntax interFrameShell() {
    FrameSyntax f;
    f.keyframe = false;
    f.q = 40;
    f.useEdgeFilter = true;
    f.partitions = Partitions::Separate;
    f.macroblocks.resize(kMbRows * kMbCols);
    return f;
}

// An inter frame of moderate bitrate (about 1 Mbit/s at 30 frames/s): a
// slowly varying motion field at quarter-sample precision, so most vectors
// are nearest or near candidates and every block is interpolated and edge
// filtered, and a small residual in one block of six.
FrameSyntax interFrame(std::mt19937 &rng, int frameIndex) {
    FrameSyntax f = interFrameShell();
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

// A block as a transform of natural texture gives it: a DC, and tokens whose
// chance and size fall with their position in coding order.
BlockSyntax naturalBlock(std::mt19937 &rng, int dcRange, double density) {
    BlockSyntax b;
    std::geometric_distribution<int> size(0.7);
    b.tokens[0] = static_cast<int16_t>(static_cast<int>(rng() % (2 * dcRange + 1)) - dcRange);
    for (size_t index = 1; index < 64; ++index) {
        const double chance = density * std::exp(-static_cast<double>(index) / 6.0);
        if (std::uniform_real_distribution<double>(0, 1)(rng) >= chance) continue;
        const int magnitude = 1 + size(rng);
        b.tokens[index] = static_cast<int16_t>(rng() % 2 ? magnitude : -magnitude);
    }
    if (b.tokens[0] == 0 && b.tokens[1] == 0) b.tokens[1] = 1; // tokens in every block
    return b;
}

// A typical inter frame: the vectors of a slow pan and zoom, varied a little
// per macroblock, mostly repeating a neighbour's (nearest, near), and a
// residual in most luma blocks and fewer chroma ones.
FrameSyntax typicalInterFrame(std::mt19937 &rng, int frameIndex) {
    FrameSyntax f = interFrameShell();
    for (uint32_t i = 0; i < f.macroblocks.size(); ++i) {
        MacroblockSyntax &mb = f.macroblocks[i];
        const auto col = static_cast<int32_t>(i % kMbCols), row = static_cast<int32_t>(i / kMbCols);
        const uint32_t kind = rng() % 16;
        if (kind < 5) {
            const int32_t zoomX = (col - 20) / 4, zoomY = (row - 15) / 4;
            mb.mode = kInterCodedVector;
            mb.delta = {7 + frameIndex % 3 + zoomX + static_cast<int32_t>(rng() % 3) - 1,
                        -5 + zoomY + static_cast<int32_t>(rng() % 3) - 1, true};
        } else if (kind < 14) {
            mb.mode = kind < 11 ? kInterNearest : kInterNear;
        } else {
            mb.mode = kInterZeroVector;
        }
        for (size_t b = 0; b < 6; ++b)
            if (rng() % 8 < (b < 4 ? 4u : 2u)) mb.blocks[b] = naturalBlock(rng, b < 4 ? 2 : 1, b < 4 ? 0.3 : 0.15);
    }
    return f;
}

// A dense inter frame, as busy natural video gives it at about 6.5 Mbit/s: the
// motion of the typical frame, tokens in every luma block and most chroma
// ones, more of them and larger DCs.
FrameSyntax denseInterFrame(std::mt19937 &rng, int frameIndex) {
    FrameSyntax f = typicalInterFrame(rng, frameIndex);
    for (MacroblockSyntax &mb : f.macroblocks)
        for (size_t b = 0; b < 6; ++b)
            if (b < 4 || rng() % 4 != 0) mb.blocks[b] = naturalBlock(rng, b < 4 ? 6 : 3, b < 4 ? 0.9 : 0.45);
    return f;
}

// A keyframe, then 29 inter frames of the given kind.
Stream interStream(uint32_t seed, FrameSyntax (*interFrameOf)(std::mt19937 &, int)) {
    std::mt19937 rng(seed);
    WriterState state;
    Stream frames;
    for (int i = 0; i < 30; ++i) frames.push_back(writeFrame(i == 0 ? keyframe(rng, 2) : interFrameOf(rng, i), state));
    return frames;
}

} // namespace

Stream makeTypicalInterStream() { return interStream(3, typicalInterFrame); }
Stream makeDenseInterStream() { return interStream(4, denseInterFrame); }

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

const NamedMaker kNamedStreams[4] = {
    {"keyframe-heavy", [] { return makeStream(true); }},
    {"inter-heavy", [] { return makeStream(false); }},
    {"inter-typical", makeTypicalInterStream},
    {"inter-dense", makeDenseInterStream},
};

bool addNamedStreams(const char *word, std::vector<BenchInput> &inputs) {
    bool any = false;
    for (const NamedMaker &made : kNamedStreams) {
        if (std::strstr(made.name, word) == nullptr) continue;
        any = true;
        BenchInput input{made.name, made.make(), {}};
        input.extra.assign(input.frames.size(), -1);
        inputs.push_back(std::move(input));
    }
    return any;
}

} // namespace tavp6::bench
