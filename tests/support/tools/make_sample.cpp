// SPDX-License-Identifier: BSD-2-Clause
// Writes samples/sample.flv: a 176x144 keyframe followed by inter frames that
// use every macroblock mode, a golden refresh and both token codings.
// Deterministic: the same bytes on every run.
#include <cstdio>
#include <vector>

#include "support/containers.h"
#include "support/frame_writer.h"

namespace {

using namespace tavp6::test;

constexpr uint32_t kRows = 9;
constexpr uint32_t kCols = 11;

// A small linear congruential generator, so the output does not depend on
// the standard library's distributions.
struct Lcg {
    uint32_t state = 12345;
    int next(int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) % static_cast<uint32_t>(range));
    }
};

// A textured picture: DC steps that wander around mid-grey (each DC is
// coded against its neighbours' average) and a few low AC terms.
void keyframeBlocks(MacroblockSyntax &mb, uint32_t row, uint32_t col, Lcg &rng) {
    for (size_t b = 0; b < 6; ++b) {
        BlockSyntax &block = mb.blocks[b];
        const int bias = b < 4 ? ((row / 3 + col / 4) % 2 ? 2 : -2) : 0;
        block.tokens[0] = static_cast<int16_t>(rng.next(5) - 2 + bias);
        block.tokens[1] = static_cast<int16_t>(rng.next(9) - 4);
        block.tokens[2] = static_cast<int16_t>(rng.next(9) - 4);
        if (rng.next(3) == 0) block.tokens[static_cast<size_t>(3 + rng.next(20))] = static_cast<int16_t>(rng.next(5) - 2);
    }
}

void interBlocks(MacroblockSyntax &mb, Lcg &rng) {
    for (size_t b = 0; b < 6; ++b)
        if (rng.next(6) == 0) mb.blocks[b].tokens[static_cast<size_t>(rng.next(6))] = static_cast<int16_t>(rng.next(5) - 2);
}

FrameSyntax interFrame(int index, Lcg &rng) {
    static constexpr int32_t kModes[] = {kInterZeroVector, kInterCodedVector, kInterNearest, kInterNear,
                                         kInterFourVectors, kGoldenZeroVector, kGoldenCodedVector,
                                         kGoldenNearest, kGoldenNear, kIntra};
    FrameSyntax f;
    f.keyframe = false;
    f.q = 40;
    f.profile = 3;
    f.goldenRefresh = index == 4;
    f.useEdgeFilter = index % 2 == 1;
    // Odd frames carry their tokens in a Huffman partition.
    f.partitions = index % 2 ? Partitions::Separate : Partitions::Single;
    f.huffmanCoded = index % 2 == 1;
    for (uint32_t i = 0; i < kRows * kCols; ++i) {
        MacroblockSyntax mb;
        mb.mode = kModes[(static_cast<uint32_t>(index) + i / 7) % 10];
        if (index < 3 && mb.mode >= kGoldenZeroVector && mb.mode != kInterFourVectors) mb.mode = kInterCodedVector;
        mb.delta = {rng.next(13) - 6, rng.next(9) - 4, false};
        mb.subModes = {kSubCoded, kSubNearest, kSubZero, kSubCoded};
        mb.subDeltas[0] = {rng.next(7) - 3, rng.next(7) - 3, false};
        mb.subDeltas[3] = {rng.next(7) - 3, 2, false};
        if (mb.mode == kIntra) keyframeBlocks(mb, i / kCols, i % kCols, rng);
        else interBlocks(mb, rng);
        f.macroblocks.push_back(mb);
    }
    return f;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output.flv\n", argv[0]);
        return 2;
    }
    Lcg rng;
    WriterState state;
    Frames frames;

    FrameSyntax key;
    key.q = 40;
    key.profile = 3; // advanced profile, version 8 (version byte 0x46)
    key.mbRows = kRows;
    key.mbCols = kCols;
    for (uint32_t i = 0; i < kRows * kCols; ++i) {
        MacroblockSyntax mb;
        keyframeBlocks(mb, i / kCols, i % kCols, rng);
        key.macroblocks.push_back(mb);
    }
    frames.push_back(writeFrame(key, state));
    for (int i = 1; i < 12; ++i) frames.push_back(writeFrame(interFrame(i, rng), state));

    const std::vector<uint8_t> flv = wrapFlv(frames);
    std::FILE *out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(flv.data(), 1, flv.size(), out) != flv.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    std::printf("wrote %zu frames, %zu bytes to %s\n", frames.size(), flv.size(), argv[1]);
    return 0;
}
