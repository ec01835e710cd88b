// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/block_prediction.h"
#include "core/picture_layout.h"
#include "dsp/dispatch.h"
#include "picture_planes.h"
#include "support/frame_writer.h"
#include "support/random_syntax.h"

using namespace tavp6::test;
using tavp6::testing::CodedPicture;
using tavp6::testing::readCodedPicture;

namespace {

// Checks inter prediction end to end by writing a random keyframe and an inter frame, decoding
// both through the public interface and comparing the two pictures sample by sample. The inter
// macroblocks are given no coefficients, so the second picture should be nothing but samples
// fetched from the first. The expected positions come from the vectors that writeStream leaves in
// the WriterState, so that state can be read only after writing. decodeTwo then supplies both
// pictures for whichever orientation and mask a test asks for.
struct Decoded {
    CodedPicture key, inter;
};

// Uses EXPECT because a function that returns a value cannot contain ASSERT; the decoder is thus
// freed after a failure too. The flipped flag goes to both the decoder and the reader, so planes
// from either orientation can be compared directly.
Decoded decodeTwo(const std::vector<std::vector<uint8_t>> &frames, bool flipped, int32_t mask) {
    Decoded out;
    DecoderHandle decoder = TaVP6Decoder_create_ex(flipped, mask);
    PictureInfo info{};
    EXPECT_EQ(TaVP6Decoder_decode(decoder, &info, frames[0].data(), int32_t(frames[0].size()), nullptr, 0), 0);
    // Has to be read before the next decode, which overwrites info.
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

namespace {

// A picture of the coded size in planes of their own, with borders: the
// coded area's samples row by row from its first row in memory.
struct Planes {
    int32_t width, height, pitch; // luma; chroma half of each
    std::vector<uint8_t> bytes[3];
    uint8_t *origins[3];

    Planes(int32_t w, int32_t h) : width(w), height(h), pitch(tavp6::paddedPictureWidth(w)) {
        for (int p = 0; p < 3; ++p) {
            const int32_t border = p ? tavp6::kPictureBorder / 2 : tavp6::kPictureBorder;
            const int32_t rows = p ? tavp6::paddedPictureHeight(h) / 2 : tavp6::paddedPictureHeight(h);
            bytes[p].assign(static_cast<size_t>(rows) * planePitch(p), 0);
            origins[p] = bytes[p].data() + static_cast<size_t>(border) * planePitch(p) + border;
        }
    }
    int32_t planePitch(int p) const { return p ? pitch / 2 : pitch; }
};

} // namespace

// Where the references' borders hold their edge samples, windows that reach
// into them are read in place: the predictions of every kind of window
// (in the picture, reaching into the border by any amount, beyond it) are
// those of the references whose borders hold anything, in both
// orientations, with every filter choice and the edge filter on and off.
TEST(BlockPrediction, ExtendedBordersGiveTheSamplesOfClampedCoordinates) {
    using namespace tavp6;
    // A width whose planes have no more border on the right than on the
    // left, and planes in blocks of their own: a sanitizer build sees any
    // read past one.
    constexpr int32_t kColumns = 4, kRows = 2, kWidth = 16 * kColumns, kHeight = 16 * kRows;
    static_assert(paddedPictureWidth(kWidth) == kWidth + 2 * kPictureBorder);
    RandomSyntax random(11);
    Planes garbage(kWidth, kHeight), current(kWidth, kHeight);
    // Each 8x8 block of the coded area flat, smooth or noisy, so that the
    // variance choice goes both ways; the borders noisy.
    for (int p = 0; p < 3; ++p) {
        for (uint8_t &b : garbage.bytes[p]) b = static_cast<uint8_t>(random.uniform(0, 255));
        const int32_t w = p ? kWidth / 2 : kWidth, h = p ? kHeight / 2 : kHeight;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t kind = ((x / 8) * 7 + (y / 8) * 3 + p) % 3;
                garbage.origins[p][y * garbage.planePitch(p) + x] = static_cast<uint8_t>(
                    kind == 0 ? 90 : kind == 1 ? 60 + x + 2 * y : random.uniform(0, 255));
            }
    }
    Planes extended = garbage;
    for (int p = 0; p < 3; ++p)
        extended.origins[p] = extended.bytes[p].data() + (garbage.origins[p] - garbage.bytes[p].data());
    extendPictureBorders(extended.origins, extended.pitch, kWidth, kHeight);

    // Vector components about every limit of the windows read in place
    // (in quarter samples: the picture's edges, the border's, past it), each
    // with every fraction, against a few values of the other component.
    std::vector<int32_t> dense{-200, -90, 90, 200};
    for (int32_t v = 0; v <= 20; ++v) dense.insert(dense.end(), {-72 + v, 52 + v});
    for (int32_t v = -12; v <= 12; ++v) dense.push_back(v);
    const int32_t sparse[] = {-200, -70, -63, -61, -57, -9, -6, -1, 0, 3, 7, 57, 61, 63, 70, 200};
    std::vector<std::pair<int32_t, int32_t>> vectors;
    for (const int32_t d : dense)
        for (const int32_t s : sparse) vectors.insert(vectors.end(), {{d, s}, {s, d}});

    std::vector<uint8_t> scratch(static_cast<size_t>(kScratchRows) * garbage.pitch);
    PredictionSettings perBlock{0, kInterpolationPerBlock, 8, 64, 400};
    const PredictionSettings settings[] = {
        perBlock, {1, kInterpolationPerBlock, 3, 0, 400}, {0, kBilinearInterpolation, 0, 0, 0},
        {1, kFourTapInterpolation, 16, 0, 0}, {0, kFourTapInterpolation, 5, 0, 0}};
    int32_t checked = 0;
    for (const int32_t mask : {0, -1}) {
        KernelTable kernels;
        installKernels(kernels, usableFeatures(mask));
        for (const bool flipped : {false, true})
            for (const PredictionSettings &prediction : settings) {
                const int32_t stride = flipped ? -garbage.pitch : garbage.pitch;
                const auto frameOf = [&](Planes &reference, int32_t border) {
                    ReconstructionFrame frame{};
                    frame.kernels = &kernels;
                    frame.current = current.origins;
                    frame.references[1] = reference.origins;
                    frame.stride = stride;
                    frame.codedWidth = kWidth;
                    frame.codedHeight = kHeight;
                    frame.scratch = scratch.data() + (flipped ? (kScratchRows - 1) * garbage.pitch : 0);
                    frame.edgeStrength = 6;
                    frame.prediction = prediction;
                    frame.extendedBorder = border;
                    return frame;
                };
                const ReconstructionFrame anyBorder = frameOf(garbage, 0);
                const ReconstructionFrame edgeBorder = frameOf(extended, kPictureBorder);
                CurrentMacroblock macroblock{};
                for (int32_t row = 0; row < kRows; ++row)
                    for (int32_t column = 0; column < kColumns; ++column) {
                        placeMacroblockBlocks(macroblock.blockOffsets, row, column, stride,
                                              flipped ? (kHeight - 1) * garbage.pitch : 0,
                                              flipped ? (kHeight / 2 - 1) * (garbage.pitch / 2) : 0);
                        for (const auto &[vx, vy] : vectors)
                                for (const int32_t mode : {InterCodedVector, InterFourVectors}) {
                                    for (int b = 0; b < 6; ++b) macroblock.blockVectors[b] = {vx, vy};
                                    if (mode == InterFourVectors) {
                                        for (int b = 1; b < 4; ++b) macroblock.blockVectors[b] = {vx + 9 * b, vy - 5 * b};
                                        macroblock.blockVectors[4] = macroblock.blockVectors[5] =
                                            fourVectorChromaVector(macroblock.blockVectors);
                                    }
                                    predictMacroblock(anyBorder, macroblock, mode, 1, row, column, 6);
                                    const Planes expected = current;
                                    predictMacroblock(edgeBorder, macroblock, mode, 1, row, column, 6);
                                    for (int p = 0; p < 3; ++p)
                                        ASSERT_EQ(current.bytes[p], expected.bytes[p])
                                            << "plane " << p << " macroblock " << row << "," << column << " vector "
                                            << vx << "," << vy << " mode " << mode << " mask " << mask
                                            << (flipped ? " flipped" : "");
                                    ++checked;
                                }
                    }
            }
    }
    EXPECT_EQ(checked, 2 * 2 * 5 * kRows * kColumns * static_cast<int32_t>(vectors.size()) * 2);
}
