// SPDX-License-Identifier: BSD-2-Clause
// The header's plane helper against the buffer layout, in both storage
// orders, with odd displayed sizes.
#include <gtest/gtest.h>

#include <vector>

#include "picture_planes.h"
#include "support/frame_writer.h"
#include "support/random_syntax.h"

using namespace tavp6::test;

namespace {

struct Displayed {
    std::vector<uint8_t> planes[3]; // Y, U, V: the displayed rows from the top
};

// Reads the displayed area through the helper, after checking its pointers
// and steps against the layout: Y, then V, then U, each plane's coded area
// 16 (luma) or 8 (chroma) rows and columns in, rows bottom-up when flipped.
Displayed readThroughHelper(const TaVP6PictureInfo &info, bool flipped) {
    Displayed out;
    TaVP6Planes planes;
    EXPECT_EQ(TaVP6PictureInfo_planes(&info, flipped, &planes), 0);
    const int32_t s = info.stride, rows = info.paddedHeight, codedHeight = rows - 32;
    uint8_t *const y = info.base + 16 * s + 16;
    uint8_t *const v = info.base + rows * s + 8 * (s / 2) + 8;
    uint8_t *const u = v + (rows / 2) * (s / 2);
    const int32_t lumaTop = flipped ? codedHeight - 1 : 0, chromaTop = flipped ? codedHeight / 2 - 1 : 0;
    EXPECT_EQ(planes.y, y + lumaTop * s);
    EXPECT_EQ(planes.u, u + chromaTop * (s / 2));
    EXPECT_EQ(planes.v, v + chromaTop * (s / 2));
    EXPECT_EQ(planes.yStep, flipped ? -s : s);
    EXPECT_EQ(planes.uvStep, flipped ? -s / 2 : s / 2);
    EXPECT_EQ(planes.width, info.displayWidth);
    EXPECT_EQ(planes.height, info.displayHeight);

    const uint8_t *origins[3] = {planes.y, planes.u, planes.v};
    for (int p = 0; p < 3; ++p) {
        const int32_t w = p ? (planes.width + 1) / 2 : planes.width;
        const int32_t h = p ? (planes.height + 1) / 2 : planes.height;
        const int32_t step = p ? planes.uvStep : planes.yStep;
        for (int32_t r = 0; r < h; ++r) {
            const uint8_t *row = origins[p] + static_cast<ptrdiff_t>(r) * step;
            out.planes[p].insert(out.planes[p].end(), row, row + w);
        }
    }
    return out;
}

} // namespace

TEST(PicturePlanes, HelperFindsTheDisplayedPictureInBothOrders) {
    RandomSyntax random(7);
    WriterState state;
    FrameSyntax key;
    key.mbRows = 2;
    key.mbCols = 3;
    const std::vector<std::vector<uint8_t>> frames = {writeFrame(random.frame(true, key), state),
                                                      writeFrame(random.frame(false, key), state)};
    const uint8_t crop = 0x35; // displayed 45 x 27 of 48 x 32
    Displayed byOrder[2];
    for (const bool flipped : {false, true}) {
        TaVP6DecoderHandle decoder = TaVP6Decoder_create_ex(flipped, -1);
        for (const auto &frame : frames) {
            TaVP6PictureInfo info;
            ASSERT_EQ(TaVP6Decoder_decode(decoder, &info, frame.data(), int32_t(frame.size()), &crop, 1), 0);
            ASSERT_EQ(info.displayWidth, 45);
            ASSERT_EQ(info.displayHeight, 27);
            byOrder[flipped] = readThroughHelper(info, flipped);
            // The same pixels as the coded picture read row by row from the top.
            const auto coded = tavp6::testing::readCodedPicture(info, flipped);
            for (int p = 0; p < 3; ++p) {
                const int32_t w = p ? 23 : 45, h = p ? 14 : 27;
                for (int32_t r = 0; r < h; ++r)
                    for (int32_t c = 0; c < w; ++c)
                        ASSERT_EQ(byOrder[flipped].planes[p][size_t(r * w + c)], coded.at(p, c, r))
                            << "plane " << p << " row " << r << " column " << c << " flipped " << flipped;
            }
        }
        TaVP6Decoder_free(decoder);
    }
    for (int p = 0; p < 3; ++p) EXPECT_EQ(byOrder[0].planes[p], byOrder[1].planes[p]) << "plane " << p;

    TaVP6PictureInfo none{};
    TaVP6Planes planes;
    EXPECT_EQ(TaVP6PictureInfo_planes(&none, 0, &planes), -1);
    EXPECT_EQ(planes.y, nullptr);
}
