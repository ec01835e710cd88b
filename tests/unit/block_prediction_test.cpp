// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture_planes.h"
#include "support/frame_writer.h"
#include "support/random_syntax.h"

using namespace tavp6::test;
using tavp6::testing::CodedPicture;
using tavp6::testing::readCodedPicture;

namespace {

struct Decoded {
    CodedPicture key, inter;
};

Decoded decodeTwo(const std::vector<std::vector<uint8_t>> &frames, bool flipped, int32_t mask) {
    Decoded out;
    DecoderHandle decoder = TaVP6Decoder_create_ex(flipped, mask);
    PictureInfo info{};
    EXPECT_EQ(TaVP6Decoder_decode(decoder, &info, frames[0].data(), int32_t(frames[0].size()), nullptr, 0), 0);
    out.key = readCodedPicture(info, flipped);
    EXPECT_EQ(TaVP6Decoder_decode(decoder, &info, frames[1].data(), int32_t(frames[1].size()), nullptr, 0), 0);
    out.inter = readCodedPicture(info, flipped);
    TaVP6Decoder_free(decoder);
    return out;
}

} // namespace

// Whole-sample vectors with the edge filter off copy the reference, with
// samples outside the picture taken from the nearest edge, however far the
// vector points.
TEST(BlockPrediction, WholeSampleVectorsSampleTheReferenceWithClampedCoordinates) {
    RandomSyntax random(7);
    for (int trial = 0; trial < 6; ++trial) {
        SCOPED_TRACE(trial);
        WriterState state;
        FrameSyntax key;
        key.profile = 3;
        key.mbRows = static_cast<uint32_t>(random.uniform(1, 4));
        key.mbCols = static_cast<uint32_t>(random.uniform(1, 5));
        const size_t count = key.mbRows * key.mbCols;
        key.macroblocks.resize(count);
        for (auto &mb : key.macroblocks)
            for (auto &block : mb.blocks) block = random.block();
        FrameSyntax inter;
        inter.keyframe = false;
        inter.useEdgeFilter = false;
        inter.macroblocks.resize(count);
        for (auto &mb : inter.macroblocks) {
            // Multiples of 8 keep luma and chroma vectors on whole samples.
            mb.mode = random.chance(20) ? kInterFourVectors : kInterCodedVector;
            mb.delta = {8 * random.uniform(-31, 31), 8 * random.uniform(-31, 31), false};
            for (int b = 0; b < 4; ++b) {
                mb.subModes[b] = random.uniform(0, 3);
                mb.subDeltas[b] = {8 * random.uniform(-31, 31), 8 * random.uniform(-31, 31), false};
            }
        }
        const auto frames = writeStream({key, inter}, state);
        const auto &vectors = state.last.blockVectors;

        const Decoded d = decodeTwo(frames, false, -1);
        const int32_t width = d.key.width, height = d.key.height;
        int checkedBlocks = 0;
        for (size_t m = 0; m < count; ++m) {
            const int32_t column = static_cast<int32_t>(m % key.mbCols);
            const int32_t row = static_cast<int32_t>(m / key.mbCols);
            for (int b = 0; b < 6; ++b) {
                const WriterVector v = vectors[m][b];
                const bool chroma = b >= 4;
                // Four-vector chroma vectors are averages and may be fractional.
                if (chroma && ((v.x & 7) || (v.y & 7))) continue;
                const int plane = chroma ? b - 3 : 0;
                const int32_t unit = chroma ? 8 : 4;
                const int32_t w = chroma ? width / 2 : width, h = chroma ? height / 2 : height;
                const int32_t x0 = chroma ? 8 * column : 16 * column + 8 * (b & 1);
                const int32_t y0 = chroma ? 8 * row : 16 * row + 8 * (b >> 1);
                ++checkedBlocks;
                for (int i = 0; i < 8; ++i)
                    for (int j = 0; j < 8; ++j) {
                        const int32_t sx = std::clamp(x0 + v.x / unit + j, 0, w - 1);
                        const int32_t sy = std::clamp(y0 + v.y / unit + i, 0, h - 1);
                        ASSERT_EQ(d.inter.at(plane, x0 + j, y0 + i), d.key.at(plane, sx, sy))
                            << "macroblock " << m << " block " << b << " vector " << v.x << "," << v.y;
                    }
            }
        }
        EXPECT_GE(checkedBlocks, static_cast<int>(4 * count));
        // Every orientation and form gives the same pictures.
        for (const bool flipped : {false, true})
            for (const int32_t mask : {0, -1}) {
                const Decoded other = decodeTwo(frames, flipped, mask);
                for (int p = 0; p < 3; ++p) {
                    EXPECT_EQ(other.key.planes[p], d.key.planes[p]);
                    EXPECT_EQ(other.inter.planes[p], d.inter.planes[p]);
                }
            }
    }
}

// Block 0 of the top-left macroblock with vector (-40, -40) has its whole
// window outside the picture: the prediction is the top-left sample, also
// with the edge filter on.
TEST(BlockPrediction, FarVectorGivesAFlatPrediction) {
    WriterState state;
    FrameSyntax key;
    key.profile = 3;
    key.mbRows = key.mbCols = 2;
    key.macroblocks.resize(4);
    RandomSyntax random(3);
    for (auto &mb : key.macroblocks)
        for (auto &block : mb.blocks) block = random.block();
    FrameSyntax inter;
    inter.keyframe = false;
    inter.useEdgeFilter = true;
    inter.macroblocks.resize(4);
    inter.macroblocks[0].mode = kInterCodedVector;
    inter.macroblocks[0].delta = {-40, -40, true};
    const auto frames = writeStream({key, inter}, state);
    const Decoded d = decodeTwo(frames, false, -1);
    // Only block 0: the windows of the other blocks reach into the picture.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) ASSERT_EQ(d.inter.at(0, j, i), d.key.at(0, 0, 0));
    EXPECT_EQ(state.last.blockVectors[0][0], (WriterVector{-40, -40}));
}
