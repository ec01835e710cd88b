// SPDX-License-Identifier: BSD-2-Clause
// Worked values of the portable kernels: inverse transform, interpolation,
// the four-tap table, variance, storage orders and the kernel table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "dsp/dispatch.h"
#include "dsp/kernels.h"
#include "tavp6/tavp6.h"

namespace tavp6 {
namespace {

// Checks the kernels against values worked out by hand or, for the separable pair, against two
// simpler kernels run in turn. The tests first call the portable forms directly on small buffers,
// some with known bytes around the block to expose stray writes, then install kernel tables for
// various feature masks and inspect their slots. A transform taken from a table must be fed
// through that table's zigzagToStorage, since the forms can expect different coefficient orders.
// Block is aligned to 16 bytes, as aligned SSE loads require.
struct alignas(16) Block {
    int16_t c[64] = {};
};

// An 8x8 picture with a stride wider than the block, so writes outside the
// block would show.
struct Picture {
    // The block starts one row down and four columns in, so rows -1 to 8 and columns -4 to 19 can
    // be addressed: at(-1, -4) is byte 0 and at(8, 19) is byte 239, the last.
    static constexpr int32_t kStride = 24;
    std::array<uint8_t, kStride * 10> bytes{};
    uint8_t *at(int row, int column) { return bytes.data() + kStride * (row + 1) + column + 4; }
};

uint8_t intraDcPixel(int16_t dc) {
    Block b;
    b.c[0] = dc;
    Picture p;
    portable::transformIntra(p.at(0, 0), b.c, Picture::kStride);
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(p.at(j, k)[0], p.at(0, 0)[0]) << "flat DC block";
    return p.at(0, 0)[0];
}

TEST(Transform, DcOnlyBlocksAreFlatWithTheListedValues) {
    struct Case {
        int16_t dc;
        uint8_t pixel;
    };
    // The intra form adds the residual to 128, and a DC contributes about a thirty-second of its
    // value: 1000 gives 31, hence 159. 4049 gives 127, the last residual that fits; 4081 gives 128
    // and is clamped. On the negative side, -4079 gives -128 and reaches 0.
    const Case cases[] = {{0, 128},    {64, 130},   {1000, 159}, {4048, 254},  {4049, 255},
                          {4081, 255}, {32767, 255}, {-4078, 1}, {-4079, 0}, {-32768, 0}};
    for (const Case &c : cases) EXPECT_EQ(intraDcPixel(c.dc), c.pixel) << "dc " << c.dc;
}

TEST(Transform, UnclampedDcReaches256At4081) {
    // Seen through transformAdd on a prediction of 127: residual 127, then 128.
    for (const auto &[dc, pixel] : {std::pair<int16_t, int>{4080, 254}, {4081, 255}}) {
        Block b;
        b.c[0] = dc;
        Picture p;
        // Over the intra bias of 128, residuals 127 and 128 would both show as 255. A prediction
        // of 127 keeps them apart as 254 and 255.
        for (int j = 0; j < 8; ++j) std::memset(p.at(j, 0), 127, 8);
        portable::transformAdd(p.at(0, 0), b.c, Picture::kStride);
        EXPECT_EQ(p.at(3, 5)[0], pixel) << "dc " << dc;
    }
}

TEST(Transform, FirstHorizontalAndVerticalFrequency) {
    const uint8_t expected[8] = {132, 132, 130, 129, 127, 126, 124, 124};
    Block horizontal, vertical;
    horizontal.c[1] = 100;  // (v 0, u 1)
    vertical.c[8] = 100;    // (v 1, u 0)
    Picture ph, pv;
    portable::transformIntra(ph.at(0, 0), horizontal.c, Picture::kStride);
    portable::transformIntra(pv.at(0, 0), vertical.c, Picture::kStride);
    for (int j = 0; j < 8; ++j)
        for (int k = 0; k < 8; ++k) {
            // The two blocks mirror each other, so the same eight values run along the columns in
            // one picture and down the rows in the other.
            EXPECT_EQ(ph.at(j, k)[0], expected[k]) << j << "," << k;
            EXPECT_EQ(pv.at(j, k)[0], expected[j]) << j << "," << k;
        }
}

TEST(Transform, AddClampsAndZeroBlockKeepsPrediction) {
    struct Case {
        int16_t dc;  // 305 gives a residual of +10, -304 one of -10
        uint8_t prediction, pixel;
    };
    // 250 + 10 would be 260 and 3 - 10 would be -7, so these two are clamped. The next two stay in
    // range, and a zero block leaves 77 untouched.
    const Case cases[] = {{305, 250, 255}, {-304, 3, 0}, {305, 100, 110}, {-304, 100, 90},
                          {0, 77, 77}};
    for (const Case &c : cases) {
        Block b;
        b.c[0] = c.dc;
        Picture p;
        for (int j = 0; j < 8; ++j) std::memset(p.at(j, 0), c.prediction, 8);
        portable::transformAdd(p.at(0, 0), b.c, Picture::kStride);
        for (int j = 0; j < 8; ++j)
            for (int k = 0; k < 8; ++k) EXPECT_EQ(p.at(j, k)[0], c.pixel) << "dc " << c.dc;
    }
}

TEST(Transform, NegativeStrideWritesRowsUpwardsAndNothingElse) {
    Block b;
    b.c[8] = 100;  // pixel rows differ: 132 ... 124 from row 0 down
    Picture p;
    // Starting at the bottom row with a negative stride puts the transform's row 0 at picture row
    // 7.
    portable::transformIntra(p.at(7, 0), b.c, -Picture::kStride);
    const uint8_t expected[8] = {132, 132, 130, 129, 127, 126, 124, 124};
    int written = 0;
    // The picture starts as zeros and the written pixels lie between 124 and 132, so the nonzero
    // bytes are exactly the written ones.
    for (uint8_t v : p.bytes) written += v != 0;
    EXPECT_EQ(written, 64);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(p.at(7 - j, 2)[0], expected[j]);
}

TEST(Transform, ExtremeBlocksStayInRangeAndInsideTheBlock) {
    Block b;
    // Alternating the two 16-bit extremes drives the intermediate sums as far as possible. What is
    // checked is that the bytes around the block remain zero.
    for (int i = 0; i < 64; ++i) b.c[i] = static_cast<int16_t>(i % 2 ? 32767 : -32768);
    Picture p;
    portable::transformIntra(p.at(0, 0), b.c, Picture::kStride);
    int outside = 0;
    for (int j = -1; j < 9; ++j)
        for (int k = -4; k < 20; ++k)
            if ((j < 0 || j > 7 || k < 0 || k > 7) && p.at(j, k)[0] != 0) ++outside;
    EXPECT_EQ(outside, 0);
}

// ------------------------------------------------------------- interpolation

TEST(Bilinear, BetweenTenAndThirteen) {
    const uint8_t expected[8] = {10, 10, 11, 11, 12, 12, 12, 13};
    // Each result is (10 * (8 - f) + 13 * f + 4) >> 3: fraction 1 gives 87 >> 3 = 10, fraction 4
    // gives 96 >> 3 = 12 and fraction 7 gives 105 >> 3 = 13.
    for (int f = 0; f < 8; ++f) {
        // Horizontal: 10 then 13 along each row; vertical: 10 above 13.
        uint8_t hsrc[9 * 16], vsrc[10 * 16], out[9 * 16];
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 16; ++c) hsrc[16 * r + c] = c % 2 ? 13 : 10;
        for (int r = 0; r < 10; ++r) std::memset(vsrc + 16 * r, r % 2 ? 13 : 10, 16);
        // Nine rows are requested because a vertical pass over 8 rows also needs the row below
        // them.
        portable::bilinearHorizontal(out, hsrc, 16, 9, f);
        EXPECT_EQ(out[0], expected[f]) << "horizontal fraction " << f;
        EXPECT_EQ(out[16 * 8 + 2], expected[f]) << "ninth row";
        portable::bilinearVertical(out, vsrc, 16, 8, f);
        // Row 2 is even, so it again blends a row of 10 with the 13 below it.
        EXPECT_EQ(out[16 * 2 + 5], expected[f]) << "vertical fraction " << f;
        portable::bilinear2D(out, hsrc, 16, 8, f, 0);
        EXPECT_EQ(out[0], expected[f]) << "2D, vertical fraction 0";
    }
}

TEST(Bilinear, TwoDimensionalRoundsOnce) {
    // 0 255 / 255 0 at fractions 4,4: (0 + 255*16*2 + 32) >> 6 = 128.
    uint8_t src[10 * 16];
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 16; ++c) src[16 * r + c] = (r + c) % 2 ? 255 : 0;
    uint8_t out[8 * 16];
    portable::bilinear2D(out, src, 16, 8, 4, 4);
    EXPECT_EQ(out[0], 128);
    portable::bilinear2D(out, src, 16, 8, 2, 6);
    // The two 255 samples have the weights 2 * 2 and 6 * 6 out of 64, and the sum is rounded once:
    // 10232 >> 6 = 159.
    EXPECT_EQ(out[0], (2 * 2 * 255 + 6 * 6 * 255 + 32) >> 6);  // 159
}

// The pair is the two passes of each block, each pass rounded (unlike the
// single-pass bilinear2D).
TEST(Bilinear, SeparablePairIsTheTwoPassesOfEachBlock) {
    uint8_t src[12 * 16], expected[2][9 * 16] = {}, actual[2][9 * 16] = {}, temporary[9 * 16];
    // The second block starts 3 rows and 3 columns into the source and needs 9 rows, so 12 rows
    // are just enough. The mixed pattern makes neighbouring samples differ, so a wrong offset or
    // fraction is likely to show.
    for (int i = 0; i < 12 * 16; ++i) src[i] = static_cast<uint8_t>((i * 97 + (i >> 4) * 31) ^ (i % 3 ? 0 : 0xA5));
    for (int fx = 1; fx < 8; ++fx)
        for (int fy = 1; fy < 8; ++fy) {
            for (int block = 0; block < 2; ++block) {
                portable::bilinearHorizontal(temporary, src + 3 * block * 17, 16, 9, fx);
                portable::bilinearVertical(expected[block], temporary, 16, 8, fy);
            }
            portable::bilinearSeparablePair(actual[0], actual[1], src, src + 3 * 17, 16, fx, fy);
            // Whole arrays are compared, including the zeroed bytes beside the blocks, so a write
            // that just one side makes there also fails.
            ASSERT_EQ(std::memcmp(expected, actual, sizeof expected), 0) << fx << "," << fy;
        }
    // 0 255 / 255 0 at fractions 2,6: each pass rounds.
    uint8_t checker[10 * 16];
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 16; ++c) checker[16 * r + c] = (r + c) % 2 ? 255 : 0;
    portable::bilinearSeparablePair(actual[0], actual[1], checker, checker, 16, 2, 6);
    const int h0 = (0 * 6 + 255 * 2 + 4) >> 3, h1 = (255 * 6 + 0 * 2 + 4) >> 3;  // 64, 191
    EXPECT_EQ(actual[0][0], (h0 * 2 + h1 * 6 + 4) >> 3); // 159
    // This pixel lies one column to the right, where the checkerboard swaps the two horizontal
    // results: (191 * 2 + 64 * 6 + 4) >> 3 = 96.
    EXPECT_EQ(actual[1][1], (h1 * 2 + h0 * 6 + 4) >> 3); // 96
}

TEST(FourTap, TapTableSumsMirrorsAndTwoIrregularEntries) {
    for (int set = 0; set < 17; ++set)
        for (int f = 0; f < 8; ++f) {
            const int16_t *t = fourTapFilters[set][f];
            // The taps are scaled by 128, so this sum makes a flat area keep its value.
            EXPECT_EQ(t[0] + t[1] + t[2] + t[3], 128) << set << "," << f;
            if (f == 0) {
                EXPECT_EQ(t[1], 128);
                continue;
            }
            // Moving by f from one side equals moving by 8 - f from the other, so the taps should
            // match in reverse order.
            const int16_t *m = fourTapFilters[set][8 - f];
            const bool irregular = (set == 3 && (f == 3 || f == 5)) || (set == 10 && (f == 2 || f == 6));
            const bool mirrored = t[0] == m[3] && t[1] == m[2] && t[2] == m[1] && t[3] == m[0];
            // Works in both directions: the four irregular entries must also fail to mirror. They
            // come in pairs because f and 8 - f are compared with each other.
            EXPECT_EQ(mirrored, !irregular) << set << "," << f;
        }
    EXPECT_EQ((std::array{fourTapFilters[3][5][0], fourTapFilters[3][5][1], fourTapFilters[3][5][2],
                          fourTapFilters[3][5][3]}),
              (std::array<int16_t, 4>{-4, 48, 92, -8}));
    EXPECT_EQ((std::array{fourTapFilters[10][6][0], fourTapFilters[10][6][1], fourTapFilters[10][6][2],
                          fourTapFilters[10][6][3]}),
              (std::array<int16_t, 4>{-5, 34, 112, -13}));
}

// A 16x16 source with the block at (4, 4), so rows and columns -1..9 exist.
struct Source {
    static constexpr int32_t kStride = 16;
    uint8_t bytes[16 * 16];
    const uint8_t *block() const { return bytes + 4 * kStride + 4; }
    // Coordinates are relative to the block, so -1 reaches the samples before it that the first
    // tap needs.
    uint8_t &at(int r, int c) { return bytes[(r + 4) * kStride + c + 4]; }
};

TEST(FourTap, OvershootIsClamped) {
    const int16_t *taps = fourTapFilters[0][4];  // -4 68 68 -4
    struct Case {
        uint8_t x[4];  // positions -1..2
        uint8_t out;
    };
    // The first case weighs 255 by 68 + 68 - 4 = 132 out of 128, about 263, and is cut to 255. The
    // second has just the outer tap of -4, about -8, and is raised to 0.
    const Case cases[] = {{{0, 255, 255, 255}, 255}, {{255, 0, 0, 0}, 0}};
    for (const Case &c : cases) {
        Source h{}, v{};
        // h changes along the columns and v along the rows, so the same four samples lie once
        // across and once down.
        for (int i = 0; i < 4; ++i) {
            for (int r = -1; r < 10; ++r) h.at(r, i - 1) = c.x[i];
            for (int k = -1; k < 10; ++k) v.at(i - 1, k) = c.x[i];
        }
        uint8_t out[8 * 16];
        // The fourth argument is the distance between taps: 1 filters along the row and 16, the
        // stride, filters down the column.
        portable::fourTap1D(out, h.block(), 16, 1, taps);
        EXPECT_EQ(out[0], c.out);
        portable::fourTap1D(out, v.block(), 16, 16, taps);
        EXPECT_EQ(out[0], c.out);
    }
}

TEST(FourTap, TwoDimensionalClampsBetweenPasses) {
    Source s{};
    for (int r = -1; r <= 2; ++r) {
        const uint8_t row[4] = {0, 255, 255, 255};
        const uint8_t odd[4] = {255, 0, 0, 0};
        // The horizontal pass gives 263, clamped to 255, for rows -1, 0 and 2, and -8, clamped to
        // 0, for row 1. The vertical taps -4, 68, 68, -4 then give 60 * 255 = 15300, and (15300 +
        // 64) >> 7 = 120. Unclamped values would give (60 * 263 - 68 * 8 + 64) >> 7 = 119.
        for (int i = 0; i < 4; ++i) s.at(r, i - 1) = r == 1 ? odd[i] : row[i];
    }
    uint8_t out[8 * 16];
    portable::fourTap2D(out, s.block(), 16, fourTapFilters[0][4], fourTapFilters[0][4]);
    EXPECT_EQ(out[0], 120);  // 119 without the clamp of the horizontal values
}

TEST(Filters, FlatSourceStaysFlat) {
    for (uint8_t value : {0, 1, 128, 254, 255}) {
        Source s;
        std::memset(s.bytes, value, sizeof s.bytes);
        uint8_t out[9 * 16];
        for (int set = 0; set < 17; ++set)
            for (int f = 0; f < 8; ++f) {
                const int16_t *t = fourTapFilters[set][f];
                portable::fourTap1D(out, s.block(), 16, 1, t);
                EXPECT_EQ(out[16 * 7 + 7], value);
                portable::fourTap1D(out, s.block(), 16, 16, t);
                EXPECT_EQ(out[16 * 7 + 7], value);
                // The second direction uses fraction 7 - f, so the loop also combines unequal
                // fractions, with 0 on one axis at both ends.
                portable::fourTap2D(out, s.block(), 16, t, fourTapFilters[set][7 - f]);
                EXPECT_EQ(out[16 * 3 + 4], value);
            }
        for (int f = 0; f < 8; ++f) {
            portable::bilinearHorizontal(out, s.block(), 16, 9, f);
            EXPECT_EQ(out[16 * 8 + 7], value);
            portable::bilinearVertical(out, s.block(), 16, 8, f);
            EXPECT_EQ(out[16 * 7], value);
            portable::bilinear2D(out, s.block(), 16, 8, f, 7 - f);
            EXPECT_EQ(out[16 * 7 + 7], value);
        }
    }
}

TEST(Copies, CopyExactlyTheirRectangle) {
    uint8_t src[16 * 16], dst[16 * 16];
    // Multiplying by an odd number keeps the 256 bytes distinct modulo 256, so a copy from the
    // wrong place cannot match.
    for (int i = 0; i < 256; ++i) src[i] = static_cast<uint8_t>(i * 7 + 1);
    std::memset(dst, 0, sizeof dst);
    portable::copyBlock8x8(dst + 16, src + 16, 16);
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            const bool inside = r >= 1 && r < 9 && c < 8;
            EXPECT_EQ(dst[16 * r + c], inside ? src[16 * r + c] : 0) << r << "," << c;
        }
    std::memset(dst, 0, sizeof dst);
    // The window without edges: a copy, here flipped (rows 13 up to 2).
    portable::copyFilteredWindow(dst + 16 * 13, src + 16 * 13, -16, 0, 0, 8);
    // The window is 12 rows of 16 bytes. It starts at row 13 and moves up, so rows 0, 1, 14 and 15
    // must stay zero.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            EXPECT_EQ(dst[16 * r + c], r >= 2 && r <= 13 ? src[16 * r + c] : 0) << r << "," << c;
}

TEST(Variance, ListedValues) {
    Source flat, alternating, almostFlat;
    for (int i = 0; i < 256; ++i) {
        flat.bytes[i] = static_cast<uint8_t>(i % 2 ? 90 : i);  // only the odd positions vary
        almostFlat.bytes[i] = 10;
    }
    for (int r = 0; r < 8; r += 2)
        for (int c = 0; c < 8; c += 2) {
            // The kernel samples the even rows and columns, 16 pixels in all. These become 90
            // here, while the odd rows keep varying bytes in their even columns, so a variance of
            // 0 shows that those are not read.
            flat.at(r, c) = 90;
            // Eight samples of 255 and eight of 0 have a mean of 127.5 and a variance of 16256.25,
            // which truncates to 16256.
            alternating.at(r, c) = ((r + c) / 2) % 2 ? 255 : 0;
        }
    // One sample of 26 among fifteen of 10 gives a mean of 11 and a mean square of 2176 / 16 =
    // 136, so the variance is 136 - 121 = 15.
    almostFlat.at(6, 4) = 26;
    EXPECT_EQ(portable::sampleVariance(flat.block(), 16), 0);
    EXPECT_EQ(portable::sampleVariance(alternating.block(), 16), 16256);
    EXPECT_EQ(portable::sampleVariance(almostFlat.block(), 16), 15);
    // A negative stride samples the rows upwards.
    EXPECT_EQ(portable::sampleVariance(almostFlat.block() + 6 * 16, -16), 15);
}

// ------------------------------------------------------------- small kernels

TEST(SmallKernels, ClearZeroesSixBlocksOnly) {
    // The 8 values after the six blocks act as a guard: they must still be -1 after clearing.
    alignas(16) int16_t c[6 * 64 + 8];
    for (auto &v : c) v = -1;
    portable::clearCoefficients(c);
    for (int i = 0; i < 6 * 64; ++i) ASSERT_EQ(c[i], 0) << i;
    for (int i = 6 * 64; i < 6 * 64 + 8; ++i) EXPECT_EQ(c[i], -1);
}

TEST(StorageOrder, RemapForms) {
    for (int p = 0; p < 64; ++p) {
        const int v = p >> 3, u = p & 7;
        EXPECT_EQ(portable::remapNaturalOrder(p), p);
        EXPECT_EQ(remapTransposed(p), 8 * u + v);
        // Rows and columns swap inside each 4x4 quadrant, and the quadrant stays in place. Index
        // 17 is row 2, column 1, and moves to row 1, column 2, which is 10.
        EXPECT_EQ(remapQuadrantTransposed(p), 8 * (4 * (v / 4) + u % 4) + 4 * (u / 4) + v % 4);
    }
    EXPECT_EQ(remapQuadrantTransposed(1), 8);
    EXPECT_EQ(remapQuadrantTransposed(8), 1);
    EXPECT_EQ(remapQuadrantTransposed(17), 10);
}

TEST(KernelTable, MaskZeroInstallsPortableForms) {
    KernelTable k;
    // Clearing first makes a slot that installKernels does not write show up as null instead of
    // leftover stack contents.
    std::memset(&k, 0, sizeof k);
    installKernels(k, 0);
    EXPECT_EQ(k.transformIntra, &portable::transformIntra);
    EXPECT_EQ(k.sampleVariance, &portable::sampleVariance);
    EXPECT_EQ(0, std::memcmp(k.zigzagToStorage, zigzagScan, 64)); // natural order
}

TEST(KernelTable, EverySlotFilledAndStorageOrderMatchesTransform) {
    const uint32_t masks[] = {0u, kFeatureMmx, kFeatureSse, kFeatureSse2, kFeatureAvx2,
                              kFeatureMmx | kFeatureSse | kFeatureSse2, ~0u};
    for (uint32_t mask : masks) {
        KernelTable k;
        std::memset(&k, 0, sizeof k);
        // Limited to what this processor has, because the transform is really called below. On a
        // processor with fewer features, several masks can come down to the same table.
        installKernels(k, mask & detectProcessorFeatures());
        const auto filled = [&](auto... slots) { return ((k.*slots != nullptr) && ...); };
        EXPECT_TRUE(filled(&KernelTable::transformIntra, &KernelTable::transformAdd,
                           &KernelTable::transformIntraPair, &KernelTable::transformAddPair,
                           &KernelTable::addDcPair, &KernelTable::addDc16x16,
                           &KernelTable::copyBlock8x8,
                           &KernelTable::copyFilteredWindow, &KernelTable::copyFilteredWindowPair,
                           &KernelTable::prefetch8Rows,
                           &KernelTable::bilinear2D, &KernelTable::bilinearHorizontal,
                           &KernelTable::bilinearVertical, &KernelTable::bilinearSeparablePair,
                           &KernelTable::fourTap2D,
                           &KernelTable::fourTap1D, &KernelTable::sampleVariance,
                           &KernelTable::bilinear16x16, &KernelTable::fourTap16x16,
                           &KernelTable::sampleVarianceMask16x16, &KernelTable::clearCoefficients))
            << "mask " << mask;
        // The list names 21 slots, and the order table adds 64 bytes. A new kernel changes the
        // size and stops compilation until the list and the count are extended.
        static_assert(sizeof(KernelTable) == 21 * sizeof(void (*)()) + 64, "a slot is missing from the list");
        // Each scan position names another storage index.
        uint64_t seen = 0;
        // Sixty-four entries can set all 64 bits only if no index occurs twice, so this proves a
        // permutation.
        for (uint8_t index : k.zigzagToStorage) seen |= uint64_t{1} << index;
        EXPECT_EQ(seen, ~uint64_t{0}) << "mask " << mask;
        // The transform reads its block in the order the table gives (scan
        // position 1 is the first horizontal frequency).
        Block b;
        b.c[k.zigzagToStorage[1]] = 100;
        Picture p;
        k.transformIntra(p.at(0, 0), b.c, Picture::kStride);
        // The row must fall from left to right. With rows and columns exchanged, row 5 would be a
        // constant 126.
        EXPECT_EQ(p.at(5, 0)[0], 132) << "mask " << mask;
        EXPECT_EQ(p.at(5, 7)[0], 124) << "mask " << mask;
    }
}

// The mask's bits are independent, and two forms need two of them: the
// SSE2 variance measure MMX as well, the SSE2 clear SSE as well.
TEST(KernelTable, EachMaskBitSelectsTheFormsOfItsInstructionSet) {
    const CpuFeatures detected = detectProcessorFeatures();
    const auto table = [](CpuFeatures features) {
        KernelTable k;
        installKernels(k, features);
        return k;
    };
    if ((detected & (kFeatureMmx | kFeatureSse | kFeatureSse2)) == (kFeatureMmx | kFeatureSse | kFeatureSse2)) {
        // These tables are compared by address and their kernels are never called, so a single bit
        // can be tested without the features that usually come with it.
        const KernelTable sse = table(kFeatureSse), sse2 = table(kFeatureSse2);
        EXPECT_NE(sse.copyBlock8x8, &portable::copyBlock8x8);
        EXPECT_EQ(sse.transformIntra, &portable::transformIntra);
        EXPECT_NE(sse2.transformIntra, &portable::transformIntra);
        EXPECT_EQ(sse2.copyBlock8x8, &portable::copyBlock8x8);
        EXPECT_EQ(sse2.sampleVariance, &portable::sampleVariance);
        EXPECT_EQ(sse2.clearCoefficients, &portable::clearCoefficients);
        EXPECT_NE(table(kFeatureMmx | kFeatureSse2).sampleVariance, &portable::sampleVariance);
        EXPECT_NE(table(kFeatureSse | kFeatureSse2).clearCoefficients, &portable::clearCoefficients);
        EXPECT_EQ(table(kFeatureMmx).sampleVariance, &portable::sampleVariance);
        EXPECT_NE(sse2.sampleVarianceMask16x16, &portable::sampleVarianceMask16x16); // no MMX needed
        EXPECT_NE(sse2.addDc16x16, &portable::addDc16x16);
    }
    if (detected & kFeatureAvx2) {
        const KernelTable avx2 = table(kFeatureAvx2), all = table(detected);
        EXPECT_NE(avx2.fourTap2D, &portable::fourTap2D);
        EXPECT_NE(avx2.bilinear16x16, &portable::bilinear16x16);
        EXPECT_NE(avx2.fourTap16x16, &portable::fourTap16x16);
        EXPECT_EQ(avx2.transformIntraPair, &portable::transformIntraPair); // it needs the SSE2 order
        // Adding AVX2 to the other detected features must change this slot, so the AVX2 form is
        // chosen once its storage order is available.
        EXPECT_NE(all.transformIntraPair, table(detected & ~kFeatureAvx2).transformIntraPair);
    }
}

TEST(ProcessorFeatures, MaskBitsTranslateToFeatures) {
    const struct {
        int32_t mask;
        CpuFeatures features;
    } cases[] = {
        {TAVP6_CPU_PORTABLE, 0},
        {TAVP6_CPU_ALL, kFeatureMmx | kFeatureSse | kFeatureSse2 | kFeatureAvx2 | kFeatureLzcnt},
        {TAVP6_CPU_MMX, kFeatureMmx},
        {TAVP6_CPU_SSE, kFeatureSse},
        {TAVP6_CPU_SSE2, kFeatureSse2},
        {TAVP6_CPU_AVX2, kFeatureAvx2},
        {TAVP6_CPU_LZCNT, kFeatureLzcnt},
        {TAVP6_CPU_SSE | TAVP6_CPU_AVX2, kFeatureSse | kFeatureAvx2},
        {~(TAVP6_CPU_MMX | TAVP6_CPU_SSE | TAVP6_CPU_SSE2 | TAVP6_CPU_AVX2 | TAVP6_CPU_LZCNT), 0}, // other bits select nothing
    };
    // The public mask bits and the internal feature bits are separate sets of constants, so each
    // bit is checked alone as well as in combination.
    for (const auto &c : cases) EXPECT_EQ(featuresFromProcessorMask(c.mask), c.features) << c.mask;
}

TEST(ProcessorFeatures, EveryX86_64ProcessorHasSse2) {
    const uint32_t features = detectProcessorFeatures();
#if defined(__x86_64__)
    EXPECT_NE(features & kFeatureSse2, 0u);  // every x86-64 processor has SSE2
#else
    // On other architectures detection has to report no features, which leaves the portable forms
    // selected.
    EXPECT_EQ(features, 0u);
#endif
    (void)features;
}

} // namespace
} // namespace tavp6
